/*
 * Tests the workbook writers. Files are written to a temporary directory and read back by an
 * external Python script at DELIST_READ_XLSX, whose tab-separated "width" and "cell" lines are
 * parsed into a Sheet. Checks cover number versus text cells, formula-like text stored as plain
 * text, column widths, and failures that only report and leave an older workbook and the directory
 * untouched. Grid marks are checked both as text prefixes and as fills, and grid_marks_table is
 * checked to carry them into CSV.
 */
#include "store/xlsx_export.hpp"

#include <gtest/gtest.h>
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "store/grid_marks.hpp"
#include "temp_dir.hpp"

namespace delist {
namespace {

using test::TempDir;

// kind is "n" for a number cell and "s" for a string, as the script reports them.
struct SheetCell {
    std::string kind;  // "n" or "s"
    std::string value;
    std::string fill;  // RRGGBB or "-"
};

struct Sheet {
    std::map<std::string, SheetCell> cells;  // by reference, "A1"
    std::map<int, double> widths;            // by column from 1
};

// The sheet as a spreadsheet program finds it, read back with Python's zipfile and XML parser.
std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Builds the command with the path in single quotes. "width first last w" lines set the width of
// each column in the range, "cell ref kind value fill" lines add a cell, and other lines are
// ignored. If popen fails, the sheet comes back empty, so the contains() assertions report it.
Sheet read_back(const std::filesystem::path& path) {
    Sheet sheet;
    const std::string command = "python3 " DELIST_READ_XLSX " '" + path.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return sheet;
    std::string output;
    char buffer[4096];
    // Reads the script's output in 4 KiB chunks until fread returns 0.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    // A non-zero exit from the script fails the test and shows its output.
    EXPECT_EQ(pclose(pipe), 0) << output;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
        if (f.size() == 4 && f[0] == "width") {
            for (int c = std::stoi(f[1]); c <= std::stoi(f[2]); ++c)
                sheet.widths[c] = std::stod(f[3]);
        } else if (f.size() == 5 && f[0] == "cell") {
            sheet.cells[f[1]] = {f[2], f[3], f[4]};
        }
    }
    return sheet;
}

// Titles become string cells in row 1, and table row r becomes sheet row r + 2. "129.50" flagged
// as a number comes back as "129.5" because it is stored as a number, not text.
TEST(XlsxExport, TableKeepsTitlesTextsAndRealNumbers) {
    TempDir dir;
    Table table;
    table.columns = {"row_no", "title", "price", "sales"};
    table.rows = {
        {{"1", true},
         {"\xE8\xBF\x9E\xE8\xA1\xA3\xE8\xA3\x99 \xE5\xA4\x8F", false},
         {"129.50", true},
         {"1520", true}},
        {{"2", true}, {"=SUM(A1:A2)", false}, {"0.99", true}, {"007", false}},
        {{"3", true}, {"@cmd|' /C calc'!A0", false}, {"-2+3", false}, {"+86", false}},
    };
    const auto path = dir / "rows.xlsx";
    std::string error;
    ASSERT_TRUE(write_xlsx(table, path, error)) << error;

    const Sheet sheet = read_back(path);
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {"A1", {"s", "row_no"}},
        {"B1", {"s", "title"}},
        {"C1", {"s", "price"}},
        {"D1", {"s", "sales"}},
        {"A2", {"n", "1"}},
        {"C2", {"n", "129.5"}},
        {"D2", {"n", "1520"}},
        {"C3", {"n", "0.99"}},
        // A formula-looking text stays text, and a text of digits keeps its leading zeros.
        {"B3", {"s", "=SUM(A1:A2)"}},
        {"D3", {"s", "007"}},
        // Texts go in as they are: no apostrophe as CSV needs, no formula either.
        {"B4", {"s", "@cmd|' /C calc'!A0"}},
        {"C4", {"s", "-2+3"}},
        {"D4", {"s", "+86"}},
        {"B2", {"s", "\xE8\xBF\x9E\xE8\xA1\xA3\xE8\xA3\x99 \xE5\xA4\x8F"}},
    };
    for (const auto& [ref, kind_value] : expected) {
        SCOPED_TRACE(ref);
        ASSERT_TRUE(sheet.cells.contains(ref));
        EXPECT_EQ(sheet.cells.at(ref).kind, kind_value.first);
        EXPECT_EQ(sheet.cells.at(ref).value, kind_value.second);
    }
    // Widths fit the widest cell: the CJK title needs more than its title, "row_no" more than "1".
    EXPECT_GT(sheet.widths.at(2), sheet.widths.at(1));
    EXPECT_GE(sheet.widths.at(1), 6 + 2);
    EXPECT_GE(sheet.widths.at(2), 2 * 3 + 1 + 2 + 2);
}

// Each failure is told in the program's words only (the library prints none of its own) and
// leaves an old workbook as it was.
TEST(XlsxExport, AFailureIsNamedAndLeavesTheOldWorkbook) {
    // The old workbook is written first. Both failures below must leave its bytes unchanged.
    TempDir dir;
    const auto old_book = dir / "week.xlsx";
    std::string error;
    ASSERT_TRUE(write_xlsx(Table{{"old"}, {{{"1", true}}}}, old_book, error)) << error;
    const std::string old_bytes = file_bytes(old_book);

    Table too_long{{"title"}, {}};
    // The titles and 1,048,576 rows are one row more than a worksheet holds.
    too_long.rows.resize(1'048'576);
    struct Case {
        const Table* table;
        std::filesystem::path path;
        std::string error;
    };
    const Table small{{"a"}, {}};
    const Case cases[] = {
        {&small, dir / "missing" / "x.xlsx",
         "cannot write " + (dir / "missing" / "x.xlsx").string() + ": No such file or directory"},
        {&too_long, old_book,
         "cannot write " + old_book.string() +
             ": 1048576 rows are more than a worksheet holds (1048575 below the titles)"},
    };
    for (const Case& c : cases) {
        // Nothing may reach stderr, so the error string is the only report.
        testing::internal::CaptureStderr();
        error.clear();
        EXPECT_FALSE(write_xlsx(*c.table, c.path, error));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(file_bytes(old_book), old_bytes);
    // The directory still holds only the old workbook, so a failed write leaves no partial or
    // temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Four icon kinds and one plain cell, each on its own row and column, with column 1 given a date
// title.
Grid marked_grid() {
    Grid grid;
    grid.set_column_title(1, "12-07");
    grid.set_cell_text(3, 1, "1520");
    grid.set_cell_icon(3, 1, kIconRedWarning);
    grid.set_cell_text(4, 2, "80");
    grid.set_cell_icon(4, 2, kIconGreenCheck);
    grid.set_cell_text(5, 3, "300");
    grid.set_cell_icon(5, 3, kIconYellowWarning);
    grid.set_cell_text(6, 4, "3");
    grid.set_cell_icon(6, 4, kIconGoldCrown);
    grid.set_cell_text(7, 5, "44");
    return grid;
}

// With text marks, an icon becomes a symbol before the count, which turns the cell into a string
// with no fill. With colours, the cell keeps its number and gets a fill. The crown has no colour,
// so it stays text in both modes, and an unmarked cell is a number in both.
TEST(XlsxExport, GridMarksAsTextOrAsColours) {
    TempDir dir;
    const Grid grid = marked_grid();
    std::string error;
    ASSERT_TRUE(write_grid_xlsx(grid, GridMarks::text, dir / "text.xlsx", error)) << error;
    ASSERT_TRUE(write_grid_xlsx(grid, GridMarks::colours, dir / "colours.xlsx", error)) << error;
    const Sheet text = read_back(dir / "text.xlsx");
    const Sheet colours = read_back(dir / "colours.xlsx");

    struct Case {
        const char* ref;
        SheetCell as_text;
        SheetCell as_colour;
    };
    // Grid row r is sheet row r + 2 (after the titles), column c is letter A + c.
    const Case cases[] = {
        {"B5", {"s", "\xE2\x96\xB2 1520", "-"}, {"n", "1520", "FFC7CE"}},
        {"C6", {"s", "\xE2\x9C\x93 80", "-"}, {"n", "80", "C6EFCE"}},
        {"D7", {"s", "\xE2\x96\xB3 300", "-"}, {"n", "300", "FFEB9C"}},
        {"E8",
         {"s", "\xE2\x99\x9A 3", "-"},
         {"s", "\xE2\x99\x9A 3", "-"}},  // a level has no colour
        {"F9", {"n", "44", "-"}, {"n", "44", "-"}},
        {"B1", {"s", "12-07", "-"}, {"s", "12-07", "-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ref);
        ASSERT_TRUE(text.cells.contains(c.ref));
        ASSERT_TRUE(colours.cells.contains(c.ref));
        for (const auto& [got, want] : {std::pair{text.cells.at(c.ref), c.as_text},
                                        std::pair{colours.cells.at(c.ref), c.as_colour}}) {
            EXPECT_EQ(got.kind, want.kind);
            EXPECT_EQ(got.value, want.value);
            EXPECT_EQ(got.fill, want.fill);
        }
    }
}

// grid_marks_table writes the marks as text before the counts, just as the text workbook does.
// Titles go to the columns, so back.rows[r] is grid row r.
TEST(GridMarks, CsvOfAGridCarriesTheMarksAsText) {
    std::ostringstream csv;
    write_csv(grid_marks_table(marked_grid()), csv);
    std::istringstream in(csv.str());
    const Table back = read_csv(in);
    ASSERT_EQ(back.rows.size(), 25u);
    EXPECT_EQ(back.rows[3][1].text, "\xE2\x96\xB2 1520");
    EXPECT_EQ(back.rows[6][4].text, "\xE2\x99\x9A 3");
    EXPECT_EQ(back.rows[7][5].text, "44");
}

}  // namespace
}  // namespace delist
