#include "act/seller_access.hpp"

#include <cstdlib>

#include "act/seller_session.hpp"

namespace delist {

SellerShop open_seller_shop(const std::filesystem::path& data_dir) {
    SellerShop opened;
    // A session from the environment needs no store (scripts, servers).
    if (SellerSessions::from_environment()) {
        SellerSession session;
        session.access_token = std::getenv("DELIST_SESSION");
        opened.shop.emplace(session, own_application(), write_calls_per_second());
        return opened;
    }
    OpenedSecrets secrets = open_secret_store(data_dir);
    opened.notice = secrets.notice;
    const OAuthClient application = own_application(secrets.store.get());
    SellerSessions sessions(*secrets.store, application);
    std::optional<SellerSession> session = sessions.current(opened.why_not);
    if (session) opened.shop.emplace(*session, application, write_calls_per_second());
    return opened;
}

}  // namespace delist
