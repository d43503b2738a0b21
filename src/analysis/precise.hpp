#pragma once
// The precise analysis of the user's own item: its details, the two result lines and the danger
// marks on a grid.

#include <cstdint>

#include "analysis/grid.hpp"
#include "text/time.hpp"

namespace delist {

struct OwnItem {
    Text nick;
    Text list_time;
    Text delist_time;
    Text sales;
    Text lookup_failure;  // why the look-up gave nothing; empty when it worked
    Text sales_failure;   // why no sales were read; empty when they were
};

// The link box passes the check when it holds "com" anywhere (case-sensitive).
bool is_item_link(const Text& link);
// The text between the first "id=" of link + "&" and the next "&".
Text item_id_from_link(const Text& link);
// Looks the item up on the Open Platform and reads its sales from its page (blocking); an id
// that is not an item id is not asked about.
OwnItem lookup_own_item(const Text& item_id, bool gzip);

// What went wrong with the own item's look-up and sales, for a line beside the results:
// "宝贝查询失败: 开放平台错误 15: ...; 销量未能读取: 宝贝页面: HTTP 404"; empty when nothing did.
Text precise_failure_text(const OwnItem& item);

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
