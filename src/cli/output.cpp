#include "cli/output.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "cli/cli_run.hpp"
#include "store/grid_marks.hpp"

namespace delist::cli {

std::vector<std::string> format_names(bool with_jsonl) {
    std::vector<std::string> names = {"table", "csv", "json"};
    if (with_jsonl) names.emplace_back("jsonl");
    return names;
}

Output::Output(const std::string& path) : path_(path) {
    if (path_.empty()) return;
    file_.open(path_, std::ios::binary | std::ios::trunc);
    if (!file_) throw CliError(kExitFailure, "cannot write " + path_ + ": " + std::strerror(errno));
}

OutputFormat Output::format(const std::string& requested) const {
    if (requested == "table") return OutputFormat::kTable;
    if (requested == "csv") return OutputFormat::kCsv;
    if (requested == "json") return OutputFormat::kJson;
    if (requested == "jsonl") return OutputFormat::kJsonl;
    return path_.empty() && isatty(STDOUT_FILENO) ? OutputFormat::kTable : OutputFormat::kJson;
}

void Output::finish() {
    stream().flush();
    if (!stream())
        throw CliError(kExitFailure, "could not write " + (path_.empty() ? "the output" : path_));
}

Json grid_json(const Grid& grid) {
    Json columns = Json::array();
    for (int c = 0; c < Grid::kColumns; ++c) columns.push_back(utf8_of(grid.column_title(c)));
    Json cells = Json::array();
    Json icons = Json::array();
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
        case OutputFormat::kJsonl:
            out << json_text(grid_json(grid), 2) << '\n';
            break;
    }
}

}  // namespace delist::cli
