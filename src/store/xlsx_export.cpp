#include "store/xlsx_export.hpp"

#include <sys/mman.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <system_error>
#include <vector>

#include "store/atomic_file.hpp"
#include "store/grid_marks.hpp"

namespace delist {

namespace {

// Excel measures a column in widths of one digit; CJK characters take about two.
double display_width(const std::string& utf8) {
    double width = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        width += length >= 3 ? 2 : 1;
        i += length;
    }
    return width;
}

// A worksheet holds this many rows, the titles included; the library would stop at the limit and
// still close a workbook holding part of the table.
constexpr std::size_t kMaxSheetRows = 1'048'576;

constexpr double kMinWidth = 6;
constexpr double kMaxWidth = 60;

// Fill colour of a cell of a grid written with colours, 0 for none.
lxw_color_t fill_of(int icon) {
    switch (icon) {
        case kIconGreenCheck:
            return 0xC6EFCE;
        case kIconYellowWarning:
            return 0xFFEB9C;
        case kIconRedWarning:
            return 0xFFC7CE;
        default:
            return 0;
    }
}

// An anonymous file in memory that the library can open by a name.
class MemoryFile {
  public:
    MemoryFile() : fd_(memfd_create("workbook", MFD_CLOEXEC)) {
        if (fd_ < 0) return;
        path_ = "/proc/self/fd/" + std::to_string(fd_);
        if (::access(path_.c_str(), W_OK) != 0) path_.clear();
    }
    ~MemoryFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    bool usable() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

    // Everything written to it, from its start.
    bool copy_to(std::ostream& out) {
        std::vector<char> buffer(std::size_t{1} << 16);
        for (off_t at = 0;;) {
            const ssize_t got = ::pread(fd_, buffer.data(), buffer.size(), at);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                error_ = std::generic_category().message(errno);
                return false;
            }
            if (got == 0) return true;
            out.write(buffer.data(), got);
            at += got;
        }
    }

  private:
    int fd_;
    std::string path_;
    std::string error_;
};

// The one sheet of the workbook; fill_for(row, column) gives a cell's fill colour, 0 for none.
bool write_sheet(const Table& table, const std::function<lxw_color_t(int, int)>& fill_for,
                 const std::filesystem::path& path, std::string& error) {
    if (table.rows.size() + 1 > kMaxSheetRows) {
        error = "cannot write " + path.string() + ": " + std::to_string(table.rows.size()) +
                " rows are more than a worksheet holds (" + std::to_string(kMaxSheetRows - 1) +
                " below the titles)";
        return false;
    }
    // The file is created here, not by the library, which would print its own errors.
    AtomicFile file(path);
    if (!file.ok()) {
        error = file.error();
        return false;
    }
    // The library writes into memory and the program copies that into the file, so the file's
    // errors (a full disk) are told once, in the program's words. Without /proc the library
    // writes the file itself.
    MemoryFile memory;
    lxw_workbook* workbook =
        workbook_new(memory.usable() ? memory.path().c_str() : file.write_path().c_str());
    if (workbook == nullptr) {
        error = "cannot write " + path.string() + ": out of memory";
        return false;
    }
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format* header = workbook_add_format(workbook);
    format_set_bold(header);
    format_set_bottom(header, LXW_BORDER_THIN);

    std::vector<lxw_color_t> fills;
    std::vector<lxw_format*> fill_formats;
    auto format_for = [&](lxw_color_t fill) -> lxw_format* {
        if (fill == 0) return nullptr;
        for (std::size_t i = 0; i < fills.size(); ++i)
            if (fills[i] == fill) return fill_formats[i];
        lxw_format* format = workbook_add_format(workbook);
        format_set_bg_color(format, fill);
        fills.push_back(fill);
        fill_formats.push_back(format);
        return format;
    };

    std::vector<double> widths(table.columns.size(), kMinWidth);
    auto fit = [&](std::size_t column, const std::string& text) {
        if (column >= widths.size()) widths.resize(column + 1, kMinWidth);
        widths[column] = std::max(widths[column], std::min(kMaxWidth, display_width(text) + 2));
    };

    lxw_error status = LXW_NO_ERROR;
    auto keep = [&](lxw_error result) {
        if (status == LXW_NO_ERROR) status = result;
    };
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        keep(worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), table.columns[c].c_str(),
                                    header));
        fit(c, table.columns[c]);
    }
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const auto row = static_cast<lxw_row_t>(r + 1);
        for (std::size_t c = 0; c < table.rows[r].size(); ++c) {
            const TableCell& cell = table.rows[r][c];
            const auto column = static_cast<lxw_col_t>(c);
            lxw_format* format = format_for(fill_for(static_cast<int>(r), static_cast<int>(c)));
            char* end = nullptr;
            const double value = cell.number ? std::strtod(cell.text.c_str(), &end) : 0;
            if (cell.number && end != cell.text.c_str() && *end == '\0')
                keep(worksheet_write_number(sheet, row, column, value, format));
            else if (!cell.text.empty() || format != nullptr)
                keep(worksheet_write_string(sheet, row, column, cell.text.c_str(), format));
            fit(c, cell.text);
        }
    }
    for (std::size_t c = 0; c < widths.size(); ++c) {
        const auto column = static_cast<lxw_col_t>(c);
        worksheet_set_column(sheet, column, column, widths[c], nullptr);
    }
    worksheet_freeze_panes(sheet, 1, 0);

    const lxw_error closed = workbook_close(workbook);
    if (status != LXW_NO_ERROR || closed != LXW_NO_ERROR) {
        error = "cannot write " + path.string() + ": " +
                lxw_strerror(status != LXW_NO_ERROR ? status : closed);
        return false;
    }
    if (memory.usable() && !memory.copy_to(file.stream())) {
        error = "cannot write " + path.string() + ": " + memory.error();
        return false;
    }
    if (file.commit()) return true;
    error = file.error();
    return false;
}

}  // namespace

bool write_xlsx(const Table& table, const std::filesystem::path& path, std::string& error) {
    return write_sheet(
        table, [](int, int) { return lxw_color_t{0}; }, path, error);
}

bool write_grid_xlsx(const Grid& grid, GridMarks marks, const std::filesystem::path& path,
                     std::string& error) {
    if (marks == GridMarks::text)
        return write_sheet(
            grid_marks_table(grid), [](int, int) { return lxw_color_t{0}; }, path, error);
    // Colours: the three analysis marks become fills; the level icons stay as text.
    Table table = grid_table(grid);
    Table texts = grid_marks_table(grid);
    for (int r = 0; r < Grid::kRows; ++r)
        for (int c = 0; c < Grid::kColumns; ++c)
            if (fill_of(grid.cell_icon(r, c)) == 0 && grid.cell_icon(r, c) != kIconNone)
                table.rows[r][c] = texts.rows[r][c];
    return write_sheet(
        table, [&grid](int r, int c) { return fill_of(grid.cell_icon(r, c)); }, path, error);
}

}  // namespace delist
