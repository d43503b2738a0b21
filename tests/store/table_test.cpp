/*
 * Tests the Table text formats. write_csv writes a byte order mark and CRLF record ends. It quotes
 * only fields holding a comma, quote or line break, and puts an apostrophe before texts a
 * spreadsheet would run as formulas. read_csv undoes all of this, so every text round-trips
 * exactly, and it throws TableError naming the line on malformed input. read_csv_records returns
 * each record with the line it starts on. Further cases cover write_aligned's padding, the
 * conversion of item rows and sales grids into tables with number cells flagged, and the UTF-8
 * conversion helpers.
 */
#include "store/table.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "analysis/distribution.hpp"
#include "text/encoding.hpp"
#include "utf8.hpp"

namespace delist {
namespace {

TEST(TableTest, CsvQuotesOnlyWhatNeedsItAndEndsLinesWithCrLf) {
    Table table;
    table.columns = {"a", "b,c"};
    // Each cell is its text and a flag telling whether it holds a number.
    table.rows = {{{"plain", false}, {"say \"hi\"", false}},
                  {{"two\nlines", false}, {"", false}},
                  {{u8s(u8"连衣裙"), false}, {"12.50", true}}};
    std::ostringstream out;
    write_csv(table, out);
    // Only "b,c" and the cells with quotes or a line break are quoted, and inner quotes are
    // doubled. The line break inside a field stays a bare LF while the record ends with CRLF, and
    // an empty last field leaves nothing before the CRLF.
    EXPECT_EQ(out.str(),
              "\xEF\xBB\xBF"
              "a,\"b,c\"\r\n"
              "plain,\"say \"\"hi\"\"\"\r\n"
              "\"two\nlines\",\r\n" +
                  u8s(u8"连衣裙") + ",12.50\r\n");

    std::istringstream in(out.str());
    const Table back = read_csv(in);
    EXPECT_EQ(back.columns, table.columns);
    ASSERT_EQ(back.rows.size(), table.rows.size());
    for (std::size_t r = 0; r < back.rows.size(); ++r)
        for (std::size_t c = 0; c < 2; ++c) EXPECT_EQ(back.rows[r][c].text, table.rows[r][c].text);
}

// A text a spreadsheet would run as a formula gets an apostrophe; numbers and other texts are
// written as they are, and reading the file back gives every text exactly.
TEST(TableTest, CsvKeepsFormulaLikeTextsAsText) {
    struct Case {
        TableCell cell;
        std::string written;
    } cases[] = {
        {{"=HYPERLINK(\"http://x\",\"y\")", false}, "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {{"+86 138", false}, "'+86 138"},
        {{"-2+3", false}, "'-2+3"},
        {{"@SUM(A1)", false}, "'@SUM(A1)"},
        {{"\t=1", false}, "'\t=1"},
        {{"\r=1", false}, "\"'\r=1\""},
        // Apostrophes already before such a text get one more, so reading takes exactly one off.
        {{"'=1", false}, "''=1"},
        {{"'plain", false}, "'plain"},
        {{"a=b", false}, "a=b"},
        {{u8s(u8"－全角"), false}, u8s(u8"－全角")},
        {{"-12.50", true}, "-12.50"},
        {{"", false}, ""},
    };
    // The column title "=title" is formula-like as well, so the header line gets its apostrophe
    // just as the cells do.
    Table table{{"=title", "x"}, {}};
    for (const Case& c : cases) table.rows.push_back({c.cell, {"x", false}});
    std::ostringstream out;
    write_csv(table, out);
    std::string expected = "\xEF\xBB\xBF'=title,x\r\n";
    // The cases show that only a text whose first character after any apostrophes starts a formula
    // gets one more apostrophe. "'plain" is written and read as it is, "'=1" becomes "''=1", and
    // "\r=1" is quoted for its CR after the prefix.
    for (const Case& c : cases) expected += c.written + ",x\r\n";
    EXPECT_EQ(out.str(), expected);

    std::istringstream in(out.str());
    const Table back = read_csv(in);
    EXPECT_EQ(back.columns, table.columns);
    // Reading takes exactly one apostrophe off only where writing added one, so each first cell
    // reads back as the case's original text.
    ASSERT_EQ(back.rows.size(), std::size(cases));
    for (std::size_t r = 0; r < back.rows.size(); ++r)
        EXPECT_EQ(back.rows[r][0].text, cases[r].cell.text) << r;
}

// A streamed record has no mark before it: a first field that starts like one must survive.
TEST(TableTest, CsvRecordStartingLikeAByteOrderMarkReadsBack) {
    std::ostringstream out;
    // write_csv_record writes no byte order mark, so a first field that begins with those three
    // bytes is quoted. read_csv_records then returns them intact.
    write_csv_record({"\xEF\xBB\xBFx", "y"}, out);
    EXPECT_EQ(out.str(), "\"\xEF\xBB\xBFx\",y\r\n");
    std::istringstream in(out.str());
    EXPECT_EQ(read_csv_records(in).at(0).fields, (std::vector<std::string>{"\xEF\xBB\xBFx", "y"}));
}

TEST(TableTest, CsvRecordsCountLinesAcrossQuotedLineBreaks) {
    std::istringstream in("h1,h2\n\"x\ny\nz\",1\n\nlast,\"\"\n");
    const std::vector<CsvRecord> records = read_csv_records(in);
    // read_csv_records does not set the header apart, so it counts as the first of the three
    // records.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].line, 2);
    EXPECT_EQ(records[1].fields, (std::vector<std::string>{"x\ny\nz", "1"}));
    // The blank line 5 holds no record.
    EXPECT_EQ(records[2].line, 6);
    EXPECT_EQ(records[2].fields, (std::vector<std::string>{"last", ""}));
}

TEST(TableTest, MalformedCsvNamesItsLine) {
    struct Case {
        const char* csv;
        int line;
        const char* reason;
    } cases[] = {
        {"a,b\r\n1,\"open\r\n2,3\r\n", 2, "not closed"},
        {"a,b\n1,x\"y\n", 2, "quote inside"},
        {"a,b\n\"q\"r,1\n", 2, "after a closing quote"},
        {"a,b\n\"1\n2\",3\n4,5,6\n", 4, "3 fields where 2"},
        {"a,b\n1,2\n\xFF,1\n", 3, "not UTF-8"},
    };
    // A case that parses without throwing counts as a failure. Otherwise the message must hold the
    // reason and begin with "line N: ".
    for (const auto& c : cases) {
        std::istringstream in(c.csv);
        try {
            read_csv(in);
            ADD_FAILURE() << "accepted: " << c.csv;
        } catch (const TableError& e) {
            EXPECT_EQ(e.line(), c.line) << c.csv;
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind("line " + std::to_string(c.line) + ": ", 0), 0u)
                << e.what();
        }
    }
}

// Column width is the widest cell, with each wide character counting 2, so the first column is 6
// ("连衣裙"). Columns are joined by two spaces, titles are left-aligned and numbers are
// right-aligned. "ab" gets 4 padding spaces plus the 2-space gap before "1234", and the empty last
// cell leaves no trailing spaces.
TEST(TableTest, AlignedColumnsCountWideCharactersTwiceAndPutNumbersRight) {
    Table table;
    table.columns = {u8s(u8"标题"), "n", "x"};
    table.rows = {{{u8s(u8"连衣裙"), false}, {"5", true}, {"a", false}},
                  {{"ab", false}, {"1234", true}, {"", false}}};
    std::ostringstream out;
    write_aligned(table, out);
    EXPECT_EQ(out.str(),
              u8s(u8"标题    n     x\n") + u8s(u8"连衣裙     5  a\n") + "ab      1234\n");
}

// Flags come from the field, not from the text: "123" in the title column is not a number, and an
// empty sales cell is not a number either.
TEST(TableTest, ItemRowsAndGridsBecomeUtf8WithTheirNumbersFlagged) {
    ItemRow row{"1", "123", "nick", "三心", "", "", "", "12.50", "", "99"};
    const Table rows = item_rows_table({row});
    ASSERT_EQ(rows.columns.size(), 10u);
    EXPECT_EQ(rows.columns[5], "delist_time");
    const std::vector<TableCell>& cells = rows.rows.at(0);
    EXPECT_EQ(cells[3].text, u8s(u8"三心"));
    // The title reads as a number but is none; an empty sales cell is no number either.
    const bool numbers[] = {true, false, false, false, false, false, false, true, false, false};
    for (int c = 0; c < 10; ++c) EXPECT_EQ(cells[c].number, numbers[c]) << c;

    Grid grid;
    ItemRows sold = {{"", "", "", "", "", "2026-03-02 10:15:00", "", "9.90", "300", ""}};
    // The single sale at 10:15 on the day of now falls into the grid row labelled for 10 o'clock,
    // which is table row 9, under the first date column "3-2". The 25 rows are the hours plus a
    // final row.
    fill_grid_by_sales(sold, grid, DateTime{2026, 3, 2, 8, 0, 0});
    const Table table = grid_table(grid);
    EXPECT_EQ(table.columns.front(), "");
    EXPECT_EQ(table.columns.back(), u8s(u8"总计"));
    EXPECT_EQ(table.columns[1], "3-2");
    ASSERT_EQ(table.rows.size(), 25u);
    EXPECT_EQ(table.rows[9][0].text, u8s(u8"上午10点"));
    EXPECT_FALSE(table.rows[9][0].number);
    EXPECT_EQ(table.rows[9][1].text, "300");
    EXPECT_TRUE(table.rows[9][1].number);
    EXPECT_TRUE(table.rows[24][8].text.empty());
    EXPECT_TRUE(table.rows[24][2].number);
}

// The native literal "连衣裙" is Text in the tests' source encoding. text_of_utf8 throws
// invalid_argument on a truncated sequence and on an embedded NUL.
TEST(TableTest, Utf8ConversionRejectsWhatATextCannotHold) {
    EXPECT_EQ(text_of_utf8(u8s(u8"连衣裙")), "连衣裙");
    EXPECT_EQ(text_of_utf8(""), "");
    EXPECT_EQ(utf8_of("连衣裙"), u8s(u8"连衣裙"));
    EXPECT_THROW(text_of_utf8("a\xC3"), std::invalid_argument);
    EXPECT_THROW(text_of_utf8(std::string("a\0b", 3)), std::invalid_argument);
}

}  // namespace
}  // namespace delist
