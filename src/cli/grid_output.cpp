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
    if (format_ != "xlsx")
        text_.emplace(path_);
    else if (path_.empty())
        throw CliError(kExitUsage, "--format xlsx needs --output FILE");
}

void GridOutput::write(const Grid& grid) {
    if (text_) {
        write_grid(grid, text_->format(format_), text_->stream());
        text_->finish();
        return;
    }
    std::string error;
    if (!write_grid_xlsx(grid, GridMarks::colours, path_, error))
        throw CliError(kExitFailure, error);
}

}  // namespace delist::cli
