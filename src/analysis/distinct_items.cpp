#include "analysis/distinct_items.hpp"

#include <algorithm>
#include <unordered_set>

namespace delist {

ItemRows distinct_items(const ItemRows& rows) {
    ItemRows kept;
    kept.reserve(rows.size());
    std::unordered_set<Text> seen;
    // From the bottom up, so the row read last is the one an id keeps.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        if (row->item_id.empty() || seen.insert(row->item_id).second) kept.push_back(*row);
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

}  // namespace delist
