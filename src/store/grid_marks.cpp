/*
 * Turns a grid's cell icons into text so a table written without icons still shows them.
 * mark_symbol maps an icon code to a UTF-8 string, and grid_marks_table puts that string in front
 * of the text of each marked cell of grid_table's output.
 */
#include "store/grid_marks.hpp"

namespace delist {

// Written as UTF-8 bytes: the core's literals are GBK, which lacks most of these symbols.
std::string mark_symbol(int icon) {
    switch (icon) {
        case kIconYellowWarning:
            return "\xE2\x96\xB3";  // △
        case kIconRedWarning:
            return "\xE2\x96\xB2";  // ▲
        case kIconGreenCheck:
            return "\xE2\x9C\x93";  // ✓
        case kIconHeart:
            return "\xE2\x99\xA5";  // ♥
        case kIconDiamond:
            return "\xE2\x97\x86";  // ◆
        case kIconBlueCrown:
            return "\xE2\x99\x94";  // ♔
        case kIconGoldCrown:
            return "\xE2\x99\x9A";  // ♚
        case kIconTmall:
            return "\xE5\xA4\xA9\xE7\x8C\xAB";  // 天猫
        // Any other value, "no icon" included, gives an empty string, which grid_marks_table reads
        // as an unmarked cell.
        default:
            return {};
    }
}

Table grid_marks_table(const Grid& grid) {
    Table table = grid_table(grid);
    for (int r = 0; r < Grid::kRows; ++r) {
        // Indexes table.rows by the grid's own row and column, so it relies on grid_table giving
        // one row per grid row and one cell per grid column.
        for (int c = 0; c < Grid::kColumns; ++c) {
            const std::string symbol = mark_symbol(grid.cell_icon(r, c));
            if (symbol.empty()) continue;
            TableCell& cell = table.rows[r][c];
            // An empty cell gets the symbol alone, with no trailing space.
            cell.text = cell.text.empty() ? symbol : symbol + " " + cell.text;
            // Once it holds a symbol the text is no longer a number, so the cell is not treated as
            // one.
            cell.number = false;
        }
    }
    return table;
}

}  // namespace delist
