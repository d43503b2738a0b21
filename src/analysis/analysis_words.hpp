#pragma once
// The analysis layer's words that are not part of a public header. Defined, with every other
// text of the layer in Chinese, in analysis_words.cpp, the layer's one source compiled with the
// GBK execution character set.

#include <array>

#include "analysis/grid.hpp"

namespace delist {

// The first column of a grid: the 24 hours from "凌晨1点" to "午夜0点", then "总计".
const std::array<Text, Grid::kRows>& grid_row_labels();
// A new grid's column titles: "", "1" ... "7", "总计".
const std::array<Text, Grid::kColumns>& grid_design_titles();
// Why a plan's item got no slot: no slot the gap of `gap` hours and the excluded hours leave.
Text no_room_reason(int gap);

}  // namespace delist
