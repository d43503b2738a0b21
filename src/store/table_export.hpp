#pragma once
// A table or a grid to the file a user named: Excel when the name ends in ".xlsx", CSV (UTF-8
// with a byte-order mark) otherwise.

#include <filesystem>
#include <string>

#include "analysis/grid.hpp"
#include "store/table.hpp"

namespace delist {

// False with a reason in error when the file could not be written.
bool export_table(const Table& table, const std::filesystem::path& path, std::string& error);
// In a workbook the marks are cell colours; in CSV they are text ("▲ 1520").
bool export_grid(const Grid& grid, const std::filesystem::path& path, std::string& error);

}  // namespace delist
