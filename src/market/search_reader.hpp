#pragma once
// Reading search result pages for a keyword or a pasted search link into complete data-list rows:
// the page addresses, the item ids, the look-ups and the sales of every item. GUI-free: the
// window runs read_search on a worker thread and receives rows, the caption and progress through
// the callbacks.

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "market/failure.hpp"
#include "market/item_id.hpp"
#include "market/item_page.hpp"
#include "market/item_row.hpp"

namespace delist {

// Pages to read for the selection of the page-count list: item 0 ("读取2页") gives 2 ... item 4
// gives 6; no selection gives 0.
int page_count_from_selection(int index);
// An entry holding "/" anywhere is a search link; anything else is a keyword.
bool is_search_link(const Text& entry);

// Search origin ("http://" or "https://" + search host) + the popularity-sorted search path,
// ending in "q=".
Text search_base();
// The address of result page `page` (0-based) for a keyword: offsets 0, 40, 80, ...
Text keyword_page_address(const Text& keyword, int page);
// The address that the pager of a page links to next.
Text next_page_address(const Text& page);
// The caption a read sets from its first page.
Text search_caption_of(const Text& first_page, bool link_mode);

constexpr int kMaxIdsPerPage = 100;

// What collect_item_ids left out.
struct DroppedIds {
    int invalid = 0;       // texts that are not item ids
    int beyond_limit = 0;  // ids after the first kMaxIdsPerPage
};

// Fills target with the page's item ids ("nid" markers, else the summary/link fallback): each
// once, in page order, at most kMaxIdsPerPage.
DroppedIds collect_item_ids(const Text& page, TextList& target);
// Appends the page ids that are not collected yet.
void merge_ids(TextList& collected, const TextList& page_ids);

// One search page through the reading that gzip selects; empty when it could not be read or is
// no result page, with the page failure (the web outcome, the HTTP status, an empty page or no
// result page) in `failure` when given.
// Waits for the page's turn on its host first (web/courtesy.hpp), unless the read has stopped
// asking that host.
Text fetch_search_page(const Text& address, bool gzip, std::optional<Failure>* failure = nullptr);
// The same without waiting, for a caller that waited for the turn itself.
Text fetch_search_page_now(const Text& address, bool gzip,
                           std::optional<Failure>* failure = nullptr);

// Sellers' levels asked before, consulted before the gateway is asked; called from the read's
// threads at once.
class SellerLevelCache {
  public:
    virtual ~SellerLevelCache() = default;
    // A level still fresh enough to use.
    virtual std::optional<Text> level_of(const Text& nick) = 0;
    virtual void keep(const Text& nick, const Text& level) = 0;
};

struct SearchRequest {
    Text entry;          // keyword or search link, taken as it stands
    int page_count = 2;  // pages to read (0 reads the first page only)
    bool gzip = false;   // read pages compressed
    // Threads of the read; each host still gets no more than its limit (web/courtesy.hpp). More
    // threads than places per host keep the places busy while a retry waits.
    int max_in_flight = 12;
    const std::atomic<bool>* cancel = nullptr;   // when set, the read and its requests stop at once
    SellerLevelCache* level_cache = nullptr;     // none: every seller is asked
    SalesAddressCache* address_cache = nullptr;  // none: every item's page is read
};

struct SearchProgress {
    int pages_read = 0;
    int pages_total = 0;
    int rows_complete = 0;
    int rows_total = 0;
};

struct SearchCallbacks {
    std::function<void(const Text& caption)> caption;
    // Rows arrive in id order, each complete; row_no is left for the list to number.
    std::function<void(const ItemRow& row)> row;
    std::function<void(const SearchProgress& progress)> progress;
    // True while a request waits to be asked again, false when no request waits any more. May
    // run at the same time as the callbacks above.
    std::function<void(bool waiting)> retry_waiting;
};

struct SearchOutcome {
    int pages_answered = 0;  // pages whose reading came back with content
    int ids_collected = 0;
    int rows_added = 0;    // rows handed to the row callback
    int ids_left_out = 0;  // ids that got no row: failed calls and items left out
    int ids_dropped = 0;   // page texts that were not item ids, or beyond the limit of a page
    // By kind; within a kind in the order of the pages and rows they concern.
    std::vector<Failure> failures;
    std::map<Text, int> requests;  // by host ("name:port"), retries included
    int retries = 0;
    int cache_hits = 0;  // sellers whose level came from the level cache

    int failure_count(FailureKind kind) const;
};

// Blocks until the read has ended; the callbacks run on the reader's own threads, one at a time.
// Rows and their progress are handed out without any lock of the reader held, so a slow receiver
// holds up no look-up or sales request.
SearchOutcome read_search(const SearchRequest& request, const SearchCallbacks& callbacks);

}  // namespace delist
