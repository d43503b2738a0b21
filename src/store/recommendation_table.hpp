#pragma once
// The recommendation as a table, for the page's export and for delist-cli: each slot's fields
// without its reason in words.

#include <vector>

#include "analysis/recommend.hpp"
#include "store/table.hpp"

namespace delist {

// Rounded as the programs write it: scores and competition to 4 decimals, shares and factors to 2.
double rounded(double value, int decimals);

// rank, date, weekday, hour, score, traffic_share, weekday_factor, competition, stronger, weaker,
// unknown, strongest_nick, strongest_sales, relist_at.
const std::vector<std::string>& slot_columns();

// The best `top` slots of the ranking in rank order.
Table slots_table(const Recommendation& r, int top);
// The plan in the order the items were placed: "item" (the number the seller knows the item by,
// numbers[item - 1]) and "own_sales" before the slot's fields, which stay empty for an item
// without a slot.
Table plan_table(const Recommendation& r, const std::vector<int>& numbers);

}  // namespace delist
