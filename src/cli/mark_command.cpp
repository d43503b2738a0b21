/*
 * Backs mark: it loads the rows, builds the sales grid with view_grid, takes the own item's sales
 * from --own-sales or by looking up --own-link, marks every cell against them with mark_grid and a
 * threshold derived from --percent, and writes the grid through GridOutput.
 */
#include "cli/mark_command.hpp"

#include <iostream>
#include <memory>
#include <optional>

#include "analysis/precise.hpp"
#include "analysis/recommend.hpp"
#include "cli/failure_words.hpp"
#include "cli/grid_command.hpp"
#include "cli/grid_output.hpp"
#include "cli/number_option.hpp"
#include "cli/rows_input.hpp"
#include "text/display_text.hpp"
#include "text/encoding.hpp"

namespace delist::cli {

namespace {

struct MarkOptions {
    // Empty unless --own-sales was given; run_mark then looks up the link instead.
    std::optional<std::int64_t> own_sales;
    std::string own_link;
    // Passed with the own sales to danger_threshold; 20 unless --percent says otherwise.
    int percent = 20;
    ClockOptions clock;
    std::string format;
    std::string rows;
    std::string output;
};

// The own item looked up as the window does; its two result lines go to standard error.
std::int64_t looked_up_sales(const std::string& link, const DateTime& now) {
    const Text id = item_id_from_link(text_of_utf8(link));
    const OwnItem item = lookup_own_item(id, false);
    // Marks against sales that were not read would all read "stronger than yours".
    const OwnItemVerdict verdict = own_item_verdict(id, item);
    // An item that could not be read ends with kExitNothing and every failure's reason on one
    // line, before any output is written.
    if (!verdict.item)
        throw CliError(kExitNothing, "the own item's sales could not be read: " +
                                         own_item_failure_reason(verdict.failures));
    // Standard error keeps these two lines out of the grid written to standard output.
    std::cerr << visible_text(utf8_of(precise_first_line(item))) << '\n'
              << visible_text(utf8_of(precise_second_line(item, now))) << '\n';
    return verdict.item->sales;
}

void run_mark(const MarkOptions& options, CliRun& run) {
    // Built first, so an xlsx request without --output fails before the rows are read or the link
    // is looked up.
    GridOutput output(options.format, options.output);
    const ReadDocument document = load_rows_file(options.rows);
    const DateTime now = clock_now(options.clock);
    Grid grid = view_grid(document.rows, "sales", now);
    // The lookup happens only after the rows have loaded, so a bad rows file fails without looking
    // the item up.
    const std::int64_t own_sales =
        options.own_sales ? *options.own_sales : looked_up_sales(options.own_link, now);
    mark_grid(grid, own_sales, danger_threshold(own_sales, options.percent));
    output.write(grid);
    run.exit_status = kExitOk;
}

}  // namespace

void add_mark_command(CLI::App& app, CliRun& run) {
    auto options = std::make_shared<MarkOptions>();
    CLI::App* mark = app.add_subcommand(
        "mark",
        "Mark the sales grid of the rows against the own item: 2 weaker, 0 close, 1 stronger");
    mark->add_option("--rows", options->rows,
                     "The rows: json, jsonl or csv output of read (- is standard input)")
        ->required();
    CLI::Option_group* own = mark->add_option_group("own item", "The own item (one of them)");
    own->add_option("--own-sales", options->own_sales, "The own item's sales")
        ->check(number_from_to(0, kMaxCount));
    own->add_option("--own-link", options->own_link, "The own item's link, looked up")
        ->check(CLI::Validator(
            [](std::string& link) {
                if (!is_valid_utf8(link)) return std::string("the link is not UTF-8");
                const Text text = text_of_utf8(link);
                if (!is_item_link(text) || item_id_from_link(text).empty())
                    return std::string("not an item link with an id=: ") + link;
                return std::string{};
            },
            "URL"));
    // Exactly one of --own-sales and --own-link must be given.
    own->require_option(1);
    // -100 already puts the limit of close at 0; 1000 stretches it to eleven times the own sales.
    mark->add_option("--percent", options->percent,
                     "How far above the own sales a cell is still close, in percent")
        ->check(number_from_to(-100, 1000))
        ->capture_default_str();
    add_clock_options(*mark, options->clock, "The first date column (default: today)");
    mark->add_option(
            "--format", options->format,
            "table (the default on a terminal), csv, json (otherwise) or xlsx (to --output)")
        ->check(CLI::IsMember(workbook_format_names()));
    add_output_option(mark, options->output);
    mark->callback([options, &run] { run_mark(*options, run); });
}

}  // namespace delist::cli
