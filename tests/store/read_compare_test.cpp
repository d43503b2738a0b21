/*
 * Tests compare_reads, which matches two lists of item rows by id and sorts them into added, gone
 * and moved, and comparison_table, which lays that result out as table rows. An item counts as
 * moved only when its delisting falls on another weekday or another hour of the week. A change of
 * minutes or of whole weeks does not count, and differing unparseable times count as a move.
 */
#include "store/read_compare.hpp"

#include <gtest/gtest.h>

namespace delist {
namespace {

// Only id, delisting time and sales vary; the title is derived from the id.
ItemRow item(const Text& id, const Text& delist_time, const Text& sales) {
    ItemRow row;
    row.item_id = id;
    row.title = "宝贝" + id;
    row.delist_time = delist_time;
    row.sales = sales;
    return row;
}

std::vector<Text> ids(const ItemRows& rows) {
    std::vector<Text> out;
    for (const ItemRow& row : rows) out.push_back(row.item_id);
    return out;
}

TEST(ReadCompare, FindsNewGoneAndMovedItemsWithTheirSalesChange) {
    // 2026-12-07 is a Monday.
    const ItemRows earlier = {
        item("same", "2026-12-07 10:15:00", "100"),
        item("next_week", "2026-12-07 10:00:00", "50"),  // a week on: the same slot
        item("other_day", "2026-12-07 21:00:00", "300"),
        item("other_hour", "2026-12-08 09:59:59", "40"),
        item("gone", "2026-12-09 12:00:00", "7"),
        item("bad_time", "soon", "1"),
    };
    const ItemRows later = {
        item("new", "2026-12-14 08:00:00", "9"),
        item("other_hour", "2026-12-15 10:00:00", "25"),
        item("same", "2026-12-07 10:59:00", "180"),
        item("next_week", "2026-12-14 10:30:00", "80"),
        item("other_day", "2026-12-07 21:00:00", "1"),  // a repeated id counts as its last row
        item("other_day", "2026-12-15 21:00:00", "420"),
        item("bad_time", "later", "1"),
    };
    const ReadComparison diff = compare_reads(earlier, later);

    EXPECT_EQ(ids(diff.added), std::vector<Text>{"new"});
    EXPECT_EQ(ids(diff.gone), std::vector<Text>{"gone"});
    // other_hour moves from Tuesday 09:59:59 to Tuesday 10:00, other_day moves from Monday to
    // Tuesday at 21:00, and bad_time moves because its texts differ. same and next_week keep their
    // weekday and hour. The moved items follow the order in which their ids appear in later.
    ASSERT_EQ(diff.moved.size(), 3u);
    EXPECT_EQ(diff.moved[0].after.item_id, "other_hour");
    EXPECT_EQ(diff.moved[0].before.delist_time, "2026-12-08 09:59:59");
    EXPECT_EQ(diff.moved[0].after.delist_time, "2026-12-15 10:00:00");
    // The change is later sales minus earlier sales: 25 - 40 = -15. For other_day it is 420 - 300
    // = 120, taken from its last row in later.
    EXPECT_EQ(diff.moved[0].sales_change, -15);
    EXPECT_EQ(diff.moved[1].after.item_id, "other_day");
    EXPECT_EQ(diff.moved[1].sales_change, 120);
    EXPECT_EQ(diff.moved[2].after.item_id, "bad_time");

    // As a table: moved first, then new, then gone; what a side lacks stays empty.
    const Table table = comparison_table(diff);
    ASSERT_EQ(table.rows.size(), 5u);
    const std::vector<std::vector<std::string>> expected = {
        {"moved", "other_hour", "2026-12-08 09:59:59", "2026-12-15 10:00:00", "40", "25", "-15"},
        {"moved", "other_day", "2026-12-07 21:00:00", "2026-12-15 21:00:00", "300", "420", "120"},
        {"moved", "bad_time", "soon", "later", "1", "1", "0"},
        {"new", "new", "", "2026-12-14 08:00:00", "", "9", ""},
        {"gone", "gone", "2026-12-09 12:00:00", "", "7", "", ""},
    };
    for (std::size_t r = 0; r < expected.size(); ++r) {
        const auto& row = table.rows[r];
        // Each table row has eight cells; the third is not checked here.
        ASSERT_EQ(row.size(), 8u);
        const std::vector<std::string> got = {row[0].text, row[1].text, row[3].text, row[4].text,
                                              row[5].text, row[6].text, row[7].text};
        EXPECT_EQ(got, expected[r]) << "row " << r;
        // The earlier-sales cell is flagged as a number exactly when it holds text, so a new
        // item's empty cell is not flagged.
        EXPECT_EQ(row[5].number, !row[5].text.empty());
    }
}

TEST(ReadCompare, EmptyAndIdenticalReads) {
    const ItemRows rows = {item("a", "2026-12-07 10:00:00", "5"), item("b", "x", "6")};
    // The same unparseable time "x" on both sides is not a move.
    EXPECT_TRUE(compare_reads(rows, rows).moved.empty());
    EXPECT_TRUE(compare_reads(rows, rows).added.empty());
    // Against an empty side every row is added or gone, in input order.
    EXPECT_EQ(ids(compare_reads({}, rows).added), (std::vector<Text>{"a", "b"}));
    EXPECT_EQ(ids(compare_reads(rows, {}).gone), (std::vector<Text>{"a", "b"}));
}

}  // namespace
}  // namespace delist
