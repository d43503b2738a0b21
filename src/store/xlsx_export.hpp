#pragma once
// Tables and grids as Excel workbooks of one sheet: a bold header row that stays in view, number
// cells as real numbers, column widths that fit their texts.

#include <filesystem>
#include <string>

#include "analysis/grid.hpp"
#include "store/table.hpp"

namespace delist {

// False with a reason in error when the file could not be written.
bool write_xlsx(const Table& table, const std::filesystem::path& path, std::string& error);

enum class GridMarks {
    text,     // "▲ 1520" in the cell
    colours,  // the cell filled green, yellow or red, its number kept a number
};

// The grid's titles and 25 rows. With colours the checks and warnings become fills; the level
// icons, which have no colour, stay text either way.
bool write_grid_xlsx(const Grid& grid, GridMarks marks, const std::filesystem::path& path,
                     std::string& error);

}  // namespace delist
