/*
 * Checks the file exports built on tables. A saved read is stored, loaded back, turned into a
 * table by item_rows_table, written as CSV by export_table, then parsed again by read_csv and
 * compared cell by cell. export_grid picks a workbook or a CSV from the file name. A failed export
 * returns false and names the file in its error text.
 */
#include "store/table_export.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "store/saved_reads.hpp"
#include "temp_dir.hpp"
#include "text/encoding.hpp"

namespace delist {
namespace {

using test::TempDir;

// Binary mode gives the file's bytes unchanged, so the checks see the byte order mark and the CRLF
// record ends as written.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(TableExport, ASavedReadGoesToCsvAndComesBackTheSame) {
    TempDir dir;
    SavedRead read;
    read.entry = "连衣裙";
    // The first row packs a comma, doubled quotes and a line break into one title, so it must be
    // quoted. The second row starts with '=', so the export must put an apostrophe before it.
    read.rows = {
        {"1", "雪纺, \"显瘦\" 连衣裙\n新款", "小店", "3钻", "2026-12-05 10:00:00",
         "2026-12-12 10:00:00", "1天", "129.00", "1520", "601001"},
        {"2", "=HYPERLINK(\"x\")", "", "", "", "", "", "", "", "601002"},
    };
    ReadStore store(dir / "reads.sqlite");
    // The export starts from what a load returns, not from the in-memory rows, so both the store
    // and the CSV lie on the round trip.
    const ReadId id = store.save(read).value();
    const ItemRows saved = store.load(id)->rows;

    std::string error;
    ASSERT_TRUE(export_table(item_rows_table(saved), dir / "rows.csv", error)) << error;
    const std::string csv = file_text(dir / "rows.csv");
    // Every CSV from export_table starts with the UTF-8 byte order mark.
    EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    // What the window exports is as safe in a spreadsheet as what delist-cli writes.
    EXPECT_NE(csv.find("\r\n2,\"'=HYPERLINK(\"\"x\"\")\","), std::string::npos) << csv;
    std::ifstream in(dir / "rows.csv", std::ios::binary);
    const Table back = read_csv(in);
    EXPECT_EQ(back.columns, item_row_field_names());
    ASSERT_EQ(back.rows.size(), saved.size());
    // read_csv yields UTF-8 while item_row_cell yields Text, so each expected cell is converted
    // with utf8_of. The 10 is the number of item row fields.
    for (std::size_t r = 0; r < saved.size(); ++r)
        for (int c = 0; c < 10; ++c)
            EXPECT_EQ(back.rows[r][c].text, utf8_of(item_row_cell(saved[r], c)))
                << "row " << r << " column " << c;
}

// The extension is matched without regard to case, so ".XLSX" also gives a zip file, whose bytes
// begin with "PK". A name with no extension falls back to CSV.
TEST(TableExport, TheNameChoosesTheFormat) {
    TempDir dir;
    Grid grid;
    grid.set_cell_text(0, 1, "15");
    // The icon becomes a text mark in front of the cell's count in the CSV, which is checked after
    // the loop.
    grid.set_cell_icon(0, 1, kIconRedWarning);
    struct Case {
        const char* name;
        std::string starts_with;
    };
    const Case cases[] = {{"grid.xlsx", "PK"},
                          {"grid.XLSX", "PK"},
                          {"grid.csv", "\xEF\xBB\xBF"},
                          {"grid", "\xEF\xBB\xBF"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        ASSERT_TRUE(export_grid(grid, dir / c.name, error)) << error;
        EXPECT_EQ(file_text(dir / c.name).substr(0, c.starts_with.size()), c.starts_with);
    }
    EXPECT_NE(file_text(dir / "grid.csv").find("\xE2\x96\xB2 15"), std::string::npos);

    std::string error;
    // The parent directory does not exist, so the open fails, and the error text must mention the
    // file name.
    EXPECT_FALSE(export_table(Table{{"a"}, {}}, dir / "no" / "such.csv", error));
    EXPECT_NE(error.find("such.csv"), std::string::npos) << error;
}

}  // namespace
}  // namespace delist
