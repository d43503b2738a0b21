/*
 * Output hides whether results go to standard output or to an AtomicFile that is opened at
 * construction and committed by finish(); format() picks the format, with a default that depends
 * on the terminal. write_grid writes a grid as CSV, a marks table or JSON, and grid_json and
 * with_time_zone shape the JSON documents.
 */
#include "cli/output.hpp"

#include <unistd.h>

#include <iostream>

#include "cli/cli_run.hpp"
#include "store/grid_marks.hpp"
#include "text/encoding.hpp"

namespace delist::cli {

std::vector<std::string> format_names(bool with_jsonl) {
    std::vector<std::string> names = {"table", "csv", "json"};
    if (with_jsonl) names.emplace_back("jsonl");
    return names;
}

CLI::Option* add_output_option(CLI::App* command, std::string& path,
                               const std::string& description) {
    return command->add_option("--output", path, description)
        ->check(CLI::Validator(
            [](std::string& text) {
                // An explicit empty name is rejected here, so the empty case of is_standard_output
                // only means that the option was not given.
                return text.empty() ? std::string("an empty name is no file; - is standard output")
                                    : std::string{};
            },
            "FILE"));
}

bool is_standard_output(const std::string& path) {
    return path.empty() || path == "-";
}

Output::Output(const std::string& path) {
    if (is_standard_output(path)) return;
    // The file is opened now, so a path that cannot be written fails before the command writes
    // anything.
    file_.emplace(path);
    if (!file_->ok()) throw CliError(kExitFailure, file_->error());
}

std::ostream& Output::stream() {
    return file_ ? file_->stream() : std::cout;
}

OutputFormat Output::format(const std::string& requested) const {
    if (requested == "table") return OutputFormat::kTable;
    if (requested == "csv") return OutputFormat::kCsv;
    if (requested == "json") return OutputFormat::kJson;
    if (requested == "jsonl") return OutputFormat::kJsonl;
    // Any other value, in practice the empty default, gives a table only when writing to a
    // standard output that is a terminal; a file always gets JSON.
    return !file_ && isatty(STDOUT_FILENO) ? OutputFormat::kTable : OutputFormat::kJson;
}

void Output::finish() {
    if (file_) {
        if (!file_->commit()) throw CliError(kExitFailure, file_->error());
        return;
    }
    // Flushing here makes a write error, such as a closed pipe, show in the stream state before
    // the command reports success.
    std::cout.flush();
    if (!std::cout) throw CliError(kExitFailure, "could not write the output");
}

Json grid_json(const Grid& grid) {
    Json columns = Json::array();
    for (int c = 0; c < Grid::kColumns; ++c) columns.push_back(utf8_of(grid.column_title(c)));
    Json cells = Json::array();
    Json icons = Json::array();
    // Cells and icons are two parallel arrays of rows, and each row holds one entry per column.
    for (int r = 0; r < Grid::kRows; ++r) {
        Json texts = Json::array();
        Json row_icons = Json::array();
        for (int c = 0; c < Grid::kColumns; ++c) {
            texts.push_back(utf8_of(grid.cell_text(r, c)));
            row_icons.push_back(grid.cell_icon(r, c));
        }
        cells.push_back(std::move(texts));
        icons.push_back(std::move(row_icons));
    }
    return with_time_zone(Json{
        {"columns", std::move(columns)}, {"cells", std::move(cells)}, {"icons", std::move(icons)}});
}

Json with_time_zone(Json document) {
    // The assignment replaces any time_zone key already in the document.
    document["time_zone"] = kMarketTimeZone;
    return document;
}

void write_grid(const Grid& grid, OutputFormat format, std::ostream& out) {
    switch (format) {
        case OutputFormat::kCsv:
            write_csv(grid_table(grid), out);
            break;
        case OutputFormat::kTable:
            // A terminal shows no icons: the marks go before the cells' texts.
            write_aligned(grid_marks_table(grid), out);
            break;
        case OutputFormat::kJson:
        // JSON lines writes the same indented single document as JSON.
        case OutputFormat::kJsonl:
            out << json_text(grid_json(grid), 2) << '\n';
            break;
    }
}

}  // namespace delist::cli
