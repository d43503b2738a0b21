/*
 * Chooses the file format from the name the user gave. CSV goes through an atomic file; a ".xlsx"
 * name goes to the workbook writer. Any failure is returned as false with a reason.
 */
#include "store/table_export.hpp"

#include <cctype>

#include "store/atomic_file.hpp"
#include "store/grid_marks.hpp"
#include "store/xlsx_export.hpp"

namespace delist {

namespace {

bool write_csv_file(const Table& table, const std::filesystem::path& path, std::string& error) {
    AtomicFile file(path);
    // Nothing is written when the file could not be opened. The result of commit alone decides
    // success, and on failure error takes the file's own reason.
    if (file.ok()) write_csv(table, file.stream());
    if (file.commit()) return true;
    error = file.error();
    return false;
}

// A name ending in ".xlsx", in any case, asks for a workbook.
bool is_xlsx_path(const std::filesystem::path& path) {
    std::string suffix = path.extension().string();
    // Example: "Report.XLSX" gives ".xlsx". A name with no extension gives an empty suffix and is
    // written as CSV.
    for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return suffix == ".xlsx";
}

}  // namespace

bool export_table(const Table& table, const std::filesystem::path& path, std::string& error) {
    return is_xlsx_path(path) ? write_xlsx(table, path, error) : write_csv_file(table, path, error);
}

bool export_grid(const Grid& grid, const std::filesystem::path& path, std::string& error) {
    // Grid marks become cell colours in a workbook, and text made by grid_marks_table in CSV.
    return is_xlsx_path(path) ? write_grid_xlsx(grid, GridMarks::colours, path, error)
                              : write_csv_file(grid_marks_table(grid), path, error);
}

}  // namespace delist
