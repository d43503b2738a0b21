/*
 * Opens what the shop commands build on, and prints each opener's notice to standard error after
 * the delist-cli prefix. open_shop is the step the others go through: shop_client keeps only its
 * client and reason, and shop_links reads the on-sale items through that client and turns each
 * into an item link. Each failure ends the command by throwing CliError with an exit status.
 */
#include "cli/seller_access.hpp"

#include <iostream>

#include "act/seller_access.hpp"
#include "cli/cli_run.hpp"
#include "market/item_id.hpp"
#include "store/saved_reads.hpp"
#include "text/encoding.hpp"

namespace delist::cli {

std::unique_ptr<SecretStore> open_secrets() {
    OpenedSecrets opened = open_secret_store(default_reads_path().parent_path());
    // An empty notice means there is nothing to tell; the store is returned either way, so a
    // notice never stops the command.
    if (!opened.notice.empty()) std::cerr << "delist-cli: " << opened.notice << '\n';
    return std::move(opened.store);
}

SellerShop open_shop(const std::string& wanted) {
    SellerShop opened = open_seller_shop(default_reads_path().parent_path(), wanted);
    if (!opened.notice.empty()) std::cerr << "delist-cli: " << opened.notice << '\n';
    // Thrown before the caller sees the result, so a caller of open_shop only gets back a shop
    // whose choice is settled; why_not carries the message that names the shops.
    if (opened.choice_needed) throw CliError(kExitUsage, opened.why_not);
    return opened;
}

std::optional<ShopClient> shop_client(std::string& why_not, const std::string& wanted) {
    SellerShop opened = open_shop(wanted);
    // why_not is filled even when a shop is returned; shop_links reads it only when the optional
    // is empty.
    why_not = opened.why_not;
    return std::move(opened.shop);
}

void add_shop_option(CLI::App& command, std::string& shop) {
    command.add_option("--shop", shop,
                       "The shop's nick (auth status lists them); needed when several are "
                       "authorized");
}

std::vector<std::string> shop_links(const std::string& wanted) {
    std::string why;
    std::optional<ShopClient> shop = shop_client(why, wanted);
    // Three cases end with kExitNothing: no usable client here, no readable item list below, and
    // no item link at the end.
    if (!shop) throw CliError(kExitNothing, "the shop cannot be read: " + why);
    ShopFailure failure;
    const std::optional<std::vector<ShopItem>> items = shop->on_sale_items(failure);
    if (!items) throw CliError(kExitNothing, "the shop could not be read: " + failure.text());
    std::vector<std::string> links;
    for (const ShopItem& item : *items) {
        // Only an item id goes into a look-up's request.
        if (!is_item_id(text_of_utf8(item.id))) continue;
        // The id is appended as it stands; an item id of 12345 gives a link ending in id=12345.
        std::string link = "https://item.taobao.com/item.htm?id=";
        link += item.id;
        links.push_back(std::move(link));
    }
    // An empty list also comes from a shop whose items all fail the id check, so this one message
    // covers both cases.
    if (links.empty()) throw CliError(kExitNothing, "the shop has no item on sale");
    return links;
}

}  // namespace delist::cli
