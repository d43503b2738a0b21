/*
 * Tests the distribution grid in three parts: date keys and column titles, the mapping from hour
 * text to grid row, and three fills (sales, level, price). Each fill places every item row in the
 * cell for its delisting day and hour, counted from a fixed now. Two helpers keep the tests short:
 * item builds an ItemRow from text fields, and filled_date_cells lists the non-empty cells of the
 * hour rows. The fill tests check which row wins a cell, the totals row and column, and that a
 * fill gives the same result whatever the grid held before. They also check that repeated item_ids
 * count once, and how the caption is built from a link text or a search caption.
 */
#include "analysis/distribution.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace delist {
namespace {

// The now that every fill receives. Its day becomes date column 1, so the grid covers this day and
// the six after it. Its hour does not exclude earlier hours of the same day.
const DateTime kNow{2013, 6, 1, 10, 0, 0};

// Sets only the fields the analysis reads in these tests. item_id stays default-constructed; the
// test that needs ids sets it afterwards.
ItemRow item(const Text& delist_time, const Text& sales, const Text& level = {},
             const Text& nick = {}, const Text& price = {}) {
    ItemRow row;
    row.delist_time = delist_time;
    row.sales = sales;
    row.level = level;
    row.nick = nick;
    row.price = price;
    return row;
}

// Every filled cell of the date columns, hour rows only.
std::vector<std::pair<int, int>> filled_date_cells(const Grid& grid) {
    std::vector<std::pair<int, int>> filled;
    // Rows below Grid::kTotalsRow are the 24 hour rows, and columns 1 to 7 are the date columns.
    // This leaves out the label column 0, the totals column 8 and the totals row. Pairs come out
    // in row-major order.
    for (int row = 0; row < Grid::kTotalsRow; ++row) {
        for (int column = 1; column <= 7; ++column) {
            if (!grid.cell_text(row, column).empty()) filled.emplace_back(row, column);
        }
    }
    return filled;
}

// Month and day are joined by a dash without zero padding, and the year is dropped. Dates a year
// apart therefore share a key, which the year case in PlacesARowByDelistingDateAndHour relies on.
TEST(DateKey, MonthAndDayWithoutLeadingZeros) {
    EXPECT_EQ(date_key(DateTime{2013, 6, 1, 0, 0, 0}), "6-1");
    EXPECT_EQ(date_key(DateTime{2013, 12, 25, 23, 0, 0}), "12-25");
    EXPECT_EQ(date_key(DateTime{2014, 1, 9, 0, 0, 0}), "1-9");
}

// Column k (1 to 7) is titled with the date key of now plus k-1 days, so the titles roll over
// month ends, year ends and a leap day. Column 0 is left untitled, and column 8 always carries the
// totals title.
TEST(TitleDateColumns, SevenDaysFromToday) {
    struct Case {
        DateTime now;
        std::array<Text, 7> titles;
    };
    const Case cases[] = {
        {{2013, 6, 1, 10, 0, 0}, {"6-1", "6-2", "6-3", "6-4", "6-5", "6-6", "6-7"}},
        {{2013, 12, 29, 23, 59, 59}, {"12-29", "12-30", "12-31", "1-1", "1-2", "1-3", "1-4"}},
        {{2012, 2, 27, 0, 0, 0}, {"2-27", "2-28", "2-29", "3-1", "3-2", "3-3", "3-4"}},
    };
    for (const Case& c : cases) {
        Grid grid;
        title_date_columns(grid, c.now);
        for (int column = 1; column <= 7; ++column) {
            EXPECT_EQ(grid.column_title(column), c.titles[column - 1]) << column;
        }
        EXPECT_EQ(grid.column_title(0), "");
        EXPECT_EQ(grid.column_title(8), "总计");
    }
}

// Only the seven date columns are searched. A key that matches no date title, including the titles
// of columns 0 and 8, gives 100.
TEST(FindDateColumn, OnlyDateColumnsMatch) {
    Grid grid;
    title_date_columns(grid, kNow);
    EXPECT_EQ(find_date_column(grid, "6-1"), 1);
    EXPECT_EQ(find_date_column(grid, "6-7"), 7);
    // 100 lies outside the grid's columns 0 to 8, so a caller can tell "no column" from any real
    // column.
    EXPECT_EQ(find_date_column(grid, "6-8"), 100);
    EXPECT_EQ(find_date_column(grid, "06-1"), 100);
    EXPECT_EQ(find_date_column(grid, ""), 100);      // column 0's title
    EXPECT_EQ(find_date_column(grid, "总计"), 100);  // column 8's title
    EXPECT_EQ(find_date_column(Grid(), "3"), 3);
}

// One or two digits from 1 to 24, with an optional leading zero, map to rows 0 to 23. "0" and "00"
// share row 23 with "24", so midnight sits at the bottom. Any other text gives 100: signs, spaces,
// three digits or values over 24. Example: "09" gives row 8.
TEST(HourRowIndex, HourTextsToRows) {
    const std::pair<Text, int> cases[] = {
        {"1", 0},    {"01", 0},   {"9", 8},    {"09", 8},   {"10", 9},  {"23", 22},
        {"24", 23},  {"0", 23},   {"00", 23},  {"25", 100}, {"", 100},  {"001", 100},
        {"-1", 100}, {"+1", 100}, {" 1", 100}, {"1 ", 100}, {"a", 100}, {"99", 100},
    };
    for (const auto& [hour, row] : cases) EXPECT_EQ(hour_row_index(hour), row) << hour;
}

TEST(FillGridBySales, PlacesARowByDelistingDateAndHour) {
    struct Case {
        DateTime now;
        Text delist_time;
        std::optional<std::pair<int, int>> cell;  // (row, column), none when skipped
    };
    // The row is hour_row_index of the delisting hour and the column is the position of the
    // delisting date key. For example, 00:30 has hour 0, which gives row 23. A date before now's
    // day, or seven or more days later, finds no column, so the row is dropped.
    const Case cases[] = {
        {kNow, "2013-06-01 00:30:00", std::pair{23, 1}},
        {kNow, "2013-06-01 23:59:00", std::pair{22, 1}},
        {kNow, "2013-06-01 08:15:00", std::pair{7, 1}},  // already past today
        {kNow, "2013-06-01 10:00:00", std::pair{9, 1}},
        {kNow, "2013-06-07 01:00:00", std::pair{0, 7}},
        {kNow, "2013-06-07 00:00:00", std::pair{23, 7}},
        {kNow, "2013-06-08 10:00:00", std::nullopt},  // seven days ahead
        {kNow, "2013-05-31 23:00:00", std::nullopt},
        {kNow, "2012-06-03 12:00:00", std::pair{11, 3}},  // the year takes no part
        {{2013, 12, 30, 9, 0, 0}, "2014-01-02 05:10:00", std::pair{4, 4}},
        // An unreadable time is the null time, 1 January: never placed there.
        {{2013, 12, 30, 9, 0, 0}, "not a time", std::nullopt},
        {{2013, 12, 30, 9, 0, 0}, "", std::nullopt},
    };
    // A fresh grid for each case, so a single row's placement is judged alone.
    for (const Case& c : cases) {
        Grid grid;
        fill_grid_by_sales({item(c.delist_time, "5")}, grid, c.now);
        const auto filled = filled_date_cells(grid);
        if (c.cell) {
            ASSERT_EQ(filled.size(), 1u) << c.delist_time;
            EXPECT_EQ(filled[0], *c.cell) << c.delist_time;
            EXPECT_EQ(grid.cell_text(c.cell->first, c.cell->second), "5");
        } else {
            EXPECT_TRUE(filled.empty()) << c.delist_time;
        }
    }
}

TEST(FillGridBySales, HighestSalesKeepsTheCellAndTiesKeepTheEarlierRow) {
    struct Case {
        Text first, second, shown;
    };
    // Both rows land in one cell, and the one with the greater sales number wins. Sales are
    // compared by number, not by text: "7件" reads as 7 and ties with "7", and unreadable "abc"
    // ties with "0". On a tie the earlier row stays. The cell shows the winner's original text.
    const Case cases[] = {
        {"35", "120", "120"}, {"120", "35", "120"}, {"7件", "7", "7件"},
        {"7", "7件", "7"},    {"abc", "0", "abc"},  {"abc", "1", "1"},
    };
    for (const Case& c : cases) {
        Grid grid;
        const ItemRows rows = {item("2013-06-02 14:00:00", c.first),
                               item("2013-06-02 14:59:59", c.second)};
        fill_grid_by_sales(rows, grid, kNow);
        // Hour 14 gives row 13, and the day after now is column 2.
        EXPECT_EQ(grid.cell_text(13, 2), c.shown) << c.first << " then " << c.second;
    }
}

// Row 24 sums each date column's shown cells, and column 8 sums each hour row across the days.
TEST(FillGridBySales, WritesTheTotals) {
    Grid grid;
    const ItemRows rows = {
        item("2013-06-01 01:00:00", "10"), item("2013-06-01 02:00:00", "20"),
        item("2013-06-03 01:00:00", "5"),  item("2013-06-03 01:30:00", "3"),
        item("2013-06-07 00:10:00", "7"),
    };
    fill_grid_by_sales(rows, grid, kNow);
    // Column 3's two rows share row 0, so 5 beats 3 and only 5 is summed. That gives 5, not 8.
    const Text day_totals[7] = {"30", "0", "5", "0", "0", "0", "7"};
    for (int column = 1; column <= 7; ++column) {
        EXPECT_EQ(grid.cell_text(24, column), day_totals[column - 1]) << column;
    }
    // Row 0 holds 10 on the first day and 5 on the third day, so it totals 15. The 00:10 row goes
    // to row 23, column 7.
    EXPECT_EQ(grid.cell_text(0, 8), "15");
    EXPECT_EQ(grid.cell_text(1, 8), "20");
    EXPECT_EQ(grid.cell_text(23, 8), "7");
    EXPECT_EQ(grid.cell_text(12, 8), "0");
    // The corner where the totals row meets the totals column is left as an empty GridCell.
    EXPECT_EQ(grid.cell(24, 8), GridCell{});
    EXPECT_EQ(grid.cell_text(24, 0), "总计");
}

// With no rows at all, the fill still titles the columns and writes "0" into every total.
TEST(FillGridBySales, EmptyDataListTitlesAndWritesZeroTotals) {
    Grid grid;
    fill_grid_by_sales({}, grid, kNow);
    EXPECT_EQ(grid.column_title(1), "6-1");
    for (int column = 1; column <= 7; ++column) EXPECT_EQ(grid.cell_text(24, column), "0");
    for (int row = 0; row < 24; ++row) EXPECT_EQ(grid.cell_text(row, 8), "0");
    EXPECT_EQ(grid.cell_text(24, 8), "");
    EXPECT_TRUE(filled_date_cells(grid).empty());
}

// Rows 2 and 3 of column 2 each hold 2000000000, and so do row 3's two cells. Each total is
// 4000000000, which is beyond a 32-bit int.
TEST(FillGridBySales, TotalsOfLargeSalesDoNotWrap) {
    Grid grid;
    const ItemRows rows = {item("2013-06-02 03:00:00", "2000000000"),
                           item("2013-06-02 04:00:00", "2000000000"),
                           item("2013-06-03 04:00:00", "2000000000")};
    fill_grid_by_sales(rows, grid, kNow);
    EXPECT_EQ(grid.cell_text(24, 2), "4000000000");
    EXPECT_EQ(grid.cell_text(3, 8), "4000000000");
}

// Filling an already filled grid gives an identical grid, so nothing accumulates across calls.
TEST(FillGridBySales, RunTwiceGivesTheSameGrid) {
    const ItemRows rows = {item("2013-06-01 01:00:00", "10"), item("2013-06-01 01:20:00", "40"),
                           item("2013-06-04 18:00:00", "9"), item("2013-06-06 23:00:00", "1")};
    Grid once;
    fill_grid_by_sales(rows, once, kNow);
    Grid twice = once;
    fill_grid_by_sales(rows, twice, kNow);
    EXPECT_EQ(twice, once);
    // 01:00 and 01:20 share row 0 of column 1, and 40 beats 10, so only 40 is summed.
    EXPECT_EQ(once.cell_text(24, 1), "40");
}

// A nick containing 旗舰店 decides the icon whatever the level, even for 无等级. For other nicks the
// level text picks the icon as the cases list. A level with no tier, or an empty one, gives
// kIconNone.
TEST(LevelIcon, NickAndLevelToIcon) {
    struct Case {
        Text nick, level;
        int icon;
    };
    const Case cases[] = {
        {"某某旗舰店", "三钻", kIconTmall}, {"某某旗舰店", "无等级", kIconTmall},
        {"小店", "三钻", kIconDiamond},     {"小店", "五金冠", kIconGoldCrown},
        {"小店", "二皇冠", kIconBlueCrown}, {"小店", "一心", kIconHeart},
        {"小店", "五心", kIconHeart},       {"小店", "一皇冠", kIconBlueCrown},
        {"小店", "无等级", kIconNone},      {"", "", kIconNone},
    };
    for (const Case& c : cases) EXPECT_EQ(level_icon(c.nick, c.level), c.icon) << c.level;
}

// The winner of each cell is chosen by sales as in the sales view. Its level text and level_icon
// are then written into the cell. Hours 1 to 5 give rows 0 to 4 of column 1.
TEST(FillGridByLevel, ShowsTheWinnersLevelWithItsIcon) {
    Grid grid;
    const ItemRows rows = {
        item("2013-06-01 01:00:00", "10", "三钻", "某某旗舰店"),
        item("2013-06-01 02:00:00", "10", "三钻", "小店"),
        item("2013-06-01 03:00:00", "10", "五金冠", "小店"),
        item("2013-06-01 04:00:00", "10", "二皇冠", "小店"),
        item("2013-06-01 05:00:00", "10", "无等级", "小店"),
    };
    // Each row sits alone in its cell, so every row is shown.
    fill_grid_by_level(rows, grid, kNow);
    const GridCell expected[] = {{"三钻", kIconTmall},
                                 {"三钻", kIconDiamond},
                                 {"五金冠", kIconGoldCrown},
                                 {"二皇冠", kIconBlueCrown},
                                 {"无等级", kIconNone}};
    for (int row = 0; row < 5; ++row) EXPECT_EQ(grid.cell(row, 1), expected[row]) << row;
    EXPECT_EQ(grid.cell_text(24, 1), "");  // no totals in this view
}

TEST(FillGridByLevel, LaterWinnerOfACell) {
    struct Case {
        ItemRow first, second;
        GridCell shown;
    };
    // Every case uses 09:00 and 09:30 of the day after now, which is row 8, column 2.
    const Case cases[] = {
        // The higher sales take the cell; a level without icon keeps the earlier icon.
        {item("2013-06-02 09:00:00", "10", "三钻", "甲"),
         item("2013-06-02 09:30:00", "20", "无等级", "乙"),
         {"无等级", kIconDiamond}},
        {item("2013-06-02 09:00:00", "20", "三钻", "甲"),
         item("2013-06-02 09:30:00", "10", "五金冠", "乙"),
         {"三钻", kIconDiamond}},
        {item("2013-06-02 09:00:00", "10", "一心", "甲"),
         item("2013-06-02 09:30:00", "10", "五金冠", "乙"),
         {"一心", kIconHeart}},
        {item("2013-06-02 09:00:00", "10", "三钻", "甲旗舰店"),
         item("2013-06-02 09:30:00", "11", "一心", "乙"),
         {"一心", kIconHeart}},
    };
    for (const Case& c : cases) {
        Grid grid;
        fill_grid_by_level({c.first, c.second}, grid, kNow);
        // The second case loses on sales. In the third, a tie keeps the earlier row. In the
        // fourth, a winner with an icon of its own replaces the loser's nick-based icon.
        EXPECT_EQ(grid.cell(8, 2), c.shown) << c.first.level << " then " << c.second.level;
    }
}

// The cell's winner is chosen by sales; the view shows its price text with no icon, and writes no
// totals.
TEST(FillGridByPrice, ShowsTheTopSellersPriceWithoutIcons) {
    Grid grid;
    const ItemRows rows = {
        item("2013-06-05 20:00:00", "10", "三钻", "甲旗舰店", "99.00"),
        item("2013-06-05 20:10:00", "30", "五金冠", "乙", "12.50"),
        item("2013-06-05 20:20:00", "20", "一心", "丙", "1.00"),
        item("2013-06-06 21:00:00", "0", "", "", "8.8"),
    };
    fill_grid_by_price(rows, grid, kNow);
    // Three rows share row 19 of column 5, and the one with 30 sales wins with price 12.50.
    EXPECT_EQ(grid.cell(19, 5), (GridCell{"12.50", kIconNone}));
    // A row with "0" sales still fills a cell that nothing else competes for.
    EXPECT_EQ(grid.cell(20, 6), (GridCell{"8.8", kIconNone}));
    EXPECT_EQ(filled_date_cells(grid).size(), 2u);
    EXPECT_EQ(grid.cell_text(24, 5), "");
}

// In row 0 of column 1, the 01:40 row (sales 40) beats the 01:00 row (sales 10). Each view
// therefore shows the 01:40 row's data, including the nick icon that its 旗舰店 nick gives.
TEST(FillGrid, EveryViewStartsFromTheEmptyGrid) {
    const ItemRows rows = {
        item("2013-06-01 01:00:00", "10", "三钻", "小店", "947.81"),
        item("2013-06-01 01:40:00", "40", "一心", "旗舰店", "6.00"),
        item("2013-06-03 12:00:00", "618", "五金冠", "乙", "12.50"),
    };
    Grid sales_alone;
    fill_grid_by_sales(rows, sales_alone, kNow);
    Grid level_alone;
    fill_grid_by_level(rows, level_alone, kNow);
    Grid price_alone;
    fill_grid_by_price(rows, price_alone, kNow);
    EXPECT_EQ(sales_alone.cell(11, 3), (GridCell{"618", kIconNone}));
    // The icon comes from the winner's nick, not from its 一心 level.
    EXPECT_EQ(level_alone.cell(0, 1), (GridCell{"一心", kIconTmall}));
    EXPECT_EQ(price_alone.cell(0, 1), (GridCell{"6.00", kIconNone}));

    // Whatever came before on the grid (another view, a danger mark, an older read's item),
    // each fill shows exactly what it shows on an empty grid.
    Grid grid;
    grid.set_cell_text(5, 5, "99999");
    grid.set_cell_icon(5, 5, kIconRedWarning);
    // Pairs each fill with the grid it produced on its own. Steps run on one shared grid, so each
    // step also starts from the previous view plus the manual mark at (5, 5).
    const struct {
        void (*fill)(const ItemRows&, Grid&, const DateTime&);
        const Grid& alone;
    } sequence[] = {{fill_grid_by_sales, sales_alone}, {fill_grid_by_price, price_alone},
                    {fill_grid_by_sales, sales_alone}, {fill_grid_by_level, level_alone},
                    {fill_grid_by_sales, sales_alone}, {fill_grid_by_level, level_alone},
                    {fill_grid_by_price, price_alone}};
    for (std::size_t step = 0; step < std::size(sequence); ++step) {
        sequence[step].fill(rows, grid, kNow);
        EXPECT_EQ(grid, sequence[step].alone) << "step " << step;
    }
}

// Rows sharing an item_id are counted once, using the last of them. Rows without an id are left as
// they are.
TEST(FillGrid, AnItemInSeveralRowsCountsOnceByItsLastRow) {
    ItemRow first = item("2013-06-01 01:00:00", "10", "三钻", "小店", "5.00");
    first.item_id = "7001";
    ItemRow other = item("2013-06-01 01:30:00", "25", "一钻", "丙", "8.00");
    other.item_id = "7002";
    // Read again later: the item sells more and has moved to another hour.
    ItemRow again = first;
    again.delist_time = "2013-06-02 20:00:00";
    again.sales = "30";
    ItemRow without_id = item("2013-06-02 20:10:00", "2");

    const ItemRows once = {again, other, without_id};
    // In doubled, first and again share id 7001 and other appears twice. The grids must equal
    // those built from once, where each item appears once in its latest form.
    const ItemRows doubled = {first, other, without_id, again, other};
    using Fill = void (*)(const ItemRows&, Grid&, const DateTime&);
    for (const Fill fill :
         {Fill{fill_grid_by_sales}, Fill{fill_grid_by_level}, Fill{fill_grid_by_price}}) {
        Grid expected;
        fill(once, expected, kNow);
        Grid grid;
        fill(doubled, grid, kNow);
        EXPECT_EQ(grid, expected);
    }
    Grid grid;
    fill_grid_by_sales(doubled, grid, kNow);
    // other's 25 wins row 0 of column 1. again at 20:00 of the next day goes to row 19, column 2,
    // where its 30 beats without_id's 2.
    EXPECT_EQ(grid.cell_text(0, 1), "25");
    EXPECT_EQ(grid.cell_text(19, 2), "30");
    EXPECT_EQ(grid.cell_text(24, 1), "25");
}

// Link text without a slash is used as the keyword, and the search caption is ignored. Both
// link-like texts in the cases fall back to the search caption as given. An empty link text gives
// an empty keyword whatever the search caption holds.
TEST(DistributionCaption, KeywordOrSearchCaption) {
    struct Case {
        Text link_text, search_caption, caption;
    };
    const Case cases[] = {
        {"连衣裙 夏", "搜索关键词为: 别的", "此表为 连衣裙 夏 的人气搜索 下架时间分布图"},
        {"http://s.taobao.com/search?q=x", "连衣裙", "此表为 连衣裙 的人气搜索 下架时间分布图"},
        {"a/b", "", "此表为  的人气搜索 下架时间分布图"},
        {"", "连衣裙", "此表为  的人气搜索 下架时间分布图"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(distribution_caption(c.link_text, c.search_caption), c.caption) << c.link_text;
    }
}

}  // namespace
}  // namespace delist
