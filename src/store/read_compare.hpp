#pragma once
// Two reads of one entry side by side: the items that are new, the items that are gone and the
// items that moved to another delisting slot (weekday and hour), with their sales change.

#include <cstdint>
#include <vector>

#include "market/item_row.hpp"
#include "store/read_document.hpp"
#include "store/table.hpp"

namespace delist {

struct MovedItem {
    ItemRow before;
    ItemRow after;
    std::int64_t sales_change = 0;  // after's sales minus before's
};

struct ReadComparison {
    std::vector<MovedItem> moved;
    ItemRows added;  // in the later read only
    ItemRows gone;   // in the earlier read only
};

// Items are matched by item id; a repeated id counts once, as its first row. Moved means another
// weekday or another hour of the delisting time; a time that does not parse is its own slot.
// Lists follow the order of the rows they come from.
ReadComparison compare_reads(const ItemRows& earlier, const ItemRows& later);

// One line per item: the change ("moved", "new", "gone"), the item, its delisting time and sales
// before and after, and the sales change of a moved item.
Table comparison_table(const ReadComparison& comparison);

// {"moved": [...], "new": [...], "gone": [...]}, each entry naming its item_id: `history diff`
// and the watches' digest write them so.
Json comparison_json(const ReadComparison& comparison);

}  // namespace delist
