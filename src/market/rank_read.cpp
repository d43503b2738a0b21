/*
 * Reads a keyword's result pages in turn and records where each item first appears on them. Each
 * page goes through the polite single-page fetch. Failed pages and dropped ids become failures,
 * and the other pages still count. A ledger installed for this read alone counts its requests.
 */
#include "market/rank_read.hpp"

#include <set>

#include "market/search_reader.hpp"
#include "web/courtesy.hpp"
#include "web/request_abort.hpp"

namespace delist {

std::optional<RankPlace> RankRead::place_of(const Text& item_id) const {
    for (const RankPlace& place : places)
        if (place.item_id == item_id) return place;
    return std::nullopt;
}

RankRead read_ranks(const Text& keyword, int pages, bool gzip, const std::atomic<bool>* cancel) {
    RankRead read;
    read.keyword = keyword;
    read.pages = pages;
    // Both scopes last for the whole read, so every fetch below sees the cancel flag and is
    // counted in this ledger.
    const RequestCancelScope scope(cancel);
    RequestLedger ledger;
    const RequestLedgerScope ledger_scope(&ledger);
    std::set<Text> seen;
    // Cancelling only stops further pages from being asked for; the places already found are kept.
    for (int k = 0; k < pages && (cancel == nullptr || !cancel->load()); ++k) {
        const Text address = keyword_page_address(keyword, k);
        std::optional<Failure> failure;
        const Text page = fetch_search_page(address, gzip, &failure);
        if (failure) {
            read.failures.push_back(*failure);
            continue;
        }
        ++read.pages_read;
        TextList ids;
        const DroppedIds dropped = collect_item_ids(page, ids);
        if (dropped.invalid > 0 || dropped.beyond_limit > 0) {
            Failure odd;
            odd.kind = FailureKind::ids;
            odd.what = address;
            odd.cause =
                dropped.invalid > 0 ? FailureCause::invalid_ids : FailureCause::too_many_ids;
            odd.count = dropped.invalid > 0 ? dropped.invalid : dropped.beyond_limit;
            read.failures.push_back(odd);
        }
        // A page longer than the marketplace's shows its extra items behind the next page's
        // first ranks; only the first place of an item counts.
        int position = 0;
        for (const Text& id : ids) {
            // The position counts every id on the page, repeats included, so an item keeps the
            // slot it is shown in: page 3 (k = 2), position 5 gives rank 2 * 40 + 5 = 85.
            ++position;
            if (!seen.insert(id).second) continue;
            read.places.push_back({id, k * kRankPageSize + position, k + 1, position});
        }
    }
    // Answered pages that showed no item at all are reported once, against the first page's
    // address; when no page answered, the page failures already tell it.
    if (read.pages_read > 0 && read.places.empty()) {
        Failure none;
        none.kind = FailureKind::ids;
        none.what = keyword_page_address(keyword, 0);
        none.cause = FailureCause::no_items;
        read.failures.push_back(none);
    }
    read.requests = ledger.requests();
    return read;
}

}  // namespace delist
