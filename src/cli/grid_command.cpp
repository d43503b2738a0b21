/*
 * Backs the grid subcommand: its options fill a shared GridOptions, and the parse callback loads
 * the rows file, builds the grid of the chosen view with view_grid for the clock's now, and hands
 * it to GridOutput. mark also uses view_grid for its sales grid.
 */
#include "cli/grid_command.hpp"

#include <memory>

#include "analysis/distribution.hpp"
#include "cli/grid_output.hpp"
#include "cli/rows_input.hpp"

namespace delist::cli {

namespace {

struct GridOptions {
    std::string rows;
    std::string view = "sales";
    ClockOptions clock;
    std::string format;
    std::string output;
};

// The GridOutput is built before the rows are loaded, so --format xlsx without a file fails as a
// usage error before any input is read.
void run_grid(const GridOptions& options, CliRun& run) {
    GridOutput output(options.format, options.output);
    const ReadDocument document = load_rows_file(options.rows);
    const Grid grid = view_grid(document.rows, options.view, clock_now(options.clock));
    output.write(grid);
    run.exit_status = kExitOk;
}

}  // namespace

Grid view_grid(const ItemRows& rows, const std::string& view, const DateTime& now) {
    Grid grid;
    // Any view other than level or price gives the sales grid; the --view check lets only these
    // three through.
    if (view == "level")
        fill_grid_by_level(rows, grid, now);
    else if (view == "price")
        fill_grid_by_price(rows, grid, now);
    else
        fill_grid_by_sales(rows, grid, now);
    return grid;
}

void add_grid_command(CLI::App& app, CliRun& run) {
    // Shared so that the callback keeps the option values alive after this function returns, since
    // CLI11 writes the parsed values into these fields.
    auto options = std::make_shared<GridOptions>();
    CLI::App* grid =
        app.add_subcommand("grid", "Spread the rows of a read over the next seven days by hour");
    grid->add_option("--rows", options->rows,
                     "The rows: json, jsonl or csv output of read (- is standard input)")
        ->required();
    grid->add_option("--view", options->view, "What a cell shows")
        ->check(CLI::IsMember({"sales", "level", "price"}))
        ->capture_default_str();
    add_clock_options(*grid, options->clock, "The first date column (default: today)");
    grid->add_option(
            "--format", options->format,
            "table (the default on a terminal), csv, json (otherwise) or xlsx (to --output)")
        ->check(CLI::IsMember(workbook_format_names()));
    add_output_option(grid, options->output);
    grid->callback([options, &run] { run_grid(*options, run); });
}

}  // namespace delist::cli
