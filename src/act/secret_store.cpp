/*
 * Keeps named secret strings either in the desktop's Secret Service through libsecret or in one
 * JSON object file, both behind SecretStore, whose error() holds the reason for the last failure.
 * open_secret_store tries the keyring first. It uses the keyring only when a session bus is known
 * and a probe lookup sets no error; otherwise it returns the file store in the data folder with a
 * notice saying where secrets now go. The file store reads the whole object on every call, and
 * save and remove write the whole object back through a temporary file renamed over the original.
 */
#include "act/secret_store.hpp"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "market/bounded_json.hpp"

namespace delist {

namespace {

using Json = nlohmann::json;

class FileSecretStore : public SecretStore {
  public:
    explicit FileSecretStore(std::filesystem::path path) : path_(std::move(path)) {}

    // A missing file reads as an empty object, so an absent name gives nothing with error() empty,
    // while an unreadable or damaged file gives nothing with error() set; a value that is not a
    // string counts as not kept.
    std::optional<std::string> load(const std::string& name) override {
        std::optional<Json> all = read_all();
        if (!all) return std::nullopt;
        const auto it = all->find(name);
        if (it == all->end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    }

    // Read, change, write the whole object: when the file cannot be read it is not overwritten, so
    // the other entries of a damaged file stay as they are.
    bool save(const std::string& name, const std::string& value) override {
        std::optional<Json> all = read_all();
        if (!all) return false;
        (*all)[name] = value;
        return write_all(*all);
    }

    bool remove(const std::string& name) override {
        std::optional<Json> all = read_all();
        if (!all) return false;
        // Erasing a name that is not there writes nothing and still succeeds.
        if (all->erase(name) == 0) return true;
        return write_all(*all);
    }

    std::string where() const override {
        return "the file " + path_.string() + " (readable only by you, mode 0600)";
    }

  private:
    // The whole file; an empty object when there is none.
    std::optional<Json> read_all() {
        // Cleared first so that load returning nothing with an empty error means the name is not
        // kept, not that a reading failed.
        error_.clear();
        // O_NOFOLLOW makes open fail on a symbolic link at the path instead of reading its target.
        const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            // No file yet is the first-use case: an empty object, which the first save then fills.
            if (errno == ENOENT) return Json::object();
            error_ = "cannot open " + path_.string() + ": " + std::strerror(errno);
            return std::nullopt;
        }
        struct stat info {};
        std::string text;
        // Any permission bit for group or others refuses the file, even for loading; mode 0644
        // masked with 077 gives 044, which is refused.
        if (fstat(fd, &info) == 0 && (info.st_mode & 077) != 0) {
            close(fd);
            error_ = path_.string() + " may be read by others; it is not used (chmod 600 it)";
            return std::nullopt;
        }
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        close(fd);
        // Text that does not parse, or parses to something other than an object (an array, say),
        // is reported as damaged.
        Json all = read_json(text).value;
        if (!all.is_object()) {
            error_ = path_.string() + " is damaged";
            return std::nullopt;
        }
        return all;
    }

    // Written beside its place with mode 0600 from the start, then renamed over it.
    bool write_all(const Json& all) {
        std::error_code ec;
        std::filesystem::create_directories(path_.parent_path(), ec);
        // The temporary sits in the target's folder, so rename replaces the file in one step; a
        // leftover from an earlier failed write is unlinked first because O_EXCL refuses an
        // existing file.
        const std::filesystem::path temporary = path_.string() + ".new";
        unlink(temporary.c_str());
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            error_ = "cannot write " + temporary.string() + ": " + std::strerror(errno);
            return false;
        }
        const std::string text = all.dump();
        // The mode given to open is narrowed by the process umask, so fchmod sets exactly 0600
        // again.
        bool written = fchmod(fd, 0600) == 0;
        std::size_t done = 0;
        // write may take only part of the text, so it loops until every byte is out; a zero or
        // negative return stops the loop as a failure.
        while (written && done < text.size()) {
            const ssize_t n = write(fd, text.data() + done, text.size() - done);
            written = n > 0;
            if (written) done += static_cast<std::size_t>(n);
        }
        // The data is flushed to disk before the rename makes the new file the one in use.
        written = written && fsync(fd) == 0;
        written = close(fd) == 0 && written;
        // On any failure the old file stays as it was and the temporary is removed.
        if (!written || rename(temporary.c_str(), path_.c_str()) != 0) {
            error_ = "cannot write " + path_.string() + ": " + std::strerror(errno);
            unlink(temporary.c_str());
            return false;
        }
        return true;
    }

    std::filesystem::path path_;
};

const SecretSchema* schema() {
    // One string attribute, name, identifies each secret; the attribute array ends with a
    // null-named entry, and the remaining reserved members are zero or null.
    static const SecretSchema kSchema = {
        "org.delistplanner.Secret",
        SECRET_SCHEMA_NONE,
        {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &kSchema;
}

// Copies the message out before freeing the GError, so the caller gets a plain string; a null
// error gives "unknown".
std::string take_error(GError* error) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown";
    if (error != nullptr) g_error_free(error);
    return text;
}

class KeyringSecretStore : public SecretStore {
  public:
    std::optional<std::string> load(const std::string& name) override {
        error_.clear();
        GError* error = nullptr;
        // An error and a missing secret are told apart: a set error means the service failed,
        // while a null value with no error means nothing is kept under that name.
        gchar* value =
            secret_password_lookup_sync(schema(), nullptr, &error, "name", name.c_str(), nullptr);
        if (error != nullptr) {
            error_ = "the Secret Service could not be read: " + take_error(error);
            return std::nullopt;
        }
        if (value == nullptr) return std::nullopt;
        std::string text = value;
        secret_password_free(value);
        return text;
    }

    bool save(const std::string& name, const std::string& value) override {
        error_.clear();
        GError* error = nullptr;
        const std::string label = "Delist Planner: " + name;
        // Stored in the default collection, with a label that shows the secret's name so it can be
        // recognised in a keyring viewer.
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                   value.c_str(), nullptr, &error, "name", name.c_str(), nullptr);
        if (error != nullptr) {
            error_ = "the Secret Service could not keep it: " + take_error(error);
            return false;
        }
        return true;
    }

    bool remove(const std::string& name) override {
        error_.clear();
        GError* error = nullptr;
        // Only a set GError counts as failure; the boolean result is not looked at, so clearing a
        // name that has no item still succeeds.
        secret_password_clear_sync(schema(), nullptr, &error, "name", name.c_str(), nullptr);
        if (error != nullptr) {
            error_ = "the Secret Service could not remove it: " + take_error(error);
            return false;
        }
        return true;
    }

    std::string where() const override { return "the Secret Service (the desktop's keyring)"; }
};

// A session bus to ask, without starting one: libsecret would otherwise try to launch a bus
// (and a daemon with it) on a machine that has none.
bool session_bus_known() {
    // An explicit bus address is enough; otherwise the per-user socket "bus" must exist in
    // XDG_RUNTIME_DIR, which must be an absolute path.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    return runtime != nullptr && *runtime == '/' &&
           std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

}  // namespace

std::unique_ptr<SecretStore> file_secret_store(const std::filesystem::path& path) {
    return std::make_unique<FileSecretStore>(path);
}

std::unique_ptr<SecretStore> keyring_secret_store(std::string& why_not) {
    if (!session_bus_known()) {
        why_not = "no session bus";
        return nullptr;
    }
    // A look-up of a name nobody keeps shows whether a Secret Service answers at all.
    auto store = std::make_unique<KeyringSecretStore>();
    // The looked-up value is thrown away; only whether error() is set decides.
    store->load("probe");
    if (!store->error().empty()) {
        why_not = store->error();
        return nullptr;
    }
    return store;
}

OpenedSecrets open_secret_store(const std::filesystem::path& data_dir) {
    OpenedSecrets opened;
    std::string why_not;
    opened.store = keyring_secret_store(why_not);
    if (opened.store) return opened;
    // The keyring's reason is put into the notice, so the user sees why the file is used.
    opened.store = file_secret_store(data_dir / "secrets.json");
    opened.notice = "no Secret Service is reachable (" + why_not + "); secrets are kept in " +
                    opened.store->where();
    return opened;
}

}  // namespace delist
