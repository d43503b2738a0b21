/*
 * Lays out a Recommendation as tables. Each scored slot becomes the same fourteen cells, listed in
 * rank order for the top slots, or placed after the item number and own sales for each plan entry.
 * Numbers become numeric cells, and real values are rounded to a fixed number of decimals.
 */
#include "store/recommendation_table.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "text/encoding.hpp"
#include "text/time.hpp"

namespace delist {

namespace {

TableCell count_cell(std::int64_t value) {
    return {std::to_string(value), true};
}

// The shortest text that reads back as the rounded value, as JSON writes it.
TableCell real_cell(double value, int decimals) {
    // The value is rounded first and then written through nlohmann::json, so 0.123456 at four
    // decimals becomes 0.1235.
    return {nlohmann::json(rounded(value, decimals)).dump(), true};
}

TableCell text_cell(const Text& text) {
    return {utf8_of(text), false};
}

// The cells follow slot_columns one for one. The strongest competitor's name and sales, at
// positions 11 and 12, stay empty when the slot has none.
std::vector<TableCell> slot_cells(const SlotScore& slot, int rank) {
    std::vector<TableCell> cells = {count_cell(rank),
                                    text_cell(format_date(slot.relist_at)),
                                    text_cell(weekday_text(slot.weekday)),
                                    count_cell(slot.hour),
                                    real_cell(slot.score, 4),
                                    real_cell(slot.traffic_share, 2),
                                    real_cell(slot.weekday_factor, 2),
                                    real_cell(slot.competition, 4),
                                    count_cell(slot.stronger),
                                    count_cell(slot.weaker),
                                    count_cell(slot.unknown),
                                    {},
                                    {},
                                    text_cell(format_date_time(slot.relist_at))};
    if (slot.strongest) {
        cells[11] = text_cell(competitor_name(*slot.strongest));
        cells[12] = count_cell(*slot.strongest->sales);
    }
    return cells;
}

}  // namespace

double rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    // Rounds half away from zero at the given decimals: 1.25 with one decimal scales to 12.5,
    // rounds to 13 and gives 1.3.
    return std::round(value * scale) / scale;
}

const std::vector<std::string>& slot_columns() {
    static const std::vector<std::string> columns = {
        "rank",          "date",           "weekday",         "hour",     "score",
        "traffic_share", "weekday_factor", "competition",     "stronger", "weaker",
        "unknown",       "strongest_nick", "strongest_sales", "relist_at"};
    return columns;
}

Table slots_table(const Recommendation& r, int top) {
    Table table{slot_columns(), {}};
    // ranking holds indexes into r.table, best first. The rank shown is the position from 1, and a
    // top of 0 gives an empty table.
    for (std::size_t i = 0; i < r.ranking.size() && i < static_cast<std::size_t>(top); ++i) {
        table.rows.push_back(
            slot_cells(r.table[static_cast<std::size_t>(r.ranking[i])], static_cast<int>(i) + 1));
    }
    return table;
}

Table plan_table(const Recommendation& r, const std::vector<int>& numbers) {
    Table table{{"item", "own_sales"}, {}};
    table.columns.insert(table.columns.end(), slot_columns().begin(), slot_columns().end());
    for (const PlanEntry& entry : r.plan) {
        // entry.item counts from 1, so numbers[item - 1] is the number shown for that item.
        std::vector<TableCell> row = {count_cell(numbers[static_cast<std::size_t>(entry.item - 1)]),
                                      count_cell(entry.own_sales)};
        if (entry.slot) {
            const auto cells = slot_cells(*entry.slot, entry.rank);
            row.insert(row.end(), cells.begin(), cells.end());
        } else {
            // An entry without a slot keeps its two cells and is padded with empty cells to the
            // full width.
            row.resize(table.columns.size());
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

}  // namespace delist
