#pragma once
// The seller's own item as the precise analysis and the recommendation look it up: its listing
// details from the Open Platform and its sales from its page.

#include <vector>

#include "market/failure.hpp"

namespace delist {

struct OwnItem {
    Text nick;
    Text list_time;
    Text delist_time;
    Text sales;
    // What went wrong: the look-up's failure (kind item) and the sales' (kind sales), in that
    // order; an id that is not an item id fails once, as no_item_id. Empty when nothing did.
    std::vector<Failure> failures;
};

// Looks the item up on the Open Platform and reads its sales from its page (blocking); an id
// that is not an item id is not asked about.
OwnItem lookup_own_item(const Text& item_id, bool gzip);

}  // namespace delist
