#pragma once
// Where `grid` and `mark` put their grid: --format xlsx writes a workbook to --output, the marks
// as cell colours; every other format goes through write_grid. The choice is checked before any
// work is done; the output is touched only by write().

#include <string>
#include <vector>

#include "analysis/grid.hpp"
#include "cli/output.hpp"

namespace delist::cli {

// The --format names of a command that also writes workbooks: format_names and "xlsx".
std::vector<std::string> workbook_format_names();

class GridOutput {
  public:
    GridOutput(const std::string& format, const std::string& path);
    void write(const Grid& grid);

  private:
    std::string format_;
    std::string path_;
};

}  // namespace delist::cli
