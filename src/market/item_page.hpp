#pragma once
// An item's sales, read from its page and the item-information address the page names.

#include <cstddef>
#include <optional>

#include "market/failure.hpp"

namespace delist {

class SalesAddressCache;

// item origin ("http://" or "https://" + item host) + "/item.htm?id=" + id.
Text item_page_address(const Text& item_id);
// gzip chooses the compressed reading of the page; only that one reading is made. The
// information address is read only when it is on the marketplace. Empty when no sales number
// could be read, with the failure in `failure` when given.
Text read_item_page(const Text& item_id, bool gzip, std::optional<Failure>* failure = nullptr);
// The same, asking the address the cache remembers for the item first: the item page is read
// only when none is remembered or the remembered one gives no sales (it is forgotten then). An
// address that gave sales is remembered. No cache reads the page as above.
Text read_item_page(const Text& item_id, bool gzip, SalesAddressCache* addresses,
                    std::optional<Failure>* failure = nullptr);

// The information address an item page names, and whether the page is a Tmall page.
struct SalesSource {
    bool tmall = false;
    Text address;
};
SalesSource sales_source(const Text& page);
// An information address the program asks at all: on the marketplace, http or https, at most
// kMaxSalesAddress bytes, no blank or control character.
constexpr std::size_t kMaxSalesAddress = 2048;
bool is_usable_sales_address(const Text& address);

// Items' information addresses found on their pages before. An item keeps its address, so a read
// that remembers it needs no item page. Called from a read's threads at once; what it gives back
// is checked again as a page's word is.
class SalesAddressCache {
  public:
    virtual ~SalesAddressCache() = default;
    virtual std::optional<SalesSource> source_of(const Text& item_id) = 0;
    virtual void keep(const Text& item_id, const SalesSource& source) = 0;
    virtual void forget(const Text& item_id) = 0;
};

// The sales text cut from an information answer, blanks trimmed; empty unless it is a number.
Text sales_from_answer(const Text& answer, bool tmall);

}  // namespace delist
