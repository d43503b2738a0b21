#pragma once
// What a watch's run tells: against the watch's previous read, the items new, gone and moved, and
// the alerts: a competitor at least as strong as an own item now delists within an hour of that
// item's slot and did not before, or an own item's recommended slot has changed. As JSON, as a
// short text and (digest_page.hpp) as a page.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/recommend.hpp"
#include "store/read_compare.hpp"
#include "store/read_document.hpp"
#include "store/watches.hpp"

namespace delist {

struct WatchAlert {
    Text item_id;      // the competitor; for a recommended slot, the own item (may be empty)
    int own_item = 0;  // the own item it concerns, numbered from 1 as the watch lists them
    int weekday = 0;   // the competitor's slot, or the new recommended one; 0 = Sunday
    int hour = 0;
    Text nick;
    std::optional<std::int64_t> sales;
    Text text;
};

struct WatchDigest {
    WatchId id = 0;
    Text entry;
    ReadId read_id = 0;           // 0: the read failed
    ReadId previous_read_id = 0;  // 0: the watch's first read
    int rows = 0;
    int failures = 0;     // of the read: failed pages and items
    std::string problem;  // UTF-8: why the read failed or is incomplete
    ReadComparison comparison;
    std::vector<WatchAlert> alerts;
    // The read's rows and the own items, for the page's heat map.
    ItemRows read_rows;
    std::vector<OwnItemSales> own;
};

// The alerts between two reads of a watch for its own items (numbered by OwnItemSales::number).
// Own items are not competitors; a competitor whose sales are unknown is not known to be as
// strong.
std::vector<WatchAlert> watch_alerts(const ItemRows& earlier, const ItemRows& later,
                                     const std::vector<OwnItemSales>& own, const DateTime& now);

// {"id", "keyword", "read_id", "previous_read_id", "new", "gone", "moved", "alerts": [{"item_id",
// "own_item", "weekday", "hour", "nick", "sales", "text"}]}; ids 0 are null.
Json watch_digest_json(const WatchDigest& digest);
// {"time_zone": "+08:00", "watches": [...]}
Json digest_json(const std::vector<WatchDigest>& digests);
// A few lines a watch (UTF-8).
std::string digest_text(const std::vector<WatchDigest>& digests);
// The same lines for one watch's entry as watch_digest_json wrote it (what the store keeps).
std::string digest_text(const Json& watch_json);

}  // namespace delist
