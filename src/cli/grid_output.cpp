/*
 * GridOutput holds the format and path from construction until write(), where text formats go
 * through Output and write_grid and xlsx goes to write_grid_xlsx.
 */
#include "cli/grid_output.hpp"

#include "cli/cli_run.hpp"
#include "store/xlsx_export.hpp"

namespace delist::cli {

std::vector<std::string> workbook_format_names() {
    std::vector<std::string> names = format_names(false);
    names.emplace_back("xlsx");
    return names;
}

GridOutput::GridOutput(const std::string& format, const std::string& path)
    : format_(format), path_(path) {
    if (format_ == "xlsx" && is_standard_output(path_))
        throw CliError(kExitUsage, "--format xlsx needs --output FILE");
}

void GridOutput::write(const Grid& grid) {
    // An empty format takes this branch too, and Output::format then picks a table on a terminal
    // and JSON otherwise.
    if (format_ != "xlsx") {
        Output text(path_);
        write_grid(grid, text.format(format_), text.stream());
        text.finish();
        return;
    }
    std::string error;
    if (!write_grid_xlsx(grid, GridMarks::colours, path_, error))
        throw CliError(kExitFailure, error);
}

}  // namespace delist::cli
