/*
 * Fills an OwnItem for one item id. An id that fails is_item_id gets the same failure text for
 * both the lookup and the sales, with no request made. Otherwise the listing lookup and the item
 * page read each record their own failure.
 */
#include "analysis/precise.hpp"
#include "market/item_id.hpp"
#include "market/item_page.hpp"
#include "market/lookups.hpp"

namespace delist {

OwnItem lookup_own_item(const Text& item_id, bool gzip) {
    OwnItem item;
    // Only an item id goes into a request.
    if (!is_item_id(item_id)) {
        item.lookup_failure = item.sales_failure = "链接中没有宝贝编号";
        return item;
    }
    lookup_item(item_id, item.nick, item.list_time, item.delist_time, &item.lookup_failure);
    item.sales = read_item_page(item_id, gzip, &item.sales_failure);
    return item;
}

}  // namespace delist
