#pragma once
// An item's sales, read from its page and the item-information address the page names.

#include <optional>

#include "market/failure.hpp"

namespace delist {

// item origin ("http://" or "https://" + item host) + "/item.htm?id=" + id.
Text item_page_address(const Text& item_id);
// gzip chooses the compressed reading of the page; only that one reading is made. The
// information address is read only when it is on the marketplace. Empty when no sales number
// could be read, with the failure in `failure` when given.
Text read_item_page(const Text& item_id, bool gzip, std::optional<Failure>* failure = nullptr);

// The information address an item page names, and whether the page is a Tmall page.
struct SalesSource {
    bool tmall = false;
    Text address;
};
SalesSource sales_source(const Text& page);
// The sales text cut from an information answer, blanks trimmed; empty unless it is a number.
Text sales_from_answer(const Text& answer, bool tmall);

}  // namespace delist
