#pragma once
// `delist-cli grid`: the distribution grid of a rows file in one view.

#include <CLI/CLI.hpp>

#include "analysis/grid.hpp"
#include "cli/cli_run.hpp"
#include "market/item_row.hpp"
#include "text/time.hpp"

namespace delist::cli {

// The grid of the view ("sales", "level" or "price") starting on the day of now.
Grid view_grid(const ItemRows& rows, const std::string& view, const DateTime& now);

void add_grid_command(CLI::App& app, CliRun& run);

}  // namespace delist::cli
