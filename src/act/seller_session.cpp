#include "act/seller_session.hpp"

#include <cstdlib>
#include <ctime>

namespace delist {

namespace {

constexpr const char* kSecretName = "seller-session";

}  // namespace

SellerSessions::SellerSessions(SecretStore& store, OAuthClient client)
    : store_(store), client_(std::move(client)) {}

bool SellerSessions::from_environment() {
    const char* value = std::getenv("DELIST_SESSION");
    return value != nullptr && *value != '\0';
}

std::optional<SellerSession> SellerSessions::kept(std::string& why_not) {
    const std::optional<std::string> text = store_.load(kSecretName);
    if (!text) {
        why_not =
            store_.error().empty() ? "not authorized (run: delist-cli auth login)" : store_.error();
        return std::nullopt;
    }
    std::optional<SellerSession> session = session_from_json(*text);
    if (!session) why_not = "the kept session is damaged; authorize again";
    return session;
}

std::optional<SellerSession> SellerSessions::current(std::string& why_not) {
    if (from_environment()) {
        SellerSession session;
        session.access_token = std::getenv("DELIST_SESSION");
        return session;
    }
    std::optional<SellerSession> session = kept(why_not);
    if (!session) return std::nullopt;
    const std::int64_t now = std::time(nullptr);
    if (session->expires_at - now > kRenewBeforeSeconds) return session;
    if (session->refresh_token.empty() || session->refresh_expires_at <= now) {
        if (session->expires_at > now) return session;
        why_not = "the session has expired; authorize again";
        return std::nullopt;
    }
    const TokenAnswer renewed = refresh_session(client_, session->refresh_token);
    if (!renewed.session) {
        // Still good for a while: act with it and renew next time.
        if (session->expires_at > now) return session;
        why_not = "the session has expired and could not be renewed: " + renewed.error;
        return std::nullopt;
    }
    SellerSession fresh = *renewed.session;
    if (fresh.nick.empty()) fresh.nick = session->nick;
    if (!keep(fresh, why_not)) return std::nullopt;
    return fresh;
}

bool SellerSessions::keep(const SellerSession& session, std::string& why_not) {
    if (store_.save(kSecretName, session_json(session))) return true;
    why_not = store_.error();
    return false;
}

bool SellerSessions::forget(std::string& why_not) {
    if (store_.remove(kSecretName)) return true;
    why_not = store_.error();
    return false;
}

}  // namespace delist
