#include "cli/seller_access.hpp"

#include <cstdlib>
#include <iostream>

#include "store/saved_reads.hpp"

namespace delist::cli {

std::unique_ptr<SecretStore> open_secrets() {
    OpenedSecrets opened = open_secret_store(default_reads_path().parent_path());
    if (!opened.notice.empty()) std::cerr << "delist-cli: " << opened.notice << '\n';
    return std::move(opened.store);
}

std::optional<ShopClient> shop_client(std::string& why_not) {
    // A session from the environment needs no store (scripts, servers).
    if (SellerSessions::from_environment()) {
        SellerSession session;
        session.access_token = std::getenv("DELIST_SESSION");
        return ShopClient(session, own_application(), write_calls_per_second());
    }
    const std::unique_ptr<SecretStore> secrets = open_secrets();
    SellerSessions sessions(*secrets, own_application());
    std::optional<SellerSession> session = sessions.current(why_not);
    if (!session) return std::nullopt;
    return ShopClient(*session, own_application(), write_calls_per_second());
}

}  // namespace delist::cli
