#include "cli/seller_access.hpp"

#include <iostream>

#include "act/seller_access.hpp"
#include "store/saved_reads.hpp"

namespace delist::cli {

std::unique_ptr<SecretStore> open_secrets() {
    OpenedSecrets opened = open_secret_store(default_reads_path().parent_path());
    if (!opened.notice.empty()) std::cerr << "delist-cli: " << opened.notice << '\n';
    return std::move(opened.store);
}

std::optional<ShopClient> shop_client(std::string& why_not) {
    SellerShop opened = open_seller_shop(default_reads_path().parent_path());
    if (!opened.notice.empty()) std::cerr << "delist-cli: " << opened.notice << '\n';
    why_not = opened.why_not;
    return std::move(opened.shop);
}

}  // namespace delist::cli
