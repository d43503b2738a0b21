#pragma once
// The precise analysis of the user's own item: its details, the two result lines and the danger
// marks on a grid.

#include <cstdint>

#include "analysis/grid.hpp"
#include "market/own_item.hpp"
#include "text/time.hpp"

namespace delist {

// The link box passes the check when it holds "com" anywhere (case-sensitive).
bool is_item_link(const Text& link);
// The text between the first "id=" of link + "&" and the next "&".
Text item_id_from_link(const Text& link);

Text precise_first_line(const OwnItem& item);
Text precise_second_line(const OwnItem& item);
Text precise_second_line(const OwnItem& item, const DateTime& now);

// own_sales + own_sales * percentage / 100 in reals, truncated and held at the int64 range.
std::int64_t danger_threshold(std::int64_t own_sales, int percentage);
// Marks every filled date cell of rows 0..23: green below, yellow up to the threshold, red above.
void mark_grid(Grid& grid, std::int64_t own_sales, std::int64_t threshold);
// Takes the marks (not the level icons) off rows 0..23, for own sales that could not be read.
void clear_marks(Grid& grid);

}  // namespace delist
