/*
 * Keeps a fixed kRows x kColumns array of cells and one title per column. Every accessor checks
 * its indices: out-of-range reads see a static empty cell or title, and out-of-range writes are
 * dropped. reset() restores the starting state: empty cells, the row labels in column 0 and the
 * design titles.
 */
#include "analysis/grid.hpp"

#include "analysis/analysis_words.hpp"

namespace delist {

namespace {

bool in_grid(int row, int column) {
    return row >= 0 && row < Grid::kRows && column >= 0 && column < Grid::kColumns;
}

}  // namespace

Grid::Grid() {
    reset();
}

void Grid::reset() {
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            cells_[row][column] = GridCell{};
        }
        // Column 0 holds each row's label, so it is written again after the row is cleared.
        cells_[row][0].text = grid_row_labels()[row];
    }
    titles_ = grid_design_titles();
}

const GridCell& Grid::cell(int row, int column) const {
    // Reads outside the grid see an empty cell, as an absent list cell would.
    static const GridCell empty;
    return in_grid(row, column) ? cells_[row][column] : empty;
}

void Grid::set_cell_text(int row, int column, const Text& text) {
    if (in_grid(row, column)) cells_[row][column].text = text;
}

void Grid::set_cell_icon(int row, int column, int icon) {
    if (in_grid(row, column)) cells_[row][column].icon = icon;
}

const Text& Grid::column_title(int column) const {
    static const Text empty;
    // The static empty title outlives every call, so returning a reference to it is valid.
    return column >= 0 && column < kColumns ? titles_[column] : empty;
}

void Grid::set_column_title(int column, const Text& title) {
    if (column >= 0 && column < kColumns) titles_[column] = title;
}

}  // namespace delist
