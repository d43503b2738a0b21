#include "analysis/precise.hpp"

#include <cmath>
#include <limits>

namespace delist {

bool is_item_link(const Text& link) {
    return find_text(link, "com") != -1;
}

Text item_id_from_link(const Text& link) {
    // The appended "&" ends an id that stands at the end of the link.
    return text_between(link + "&", "id=", "&");
}

std::int64_t danger_threshold(std::int64_t own_sales, int percentage) {
    const auto own = static_cast<double>(own_sales);
    const double threshold = std::trunc(own + (own * percentage) / 100.0);
    // 2^63 is the first double above the int64 range.
    constexpr double kLimit = 9223372036854775808.0;
    if (threshold >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (threshold < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(threshold);
}

void mark_grid(Grid& grid, std::int64_t own_sales, std::int64_t threshold) {
    for (int row = 0; row < Grid::kTotalsRow; ++row) {
        for (int column = 1; column <= 7; ++column) {
            const Text& text = grid.cell_text(row, column);
            if (text.empty()) continue;
            const std::int64_t value = text_to_int64(text);
            // Each test replaces the icon of the one before (one of them always holds): with a
            // negative percentage the green of a cell below the own sales turns red.
            int icon = kIconNone;
            if (value <= own_sales) icon = kIconGreenCheck;
            if (own_sales <= value && value <= threshold) icon = kIconYellowWarning;
            if (value > threshold) icon = kIconRedWarning;
            grid.set_cell_icon(row, column, icon);
        }
    }
}

void clear_marks(Grid& grid) {
    for (int row = 0; row < Grid::kTotalsRow; ++row) {
        for (int column = 1; column <= 7; ++column) {
            const int icon = grid.cell_icon(row, column);
            if (icon == kIconGreenCheck || icon == kIconYellowWarning || icon == kIconRedWarning)
                grid.set_cell_icon(row, column, kIconNone);
        }
    }
}

}  // namespace delist
