#include "analysis/distribution.hpp"

#include <string>
#include <vector>

#include "analysis/distinct_items.hpp"

namespace delist {

namespace {

constexpr int kNotFound = 100;

// The text a level or price view writes over a cell once the first pass is done.
struct CellWinner {
    Text shown_text;
    int column;
    int row;
    Text seller_nick;
};

// What a level or price view shows in place of the sales.
struct ShownField {
    const Text ItemRow::*text;
    bool with_nick;
};

// The first pass, on a grid emptied and titled: every item into its cell, the highest sales
// keeping it (the earlier row on a tie). With shown, each write is recorded for the view's second
// pass.
std::vector<CellWinner> place_rows(const ItemRows& rows, Grid& grid,
                                   const ShownField* shown = nullptr) {
    std::vector<CellWinner> winners;
    for (const ItemRow& item : distinct_items(rows)) {
        const auto place = grid_place(grid, item.delist_time);
        if (!place) continue;
        const int row = place->row;
        const int column = place->column;

        const Text& current = grid.cell_text(row, column);
        if (!current.empty() && text_to_int64(current) >= text_to_int64(item.sales)) continue;
        grid.set_cell_text(row, column, item.sales);
        if (shown != nullptr) {
            winners.push_back(CellWinner{item.*(shown->text), column, row,
                                         shown->with_nick ? item.nick : Text{}});
        }
    }
    return winners;
}

}  // namespace

Text date_key(const DateTime& date) {
    return join_texts(int_to_text(month_of(date)), "-", int_to_text(day_of(date)));
}

void title_date_columns(Grid& grid) {
    title_date_columns(grid, marketplace_now());
}

namespace {

// Every fill shows the data list as it stands and nothing of an earlier fill: no other view's
// values, icons or marks, no earlier read's items.
void start_fill(Grid& grid, const DateTime& now) {
    grid.reset();
    title_date_columns(grid, now);
}

}  // namespace

void title_date_columns(Grid& grid, const DateTime& now) {
    DateTime day = now;
    for (int column = 1; column <= 7; ++column) {
        grid.set_column_title(column, date_key(day));
        day = add_to_time(day, kDayUnit, 1);
    }
}

int find_date_column(const Grid& grid, const Text& key) {
    for (int column = 1; column <= 7; ++column) {
        if (compare_text(grid.column_title(column), key) == 0) return column;
    }
    return kNotFound;
}

int hour_row_index(const Text& hour) {
    if (hour.size() > 2 || !is_all_digits(hour)) return kNotFound;
    const int value = text_to_int(hour);
    if (value >= 1 && value <= 23) return value - 1;
    if (value == 0 || value == 24) return 23;
    return kNotFound;
}

std::optional<GridPlace> grid_place(const Grid& grid, const Text& delist_time) {
    const DateTime delist = parse_time(delist_time);
    // An unreadable time would otherwise land on 1 January at midnight.
    if (delist == DateTime{}) return std::nullopt;
    const int column = find_date_column(grid, date_key(delist));
    const int row = hour_row_index(int_to_text(hour_of(delist)));
    if (column == kNotFound || row == kNotFound) return std::nullopt;
    return GridPlace{row, column};
}

void fill_grid_by_sales(const ItemRows& rows, Grid& grid) {
    fill_grid_by_sales(rows, grid, marketplace_now());
}

void fill_grid_by_sales(const ItemRows& rows, Grid& grid, const DateTime& now) {
    start_fill(grid, now);
    place_rows(rows, grid);
    grid_totals(grid);
}

void fill_grid_by_level(const ItemRows& rows, Grid& grid) {
    fill_grid_by_level(rows, grid, marketplace_now());
}

void fill_grid_by_level(const ItemRows& rows, Grid& grid, const DateTime& now) {
    start_fill(grid, now);
    const ShownField level{&ItemRow::level, true};
    for (const CellWinner& winner : place_rows(rows, grid, &level)) {
        grid.set_cell_text(winner.row, winner.column, winner.shown_text);
        // "无等级" names no icon: the cell keeps the one an earlier winner of this fill gave it.
        const int icon = level_icon(winner.seller_nick, winner.shown_text);
        if (icon != kIconNone) grid.set_cell_icon(winner.row, winner.column, icon);
    }
}

void fill_grid_by_price(const ItemRows& rows, Grid& grid) {
    fill_grid_by_price(rows, grid, marketplace_now());
}

void fill_grid_by_price(const ItemRows& rows, Grid& grid, const DateTime& now) {
    start_fill(grid, now);
    const ShownField price{&ItemRow::price, false};
    for (const CellWinner& winner : place_rows(rows, grid, &price)) {
        grid.set_cell_text(winner.row, winner.column, winner.shown_text);
    }
}

void grid_totals(Grid& grid) {
    // Summed in 64 bits and held at its range: a day of large sales must not wrap around.
    for (int column = 1; column <= 7; ++column) {
        std::int64_t sum = 0;
        for (int row = 0; row < Grid::kTotalsRow; ++row)
            sum = saturating_add(sum, text_to_int64(grid.cell_text(row, column)));
        grid.set_cell_text(Grid::kTotalsRow, column, std::to_string(sum));
    }
    for (int row = 0; row < Grid::kTotalsRow; ++row) {
        std::int64_t sum = 0;
        for (int column = 1; column <= 7; ++column)
            sum = saturating_add(sum, text_to_int64(grid.cell_text(row, column)));
        grid.set_cell_text(row, Grid::kTotalsColumn, std::to_string(sum));
    }
}

}  // namespace delist
