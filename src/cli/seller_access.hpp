#pragma once
// What the commands acting on the seller's shop share: the secret store (with its notice when it
// is the file), the seller's session and the shop client signed with the own application.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "act/secret_store.hpp"
#include "act/seller_session.hpp"
#include "act/shop_client.hpp"

namespace delist::cli {

// The secret store of the data folder; its notice (no Secret Service) goes to standard error.
std::unique_ptr<SecretStore> open_secrets();

// The shop client with a usable session, or nothing and why (never a secret).
std::optional<ShopClient> shop_client(std::string& why_not);

// The links of every item the shop has on sale; a shop that cannot be read, or has none, ends
// the command (exit status 4).
std::vector<std::string> shop_links();

}  // namespace delist::cli
