#pragma once
// The seller's authorization (OAuth 2 authorization code flow): the authorize address the seller
// opens, the exchange of the code for a session at the token address, and its renewal by the
// refresh token. DELIST_OAUTH_HOST points both addresses at another host.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/text.hpp"

namespace delist {

class SecretStore;

// The seller's own application, which signs the calls that change the shop.
struct OAuthClient {
    Text client_id;
    Text client_secret;
};
// DELIST_ITEM_APP_KEY and DELIST_ITEM_APP_SECRET when the environment sets them, else the one
// kept from the page "账户" in `kept`, else the built-in item application.
OAuthClient own_application(SecretStore* kept = nullptr);
enum class ApplicationSource { environment, kept, built_in };
ApplicationSource own_application_source(SecretStore* kept);
// Key and secret alike go to the secret store, so that neither lands in a settings file.
bool keep_own_application(SecretStore& store, const OAuthClient& application);
bool forget_own_application(SecretStore& store);

// A seller's session. Times are Unix seconds. Every text is UTF-8.
struct SellerSession {
    std::string access_token;
    std::string refresh_token;
    std::int64_t expires_at = 0;
    std::int64_t refresh_expires_at = 0;
    std::string nick;
};

// The redirect address for a seller who pastes the code the platform shows.
constexpr const char* kPastedCodeRedirect = "urn:ietf:wg:oauth:2.0:oob";

// 32 hex digits from the system's random source.
std::string random_state();

Text authorize_address(const OAuthClient& client, const std::string& redirect_uri,
                       const std::string& state);

// A session, or the token address's refusal ("invalid_grant: ...") or the web's outcome.
struct TokenAnswer {
    std::optional<SellerSession> session;
    std::string error;
};
TokenAnswer exchange_code(const OAuthClient& client, const std::string& code,
                          const std::string& redirect_uri);
TokenAnswer refresh_session(const OAuthClient& client, const std::string& refresh_token);
// The token address's answer as it came (status and body), its lifetimes counted from `now`
// (Unix seconds): a body that is no JSON object within the bounds, or whose fields are of the
// wrong kind or out of range (a lifetime over ten years), is an error.
TokenAnswer token_answer_of(long http_status, std::string_view body, std::int64_t now);

// The session as one JSON text, and back (nothing when it is not one).
std::string session_json(const SellerSession& session);
std::optional<SellerSession> session_from_json(const std::string& json);

}  // namespace delist
