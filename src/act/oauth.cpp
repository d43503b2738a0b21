/*
 * Runs the platform's OAuth steps and keeps the seller's session. random_state makes the state,
 * authorize_address the page for the browser, and exchange_code or refresh_session build a form
 * that token_call posts to the token address. token_call hands the HTTP status and body to
 * token_answer_of, which checks the JSON and turns relative lifetimes into absolute epoch seconds.
 * own_application picks the application's key and secret: a kept pair from the SecretStore unless
 * the environment variable is set, otherwise market_settings. session_json and session_from_json
 * write and read a SellerSession as JSON.
 */
#include "act/oauth.hpp"

#include <sys/random.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>

#include "act/secret_store.hpp"
#include "market/bounded_json.hpp"
#include "market/settings.hpp"
#include "text/encoding.hpp"
#include "web/http_request.hpp"

namespace delist {

namespace {

using Json = nlohmann::json;

// Every form and query value goes through url_encode.
std::string form_value(const std::string& value) {
    return url_encode(value);
}

// No session lives longer than ten years; a longer life is a broken answer, and the sum with
// the clock must not overflow.
constexpr std::int64_t kMaxLifeSeconds = std::int64_t{10} * 366 * 24 * 3600;
// An error code or description as the token address wrote it, short enough for one line.
constexpr std::size_t kMaxErrorText = 200;

// Non-text shows as "?" and null as empty. Text over 200 bytes is cut where the next byte is not a
// UTF-8 continuation byte (10xxxxxx): if byte 200 continues a character begun at 199, the cut is
// at 199.
std::string short_text(const Json& value) {
    std::string text = value.is_string() ? value.get<std::string>() : value.is_null() ? "" : "?";
    if (text.size() > kMaxErrorText) {
        std::size_t end = kMaxErrorText;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text = text.substr(0, end) + "...";
    }
    return text;
}

// A text member, absent being empty; false when it is there and no text.
bool string_member(const Json& object, const char* name, std::string& out) {
    // Null counts as absent and leaves out unchanged.
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// Seconds of life, absent being 0; nothing when out of 0 ... kMaxLifeSeconds or no integer.
std::optional<std::int64_t> seconds_member(const Json& object, const char* name) {
    // 86400 gives 86400; absent gives 0; -5, a float like 3.5, text, or more than ten years give
    // nothing. A non-negative JSON integer is read as unsigned, so that kind is tested first.
    const auto it = object.find(name);
    if (it == object.end()) return 0;
    if (it->is_number_unsigned()) {
        const std::uint64_t seconds = it->get<std::uint64_t>();
        if (seconds <= static_cast<std::uint64_t>(kMaxLifeSeconds))
            return static_cast<std::int64_t>(seconds);
    } else if (it->is_number_integer()) {
        const std::int64_t seconds = it->get<std::int64_t>();
        if (seconds >= 0 && seconds <= kMaxLifeSeconds) return seconds;
    }
    return std::nullopt;
}

// Only a failed request is reported here; any HTTP answer, error statuses included, is parsed by
// token_answer_of.
TokenAnswer token_call(const std::string& form) {
    const Text address = market_settings().oauth_origin + "/oauth2/token";
    // The form carries the application's secret: it never follows a redirect elsewhere.
    const RequestResult result =
        http_request_result(address, "POST", {}, nullptr, form, Redirects::same_host);
    if (!result.ok()) {
        TokenAnswer answer;
        answer.error =
            std::string("the token address did not answer (") + outcome_code(result.outcome) + ")";
        return answer;
    }
    return token_answer_of(
        result.status,
        std::string_view(reinterpret_cast<const char*>(result.body.data()), result.body.size()),
        std::time(nullptr));
}

}  // namespace

// Checks in order: a JSON object, an "error" member, field kinds and ranges, then a non-empty
// access token. With now = 1000 and expires_in = 3600, expires_at is 4600.
TokenAnswer token_answer_of(long http_status, std::string_view body_text, std::int64_t now) {
    TokenAnswer answer;
    const JsonReading<Json> reading = read_json(body_text);
    const Json& body = reading.value;
    if (!body.is_object()) {
        answer.error = "the token address answered HTTP " + std::to_string(http_status) +
                       " with no usable JSON" +
                       (reading.ok() ? std::string()
                                     : std::string(" (") + json_fault_code(reading.fault) + ")");
        return answer;
    }
    // An "error" member decides the answer even when tokens are present too.
    if (body.contains("error")) {
        answer.error =
            short_text(body["error"]) + ": " + short_text(body.value("error_description", Json()));
        return answer;
    }
    SellerSession session;
    const std::optional<std::int64_t> expires_in = seconds_member(body, "expires_in");
    const std::optional<std::int64_t> re_expires_in = seconds_member(body, "re_expires_in");
    if (!string_member(body, "access_token", session.access_token) ||
        !string_member(body, "refresh_token", session.refresh_token) ||
        !string_member(body, "taobao_user_nick", session.nick) || !expires_in || !re_expires_in) {
        answer.error = "the token address's answer has fields of the wrong kind or out of range";
        return answer;
    }
    session.expires_at = now + *expires_in;
    session.refresh_expires_at = now + *re_expires_in;
    // An absent access token was read as empty, so it fails here.
    if (session.access_token.empty()) {
        answer.error = "the token address gave no access token";
        return answer;
    }
    answer.session = std::move(session);
    return answer;
}

namespace {

// Names under which the application's own key and secret are kept in the SecretStore.
constexpr const char* kKeptKey = "own_application_key";
constexpr const char* kKeptSecret = "own_application_secret";

// Both must be present and non-empty; half a pair counts as none.
std::optional<OAuthClient> kept_application(SecretStore* kept) {
    if (kept == nullptr) return std::nullopt;
    const std::optional<std::string> key = kept->load(kKeptKey);
    const std::optional<std::string> secret = kept->load(kKeptSecret);
    if (!key || !secret || key->empty() || secret->empty()) return std::nullopt;
    return OAuthClient{*key, *secret};
}

}  // namespace

// A non-empty DELIST_ITEM_APP_KEY comes first, then a kept pair, then the built-in one.
ApplicationSource own_application_source(SecretStore* kept) {
    const char* key = std::getenv("DELIST_ITEM_APP_KEY");
    if (key != nullptr && *key != '\0') return ApplicationSource::environment;
    return kept_application(kept) ? ApplicationSource::kept : ApplicationSource::built_in;
}

OAuthClient own_application(SecretStore* kept) {
    // For the environment and built-in sources the pair comes from market_settings.
    if (own_application_source(kept) == ApplicationSource::kept) return *kept_application(kept);
    return {market_settings().item_app_key, market_settings().item_app_secret};
}

// True only when both saves succeed; the secret is not saved once the key fails.
bool keep_own_application(SecretStore& store, const OAuthClient& application) {
    return store.save(kKeptKey, application.client_id) &&
           store.save(kKeptSecret, application.client_secret);
}

// True only when both removals succeed; the secret is not removed once the key fails.
bool forget_own_application(SecretStore& store) {
    return store.remove(kKeptKey) && store.remove(kKeptSecret);
}

// 16 bytes from getrandom give 32 lowercase hex digits; short reads are filled in by further
// calls.
std::string random_state() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string state;
    for (unsigned char b : bytes) {
        // High half first: byte 0xA7 gives "a7".
        state += digits[b >> 4];
        state += digits[b & 15];
    }
    return state;
}

// The state sent here returns on the redirect, where LoopbackRedirect::wait compares it.
Text authorize_address(const OAuthClient& client, const std::string& redirect_uri,
                       const std::string& state) {
    return market_settings().oauth_origin +
           "/oauth2/authorize?response_type=code&client_id=" + form_value(client.client_id) +
           "&redirect_uri=" + form_value(redirect_uri) + "&state=" + form_value(state) +
           "&view=web";
}

// Sends the same redirect_uri that authorize_address carried, beside the code and the
// application's secret.
TokenAnswer exchange_code(const OAuthClient& client, const std::string& code,
                          const std::string& redirect_uri) {
    return token_call("grant_type=authorization_code&client_id=" + form_value(client.client_id) +
                      "&client_secret=" + form_value(client.client_secret) +
                      "&code=" + form_value(code) + "&redirect_uri=" + form_value(redirect_uri));
}

TokenAnswer refresh_session(const OAuthClient& client, const std::string& refresh_token) {
    return token_call("grant_type=refresh_token&client_id=" + form_value(client.client_id) +
                      "&client_secret=" + form_value(client.client_secret) +
                      "&refresh_token=" + form_value(refresh_token));
}

// Lifetimes are kept as absolute epoch seconds, so a session loaded later can be compared with the
// clock.
std::string session_json(const SellerSession& session) {
    return Json{{"access_token", session.access_token},
                {"refresh_token", session.refresh_token},
                {"expires_at", session.expires_at},
                {"refresh_expires_at", session.refresh_expires_at},
                {"nick", session.nick}}
        .dump();
}

// Needs an object with access_token. value() throws when a member is there with the wrong type,
// and that gives nothing; absent members take empty text or 0.
std::optional<SellerSession> session_from_json(const std::string& json) {
    const Json body = read_json(json).value;
    if (!body.is_object() || !body.contains("access_token")) return std::nullopt;
    SellerSession session;
    try {
        session.access_token = body.value("access_token", std::string());
        session.refresh_token = body.value("refresh_token", std::string());
        session.expires_at = body.value("expires_at", std::int64_t{0});
        session.refresh_expires_at = body.value("refresh_expires_at", std::int64_t{0});
        session.nick = body.value("nick", std::string());
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    return session;
}

}  // namespace delist
