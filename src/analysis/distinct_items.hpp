#pragma once
// Reads accumulate in the data list, so one item may stand in several rows (a keyword read twice,
// a saved read loaded on top). Every analysis counts an item once, by its row read last: the one
// furthest down the list.

#include "market/item_row.hpp"

namespace delist {

// The rows with every earlier row of the same item_id left out, in list order. Rows without an
// item id are all kept: nothing says two of them are one item.
ItemRows distinct_items(const ItemRows& rows);

}  // namespace delist
