/*
 * Compares two reads of one entry by item id. Each read is first reduced to one row per id and
 * indexed by id. The later read is then walked to find items that are new or whose delisting slot
 * changed, and the earlier read is walked to find items that are gone. A slot is the weekday and
 * hour of the delisting time, worked out from the parsed date with a civil-day count. The lists
 * are then laid out as a table or as JSON, moved items first, then new, then gone.
 */
#include "store/read_compare.hpp"

#include <unordered_map>
#include <unordered_set>

#include "analysis/distinct_items.hpp"
#include "text/encoding.hpp"
#include "text/time.hpp"

namespace delist {

namespace {

// The part of a delisting time that is compared: two times with the same weekday and hour are
// equal here even on different dates or minutes. Every time that does not parse maps to Slot{},
// with both fields -1.
struct Slot {
    int weekday = -1;  // 0 Sunday .. 6 Saturday; -1 for a time that does not parse
    int hour = -1;
    friend bool operator==(const Slot&, const Slot&) = default;
};

// Days since 1970-01-01 of a proleptic Gregorian date.
long days_from_civil(int y, int m, int d) {
    // Counting the year from March puts the leap day last, so January and February belong to the
    // year before. For 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and
    // 4*146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153L * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

Slot slot_of(const Text& delist_time) {
    const DateTime t = parse_time(delist_time);
    // A time that does not parse comes back as the default DateTime.
    if (t == DateTime{}) return {};
    // 1970-01-01 was a Thursday.
    const long days = days_from_civil(t.year, t.month, t.day);
    // days % 7 is negative before 1970, so adding 11 (Thursday's 4 plus 7) keeps it positive
    // before the last % 7: day 0 gives 4, Thursday, and day -1 gives 10 % 7 = 3, Wednesday.
    return {static_cast<int>(((days % 7) + 11) % 7), t.hour};
}

// The row of every id (rows come through distinct_items, one per id).
std::unordered_map<Text, const ItemRow*> by_id(const ItemRows& rows) {
    std::unordered_map<Text, const ItemRow*> index;
    // emplace keeps the first row of an id. The pointers point into rows, which must outlive the
    // map.
    for (const ItemRow& row : rows) index.emplace(row.item_id, &row);
    return index;
}

}  // namespace

ReadComparison compare_reads(const ItemRows& earlier_rows, const ItemRows& later_rows) {
    // An item in several rows of a read counts by its row read last.
    const ItemRows earlier = distinct_items(earlier_rows);
    const ItemRows later = distinct_items(later_rows);
    ReadComparison result;
    const auto earlier_ids = by_id(earlier);
    const auto later_ids = by_id(later);
    std::unordered_set<Text> seen;
    for (const ItemRow& row : later) {
        // Skips an id already handled in this loop, so each id adds at most one entry.
        if (!seen.insert(row.item_id).second) continue;
        const auto found = earlier_ids.find(row.item_id);
        if (found == earlier_ids.end()) {
            result.added.push_back(row);
            continue;
        }
        const ItemRow& before = *found->second;
        // Two unparseable times share Slot{}, so the second test counts them as moved only when
        // their texts differ. A parseable and an unparseable time always differ in slot.
        if (slot_of(before.delist_time) != slot_of(row.delist_time) ||
            (slot_of(row.delist_time) == Slot{} && before.delist_time != row.delist_time)) {
            // The sales change is later minus earlier sales, saturating instead of overflowing at
            // the int64 ends.
            result.moved.push_back(
                {before, row,
                 saturating_subtract(text_to_int64(row.sales), text_to_int64(before.sales))});
        }
    }
    // The set is reused so that gone items are also listed once per id, in the earlier read's
    // order.
    seen.clear();
    for (const ItemRow& row : earlier) {
        if (seen.insert(row.item_id).second && !later_ids.contains(row.item_id))
            result.gone.push_back(row);
    }
    return result;
}

Table comparison_table(const ReadComparison& comparison) {
    Table table;
    table.columns = {"change",          "item_id",   "title",     "old_delist_time",
                     "new_delist_time", "old_sales", "new_sales", "sales_change"};
    auto number = [](std::int64_t value) { return TableCell{std::to_string(value), true}; };
    auto text = [](const Text& value) { return TableCell{utf8_of(value), false}; };
    // Moved items take id and title from the later row. New rows leave the before columns and the
    // change empty, and gone rows leave the after columns empty, so every row has all eight cells.
    for (const MovedItem& item : comparison.moved)
        table.rows.push_back({{"moved", false},
                              text(item.after.item_id),
                              text(item.after.title),
                              text(item.before.delist_time),
                              text(item.after.delist_time),
                              number(text_to_int64(item.before.sales)),
                              number(text_to_int64(item.after.sales)),
                              number(item.sales_change)});
    for (const ItemRow& row : comparison.added)
        table.rows.push_back({{"new", false},
                              text(row.item_id),
                              text(row.title),
                              {},
                              text(row.delist_time),
                              {},
                              number(text_to_int64(row.sales)),
                              {}});
    for (const ItemRow& row : comparison.gone)
        table.rows.push_back({{"gone", false},
                              text(row.item_id),
                              text(row.title),
                              text(row.delist_time),
                              {},
                              number(text_to_int64(row.sales)),
                              {},
                              {}});
    return table;
}

namespace {

Json item_json(const ItemRow& row) {
    return Json{{"item_id", utf8_of(row.item_id)},
                {"title", utf8_of(row.title)},
                {"nick", utf8_of(row.nick)},
                {"delist_time", utf8_of(row.delist_time)},
                {"sales", text_to_int64(row.sales)}};
}

}  // namespace

// Holds the same lists as the table; the added list is written under the key "new".
Json comparison_json(const ReadComparison& comparison) {
    Json moved = Json::array();
    for (const MovedItem& item : comparison.moved)
        moved.push_back({{"item_id", utf8_of(item.after.item_id)},
                         {"title", utf8_of(item.after.title)},
                         {"old_delist_time", utf8_of(item.before.delist_time)},
                         {"new_delist_time", utf8_of(item.after.delist_time)},
                         {"old_sales", text_to_int64(item.before.sales)},
                         {"new_sales", text_to_int64(item.after.sales)},
                         {"sales_change", item.sales_change}});
    Json added = Json::array();
    for (const ItemRow& row : comparison.added) added.push_back(item_json(row));
    Json gone = Json::array();
    for (const ItemRow& row : comparison.gone) gone.push_back(item_json(row));
    return Json{{"moved", std::move(moved)}, {"new", std::move(added)}, {"gone", std::move(gone)}};
}

}  // namespace delist
