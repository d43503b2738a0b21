/*
 * Keeps one seller session per shop in a SecretStore, under a name built from the shop's nick,
 * plus a JSON array listing the kept nicks in order. shops() reads that list; when the list is
 * absent, it turns the single session kept before into the first entry, and every other method
 * that needs the list goes through it. current() returns a session to act with, renewing it
 * through the OAuth client when it is within kRenewBeforeSeconds of expiring and storing the
 * renewed session. forget() takes a shop off the list before deleting its secret. A set
 * DELIST_SESSION overrides the store in current().
 */
#include "act/seller_session.hpp"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "market/bounded_json.hpp"

namespace delist {

namespace {

using Json = nlohmann::json;

// The session of the days of one shop: taken over as the first shop when first seen.
constexpr const char* kSingleSecretName = "seller-session";
// The nicks of the kept shops, in the order they came, as a JSON array.
constexpr const char* kShopsSecretName = "seller-shops";

std::string secret_name(const std::string& shop) {
    return "seller-session/" + shop;
}

// Joins nicks with commas for messages and shows an empty nick in words: {"a", ""} gives "a, (no
// nick)".
std::string shop_list_words(const std::vector<std::string>& shops) {
    std::string words;
    for (const std::string& shop : shops) {
        if (!words.empty()) words += ", ";
        words += shop_words(shop);
    }
    return words;
}

}  // namespace

std::string shop_words(const std::string& nick) {
    return nick.empty() ? "(no nick)" : nick;
}

// A wanted nick must be on the list; without one, a list of exactly one is chosen, and an empty
// list or several nicks fill problem instead.
std::optional<std::string> choose_shop(const std::vector<std::string>& shops,
                                       const std::string& wanted, std::string& problem) {
    if (!wanted.empty()) {
        if (std::find(shops.begin(), shops.end(), wanted) != shops.end()) return wanted;
        problem =
            shops.empty()
                ? "no shop is authorized, not even " + wanted + " (run: delist-cli auth login)"
                : "no shop " + wanted + " is authorized; the shops are " + shop_list_words(shops);
        return std::nullopt;
    }
    if (shops.size() == 1) return shops.front();
    problem = shops.empty() ? "not authorized (run: delist-cli auth login)"
                            : "several shops are authorized: choose one with --shop (" +
                                  shop_list_words(shops) + ")";
    return std::nullopt;
}

SellerSessions::SellerSessions(SecretStore& store, OAuthClient client)
    : store_(store), client_(std::move(client)) {}

bool SellerSessions::from_environment() {
    const char* value = std::getenv("DELIST_SESSION");
    return value != nullptr && *value != '\0';
}

bool SellerSessions::save_shops(const std::vector<std::string>& shops, std::string& why_not) {
    // The whole list is stored again as one JSON array; on failure the store's reason is passed
    // on.
    if (store_.save(kShopsSecretName, Json(shops).dump())) return true;
    why_not = store_.error();
    return false;
}

std::optional<std::vector<std::string>> SellerSessions::shops(std::string& why_not) {
    // Entries that are not strings are skipped rather than marking the list as damaged: ["a", 3]
    // reads as {"a"}.
    if (const std::optional<std::string> text = store_.load(kShopsSecretName)) {
        const JsonReading<Json> reading = read_json(*text);
        std::vector<std::string> shops;
        if (reading.ok() && reading.value.is_array()) {
            for (const Json& nick : reading.value)
                if (nick.is_string()) shops.push_back(nick.get<std::string>());
            return shops;
        }
        why_not = "the list of kept shops is damaged; authorize again";
        return std::nullopt;
    }
    // No list and no error means the list was never written; a read error is reported rather than
    // passed over.
    if (!store_.error().empty()) {
        why_not = store_.error();
        return std::nullopt;
    }
    std::vector<std::string> shops;
    const std::optional<std::string> single = store_.load(kSingleSecretName);
    if (!single) {
        if (!store_.error().empty()) {
            why_not = store_.error();
            return std::nullopt;
        }
        // Neither a list nor an old single session: nothing is authorized, which is an empty list
        // with no error.
        return shops;
    }
    // The one session of before: it becomes the first shop, and is kept under its nick before
    // the old secret goes, so that nothing is lost whatever stops this half-way.
    const std::optional<SellerSession> session = session_from_json(*single);
    if (!session) {
        why_not = "the kept session is damaged; authorize again";
        return std::nullopt;
    }
    shops.push_back(session->nick);
    if (!store_.save(secret_name(session->nick), *single) || !save_shops(shops, why_not)) {
        if (why_not.empty()) why_not = store_.error();
        return std::nullopt;
    }
    // The result is not checked; if the old secret stays, the list now exists and is read first,
    // so the old secret is not taken over a second time.
    store_.remove(kSingleSecretName);
    return shops;
}

std::optional<std::string> SellerSessions::only_shop(std::string& why_not) {
    const std::optional<std::vector<std::string>> all = shops(why_not);
    if (!all) return std::nullopt;
    return choose_shop(*all, {}, why_not);
}

std::optional<SellerSession> SellerSessions::kept(const std::string& shop, std::string& why_not) {
    const std::optional<std::string> text = store_.load(secret_name(shop));
    // A missing secret for a nick counts as not authorized unless the store reported an error.
    if (!text) {
        why_not = store_.error().empty() ? "shop " + shop_words(shop) +
                                               " is not authorized (run: delist-cli auth login)"
                                         : store_.error();
        return std::nullopt;
    }
    std::optional<SellerSession> session = session_from_json(*text);
    if (!session) why_not = "the kept session is damaged; authorize again";
    return session;
}

std::optional<SellerSession> SellerSessions::kept(std::string& why_not) {
    const std::optional<std::string> shop = only_shop(why_not);
    if (!shop) return std::nullopt;
    return kept(*shop, why_not);
}

std::optional<SellerSession> SellerSessions::current(std::string& why_not) {
    // With DELIST_SESSION no shop needs choosing; an empty nick is passed on, and the environment
    // branch does not use it.
    if (from_environment()) return current(std::string(), why_not);
    const std::optional<std::string> shop = only_shop(why_not);
    if (!shop) return std::nullopt;
    return current(*shop, why_not);
}

std::optional<SellerSession> SellerSessions::current(const std::string& shop,
                                                     std::string& why_not) {
    if (from_environment()) {
        SellerSession session;
        session.access_token = std::getenv("DELIST_SESSION");
        return session;
    }
    std::optional<SellerSession> session = kept(shop, why_not);
    if (!session) return std::nullopt;
    const std::int64_t now = std::time(nullptr);
    // With more than kRenewBeforeSeconds left, the session is used as it is, without a network
    // call.
    if (session->expires_at - now > kRenewBeforeSeconds) return session;
    // With no refresh token, or one that has itself expired, an access token that has not yet
    // expired is still used; otherwise the seller must authorize again.
    if (session->refresh_token.empty() || session->refresh_expires_at <= now) {
        if (session->expires_at > now) return session;
        why_not = "the session of " + shop_words(shop) + " has expired; authorize again";
        return std::nullopt;
    }
    const TokenAnswer renewed = refresh_session(client_, session->refresh_token);
    if (!renewed.session) {
        // Still good for a while: act with it and renew next time.
        if (session->expires_at > now) return session;
        why_not = "the session of " + shop_words(shop) +
                  " has expired and could not be renewed: " + renewed.error;
        return std::nullopt;
    }
    SellerSession fresh = *renewed.session;
    // The renewed session stays the shop's, whatever nick the answer names.
    fresh.nick = shop;
    // A renewed session that cannot be stored is not returned; why_not then holds the store's
    // reason.
    if (!keep(fresh, why_not)) return std::nullopt;
    return fresh;
}

// The session is written before its nick is listed, so the list gains no nick whose session write
// failed; a nick that is already listed leaves the list unchanged.
bool SellerSessions::keep(const SellerSession& session, std::string& why_not) {
    std::optional<std::vector<std::string>> all = shops(why_not);
    if (!all) return false;
    if (!store_.save(secret_name(session.nick), session_json(session))) {
        why_not = store_.error();
        return false;
    }
    if (std::find(all->begin(), all->end(), session.nick) != all->end()) return true;
    all->push_back(session.nick);
    return save_shops(*all, why_not);
}

bool SellerSessions::forget(const std::string& shop, std::string& why_not) {
    std::optional<std::vector<std::string>> all = shops(why_not);
    if (!all) return false;
    const auto it = std::find(all->begin(), all->end(), shop);
    if (it == all->end()) {
        why_not = "no shop " + shop_words(shop) + " is authorized";
        return false;
    }
    all->erase(it);
    // Off the list first: a session left behind is never used, one listed without a session is.
    if (!save_shops(*all, why_not)) return false;
    // SecretStore::remove also returns true when nothing was kept under the name.
    if (store_.remove(secret_name(shop))) return true;
    why_not = store_.error();
    return false;
}

bool SellerSessions::forget(std::string& why_not) {
    const std::optional<std::vector<std::string>> all = shops(why_not);
    if (!all) return false;
    // An empty list counts as done; with several shops nothing is forgotten, and why_not asks for
    // a choice.
    if (all->empty()) return true;  // nothing to forget
    const std::optional<std::string> shop = choose_shop(*all, {}, why_not);
    if (!shop) return false;
    return forget(*shop, why_not);
}

}  // namespace delist
