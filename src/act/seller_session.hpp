#pragma once
// The sellers' sessions for the calls that change a shop: DELIST_SESSION from the environment
// (scripts and servers), else one session a shop kept in the secret store, renewed through its
// refresh token before it expires. An agency keeps several shops, each named by its nick.

#include <optional>
#include <string>
#include <vector>

#include "act/oauth.hpp"
#include "act/secret_store.hpp"

namespace delist {

// A stored session is renewed when it has less than this left.
constexpr std::int64_t kRenewBeforeSeconds = 10 * 60;

// The shop a command acts on: the one asked for, else the only one. Several and none asked for,
// or a nick that is not among them, is nothing and problem names the shops (for a usage error).
std::optional<std::string> choose_shop(const std::vector<std::string>& shops,
                                       const std::string& wanted, std::string& problem);
// A nick as the user reads it ("(no nick)" for a session that named none).
std::string shop_words(const std::string& nick);

class SellerSessions {
  public:
    SellerSessions(SecretStore& store, OAuthClient client);

    // The shops with a kept session, in the order they were first authorized; a session kept
    // before there were several shops is taken over as the first. Nothing when the secrets
    // cannot be read.
    std::optional<std::vector<std::string>> shops(std::string& why_not);
    // The shop's session to act with, renewed (and kept) when it is about to expire; nothing
    // when there is none or it cannot be used, and why_not says why (never with a secret in it).
    std::optional<SellerSession> current(const std::string& shop, std::string& why_not);
    // The shop's kept session as it is (for status), without renewing it.
    std::optional<SellerSession> kept(const std::string& shop, std::string& why_not);
    // The same for the only shop (several are a problem named in why_not).
    std::optional<SellerSession> current(std::string& why_not);
    std::optional<SellerSession> kept(std::string& why_not);
    // Adds the session's shop (by its nick), or renews the session of a shop kept already.
    bool keep(const SellerSession& session, std::string& why_not);
    bool forget(const std::string& shop, std::string& why_not);
    // Forgets the only shop (several are a problem named in why_not).
    bool forget(std::string& why_not);
    // True when DELIST_SESSION is set and wins over any kept session.
    static bool from_environment();

  private:
    std::optional<std::string> only_shop(std::string& why_not);
    bool save_shops(const std::vector<std::string>& shops, std::string& why_not);

    SecretStore& store_;
    OAuthClient client_;
};

}  // namespace delist
