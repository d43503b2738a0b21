#pragma once
// The marks of a grid's cells (the precise analysis's checks and warnings, the seller levels) as
// text, for files that carry no icons.

#include <string>

#include "analysis/grid.hpp"
#include "store/table.hpp"

namespace delist {

// UTF-8 symbol of an icon: "▲" for a red warning, "△" yellow, "✓" green, "♥" "◆" "♔" "♚" for
// the level icons, "天猫" for Tmall; empty for none.
std::string mark_symbol(int icon);

// The grid as grid_table gives it, a marked cell reading "symbol text" (for example "▲ 1520").
Table grid_marks_table(const Grid& grid);

}  // namespace delist
