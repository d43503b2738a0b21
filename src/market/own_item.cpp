/*
 * Gathers the seller's own item in one blocking call: the id is checked first, and only a real
 * item id goes on to the Open Platform look-up and the item page read.
 */
#include "market/own_item.hpp"

#include "market/item_id.hpp"
#include "market/item_page.hpp"
#include "market/lookups.hpp"

namespace delist {

OwnItem lookup_own_item(const Text& item_id, bool gzip) {
    OwnItem item;
    // Only an item id goes into a request.
    if (!is_item_id(item_id)) {
        Failure failure;
        failure.kind = FailureKind::item;
        failure.what = item_id;
        failure.source = FailureSource::link;
        failure.cause = FailureCause::no_item_id;
        item.failures.push_back(failure);
        return item;
    }
    // Each read reports into its own slot, so a failed look-up does not stop the sales read, and
    // both failures can be kept.
    std::optional<Failure> lookup_failure;
    std::optional<Failure> sales_failure;
    lookup_item(item_id, item.nick, item.list_time, item.delist_time, &lookup_failure);
    item.sales = read_item_page(item_id, gzip, &sales_failure);
    for (const auto& failure : {lookup_failure, sales_failure})
        if (failure) item.failures.push_back(*failure);
    return item;
}

}  // namespace delist
