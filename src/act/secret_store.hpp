#pragma once
// Where the seller's secrets (the session's tokens) are kept: the desktop's Secret Service
// through libsecret, else a file in the data folder that only its owner may read. Neither ever
// shows a secret in an error.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace delist {

class SecretStore {
  public:
    virtual ~SecretStore() = default;
    // Nothing when the secret is not kept (error() empty) or could not be read (error() set).
    virtual std::optional<std::string> load(const std::string& name) = 0;
    virtual bool save(const std::string& name, const std::string& value) = 0;
    // True also when there was nothing to remove.
    virtual bool remove(const std::string& name) = 0;
    // Where the secrets are, in words ("the Secret Service", "the file ... (mode 0600)").
    virtual std::string where() const = 0;
    const std::string& error() const { return error_; }

  protected:
    std::string error_;
};

// The file fallback: one JSON object of name -> value, created with mode 0600 and refused when
// anyone but its owner may read it.
std::unique_ptr<SecretStore> file_secret_store(const std::filesystem::path& path);

// The Secret Service on the session bus, or nothing (with the reason) when none answers.
std::unique_ptr<SecretStore> keyring_secret_store(std::string& why_not);

// The Secret Service when one is reachable, else the file "secrets.json" in data_dir; notice
// then says that the Secret Service was not reachable and where the secrets go instead.
struct OpenedSecrets {
    std::unique_ptr<SecretStore> store;
    std::string notice;
};
OpenedSecrets open_secret_store(const std::filesystem::path& data_dir);

}  // namespace delist
