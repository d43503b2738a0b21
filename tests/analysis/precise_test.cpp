/*
 * Tests the precise-analysis helpers: the item link check and id extraction, the danger threshold
 * from own sales and a percentage, and the icons mark_grid and clear_marks leave on a distribution
 * grid. It also tests the two text lines about the seller's own item. Each test runs a table of
 * inputs against expected outputs.
 */
#include "analysis/precise.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace delist {
namespace {

// Passes when "com" occurs in lower case anywhere in the text, so even "welcome" passes while an
// upper-case link fails.
TEST(IsItemLink, LowerCaseComAnywhere) {
    const std::pair<Text, bool> cases[] = {
        {"http://item.taobao.com/item.htm?id=123", true},
        {"HTTP://ITEM.TAOBAO.COM/ITEM.HTM?ID=123", false},
        {"welcome", true},
        {"http://item.taobao.cn/item.htm?id=1", false},
        {"", false},
    };
    for (const auto& [link, passes] : cases) EXPECT_EQ(is_item_link(link), passes) << link;
}

// Takes the text after the first "id=", even inside "sid=", up to the next '&' or the end. With no
// "id=" the result is empty.
TEST(ItemIdFromLink, FirstIdEqualsUpToTheNextAmpersand) {
    const std::pair<Text, Text> cases[] = {
        {"http://item.taobao.com/item.htm?sid=abc&id=123", "abc"},
        {"http://item.taobao.com/item.htm?id=123", "123"},
        {"http://item.taobao.com/item.htm?id=123&spm=x", "123"},
        {"http://item.taobao.com/item.htm?id=&spm=x", ""},
        {"http://item.taobao.com/item.htm", ""},
        {"", ""},
    };
    for (const auto& [link, id] : cases) EXPECT_EQ(item_id_from_link(link), id) << link;
}

// Own sales times (100 + percentage) / 100 in reals, truncated toward zero. For example, 7 × 1.2 =
// 8.4 gives 8, 3 × 1.33 = 3.99 gives 3, and -7 × 1.2 = -8.4 gives -8.
TEST(DangerThreshold, PercentageInRealsTruncated) {
    struct Case {
        std::int64_t own_sales;
        int percentage;
        std::int64_t threshold;
    };
    const Case cases[] = {
        {100, 20, 120},
        {7, 20, 8},
        {100, -50, 50},
        {100, 0, 100},
        {0, 20, 0},
        {3, 33, 3},
        {-7, 20, -8},
        {1, 150, 2},
        // Past 2^31 nothing wraps.
        {5000000000LL, 20, 6000000000LL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(danger_threshold(c.own_sales, c.percentage), c.threshold)
            << c.own_sales << " " << c.percentage;
    }
}

TEST(MarkGrid, IconByCellSales) {
    struct Case {
        std::int64_t own_sales;
        int percentage;
        Text cell;
        int icon;
    };
    // A cell above the threshold is red. Otherwise a cell below own sales is green, and anything
    // else is yellow. Cell text is read as a number: "120件" reads as 120 and "三钻" as 0. With -50
    // the threshold 50 lies below own sales, so 51 to 100 go straight to red.
    const Case cases[] = {
        {100, 20, "99", kIconGreenCheck},
        {100, 20, "100", kIconYellowWarning},
        {100, 20, "120", kIconYellowWarning},
        {100, 20, "121", kIconRedWarning},
        {7, 20, "8", kIconYellowWarning},
        {7, 20, "9", kIconRedWarning},
        {100, -50, "50", kIconGreenCheck},
        {100, -50, "51", kIconRedWarning},
        {100, -50, "100", kIconRedWarning},
        {100, -50, "101", kIconRedWarning},
        {0, 20, "0", kIconYellowWarning},
        {0, 20, "1", kIconRedWarning},
        {5, 20, "三钻", kIconGreenCheck},
        {100, 20, "120件", kIconYellowWarning},
        // 64-bit sales: 5000000000 once read as 705032704.
        {300, 20, "5000000000", kIconRedWarning},
        {5000000000LL, 20, "4999999999", kIconGreenCheck},
    };
    for (const Case& c : cases) {
        Grid grid;
        grid.set_cell_text(6, 3, c.cell);
        // The earlier icon is replaced.
        grid.set_cell_icon(6, 3, kIconDiamond);  // an earlier icon is replaced
        mark_grid(grid, c.own_sales, danger_threshold(c.own_sales, c.percentage));
        EXPECT_EQ(grid.cell(6, 3), (GridCell{c.cell, c.icon}))
            << c.own_sales << "/" << c.percentage << " cell " << c.cell;
    }
}

TEST(MarkGrid, OnlyFilledDateCellsOfTheHourRows) {
    Grid grid;
    grid.set_cell_text(0, 1, "500");
    grid.set_cell_text(23, 7, "1");
    grid.set_cell_text(0, 8, "500");
    grid.set_cell_text(24, 1, "500");
    grid.set_cell_icon(5, 5, kIconHeart);  // empty cell: its icon stays
    Grid expected = grid;
    expected.set_cell_icon(0, 1, kIconRedWarning);
    expected.set_cell_icon(23, 7, kIconGreenCheck);

    // Own sales 10 with threshold 12: 500 is red and 1 is green. The totals column 8, the totals
    // row 24 and the empty cell are left as they were.
    mark_grid(grid, 10, 12);
    EXPECT_EQ(grid, expected);

    // Sales that could not be read take the marks off and leave other icons.
    grid.set_cell_text(3, 2, "7");
    grid.set_cell_icon(3, 2, kIconBlueCrown);
    // Takes the check and warning icons off and leaves other icons, such as the crown on a cell
    // with text.
    clear_marks(grid);
    expected.set_cell_icon(0, 1, kIconNone);
    expected.set_cell_icon(23, 7, kIconNone);
    expected.set_cell_text(3, 2, "7");
    expected.set_cell_icon(3, 2, kIconBlueCrown);
    EXPECT_EQ(grid, expected);
}

// The name, sales and listing time are put into fixed text. An empty OwnItem leaves blanks where
// they would go.
TEST(PreciseLines, FirstLineGreetsWithSalesAndListingTime) {
    const OwnItem item{"小明", "2013-05-25 10:00:00", "2013-06-01 10:00:00", "35", {}};
    EXPECT_EQ(precise_first_line(item),
              "亲爱的 小明 您好! 您此款宝贝的销量为 35 件  您的宝贝是在 2013-05-25 10:00:00 "
              "上架的");
    EXPECT_EQ(precise_first_line(OwnItem{}),
              "亲爱的  您好! 您此款宝贝的销量为  件  您的宝贝是在  上架的");
}

TEST(PreciseLines, SecondLineTellsTheTimeLeft) {
    const DateTime now{2013, 6, 1, 10, 0, 0};
    const std::pair<Text, Text> cases[] = {
        {"2013-06-03 13:04:05", "2天3时4分5秒"},
        {"2013-06-01 10:00:59", "0天0时0分59秒"},
        // Past: the time since, one second short of the exact span.
        {"2013-05-30 06:55:55", "2天3时4分4秒"},
    };
    for (const auto& [delist_time, left] : cases) {
        OwnItem item;
        item.delist_time = delist_time;
        EXPECT_EQ(precise_second_line(item, now),
                  "您的宝贝的下架时间为: " + delist_time + "  离现在还剩:" + left);
    }
}

}  // namespace
}  // namespace delist
