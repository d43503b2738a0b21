#pragma once
// The shop of the seller who uses this machine, as the command line and the window both open it:
// DELIST_SESSION when set, else the session kept in the secret store of the data folder (renewed
// when it is about to expire), signed with the own application and its write-call limit.

#include <filesystem>
#include <optional>
#include <string>

#include "act/shop_client.hpp"

namespace delist {

struct SellerShop {
    std::optional<ShopClient> shop;
    std::string why_not;  // when there is no shop: why (never a secret)
    std::string notice;   // the secret store's notice (no Secret Service reachable), if any
};

SellerShop open_seller_shop(const std::filesystem::path& data_dir);

}  // namespace delist
