#pragma once
// What the commands acting on the seller's shop share: the secret store (with its notice when it
// is the file), the seller's session and the shop client signed with the own application.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "act/secret_store.hpp"
#include "act/seller_access.hpp"
#include "act/seller_session.hpp"
#include "act/shop_client.hpp"

namespace delist::cli {

// The secret store of the data folder; its notice (no Secret Service) goes to standard error.
std::unique_ptr<SecretStore> open_secrets();

// The shop asked for with --shop, else the only one kept. Several shops and none asked for, or
// a shop that is not kept, ends the command as a usage error naming the shops.
SellerShop open_shop(const std::string& wanted);

// The shop client with a usable session, or nothing and why (never a secret).
std::optional<ShopClient> shop_client(std::string& why_not, const std::string& wanted = {});

// The links of every item the shop has on sale; a shop that cannot be read, or has none, ends
// the command (exit status 4).
std::vector<std::string> shop_links(const std::string& wanted = {});

// --shop NICK on a command acting on the shop.
void add_shop_option(CLI::App& command, std::string& shop);

}  // namespace delist::cli
