#pragma once
// The seller's session for the calls that change the shop: DELIST_SESSION from the environment
// (scripts and servers), else the one kept in the secret store, renewed through its refresh
// token before it expires.

#include <optional>
#include <string>

#include "act/oauth.hpp"
#include "act/secret_store.hpp"

namespace delist {

// A stored session is renewed when it has less than this left.
constexpr std::int64_t kRenewBeforeSeconds = 10 * 60;

class SellerSessions {
  public:
    SellerSessions(SecretStore& store, OAuthClient client);

    // The session to act with, renewed (and kept) when it is about to expire; nothing when there
    // is none or it cannot be used, and why_not says why (never with a secret in it).
    std::optional<SellerSession> current(std::string& why_not);
    // The kept session as it is (for status), without renewing it.
    std::optional<SellerSession> kept(std::string& why_not);
    bool keep(const SellerSession& session, std::string& why_not);
    bool forget(std::string& why_not);
    // True when DELIST_SESSION is set and wins over any kept session.
    static bool from_environment();

  private:
    SecretStore& store_;
    OAuthClient client_;
};

}  // namespace delist
