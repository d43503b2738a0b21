/*
 * Moves tables of UTF-8 texts between memory, CSV and a terminal. On writing, fields are quoted by
 * the CSV rules, and seller texts a spreadsheet would run as formulas get an apostrophe before
 * them. On reading, the whole stream becomes records, each field is checked as UTF-8, and that
 * apostrophe comes off again, so a write followed by a read gives back the same texts. The aligned
 * writer drops control characters, measures cells in terminal columns through ICU and pads each
 * column to its widest cell. The item-row and grid builders decide which cells may count as
 * numbers; number cells never get the apostrophe.
 */
#include "store/table.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "text/display_text.hpp"
#include "text/encoding.hpp"

namespace delist {

namespace {

// The three bytes that write_csv writes first and read_csv_records skips at the start of a text.
const char kByteOrderMark[] = "\xEF\xBB\xBF";

// A field that starts like a byte-order mark is quoted too, or a reader would take it for one.
bool needs_quotes(const std::string& field) {
    return field.find_first_of(",\"\r\n") != std::string::npos || field.starts_with(kByteOrderMark);
}

// A text a spreadsheet would run as a formula: its first character after any apostrophes is one
// that starts a formula, or a tab or carriage return that the spreadsheet drops before one.
bool starts_like_formula(std::string_view text) {
    // Leading apostrophes are passed over first, so "''=x" counts as formula-like, while an empty
    // or all-apostrophe text does not.
    const std::size_t first = text.find_first_not_of('\'');
    return first != std::string_view::npos &&
           std::string_view("=+-@\t\r").find(text[first]) != std::string_view::npos;
}

// Texts from sellers are kept as text by an apostrophe before them; counting the apostrophes
// already there too makes reading back give the text exactly.
void write_field(const std::string& field, bool text, std::ostream& out) {
    // Example: the seller text "=SUM(A1)" is written '=SUM(A1), and "'=x" becomes ''=x; the reader
    // takes off exactly one apostrophe. Cells passed with text false (the number cells) are
    // written unchanged, so a number -5 stays -5.
    const bool guarded = text && starts_like_formula(field);
    if (!needs_quotes(field)) {
        out << (guarded ? "'" : "") << field;
        return;
    }
    // When the field is quoted, the apostrophe goes inside the quotes and each quote in the field
    // is doubled: a"b is written "a""b".
    out << '"' << (guarded ? "'" : "");
    for (const char c : field) {
        if (c == '"') out << '"';
        out << c;
    }
    out << '"';
}

// Optional minus, digits, optionally a point and more digits.
bool reads_as_number(const std::string& text) {
    std::size_t i = text.starts_with('-') ? 1 : 0;
    const std::size_t digits_from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // Examples: "-12.5" and "7" pass. "-", ".5", "12." and "1e3" fail, because there are no digits
    // before the point, none after it, or another character follows.
    if (i == digits_from) return false;
    if (i == text.size()) return true;
    if (text[i] != '.' || ++i == text.size()) return false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i == text.size();
}

// Terminal columns of a UTF-8 text: wide and full-width characters take two, combining marks none.
int display_width(const std::string& text) {
    int width = 0;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        // A malformed byte sequence gives a negative code point, and it is counted as one column.
        if (c < 0) {
            ++width;
            continue;
        }
        if (u_getCombiningClass(c) != 0 || u_charType(c) == U_NON_SPACING_MARK) continue;
        const auto east_asian = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
        width += east_asian == U_EA_WIDE || east_asian == U_EA_FULLWIDTH ? 2 : 1;
    }
    return width;
}

TableCell number_cell_if(std::string text, bool may_be_number) {
    // Only cells the caller allows are tested, so a title or nick made of digits stays text.
    const bool number = may_be_number && reads_as_number(text);
    return TableCell{std::move(text), number};
}

}  // namespace

TableError::TableError(int line, const std::string& what)
    : std::runtime_error("line " + std::to_string(line) + ": " + what), line_(line) {}

void write_csv_record(const std::vector<std::string>& fields, std::ostream& out) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out << ',';
        write_field(fields[i], true, out);
    }
    // CRLF ends every record, the last one included.
    out << "\r\n";
}

void write_csv(const Table& table, std::ostream& out) {
    out << kByteOrderMark;
    write_csv_record(table.columns, out);
    for (const auto& row : table.rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) out << ',';
            write_field(row[i].text, !row[i].number, out);
        }
        out << "\r\n";
    }
}

std::vector<CsvRecord> read_csv_records(std::istream& in) {
    // The whole stream is read into memory first. i is the cursor, starting after the three-byte
    // mark if there is one, and line counts the line ends consumed, starting at 1.
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<CsvRecord> records;
    std::size_t i = text.starts_with(kByteOrderMark) ? 3 : 0;
    int line = 1;
    while (i < text.size()) {
        CsvRecord record;
        record.line = line;
        std::string field;
        bool record_done = false;
        while (!record_done) {
            field.clear();
            // In a quoted field a doubled quote is a literal quote and a lone quote closes the
            // field; line ends inside stay in the text and advance line.
            if (i < text.size() && text[i] == '"') {
                const int opened_on = line;
                ++i;
                while (true) {
                    // Running out of text before the closing quote reports the line where the
                    // quote opened, not where the text ended.
                    if (i >= text.size())
                        throw TableError(opened_on, "a quoted field is not closed");
                    const char c = text[i++];
                    if (c == '"') {
                        if (i < text.size() && text[i] == '"') {
                            field += '"';
                            ++i;
                            continue;
                        }
                        break;
                    }
                    if (c == '\n') ++line;
                    field += c;
                }
                // Only a comma, a line end or the end of the text may follow a closing quote, so
                // "a"b throws.
                if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n')
                    throw TableError(line, "text after a closing quote");
            } else {
                while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
                    // An unquoted field ends at a comma, CR, LF or the end of the text; a quote
                    // inside it is an error, not text.
                    if (text[i] == '"') throw TableError(line, "a quote inside an unquoted field");
                    field += text[i++];
                }
            }
            if (!is_valid_utf8(field)) throw TableError(line, "the text is not UTF-8");
            // This reverses write_field: one apostrophe comes off only when what follows all the
            // leading apostrophes starts like a formula, so a plain "'abc" keeps its apostrophe.
            if (field.starts_with('\'') && starts_like_formula(field)) field.erase(0, 1);
            record.fields.push_back(field);
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            // CRLF, a lone LF and a lone CR each end a record, and line advances once for any of
            // them.
            if (i < text.size() && text[i] == '\r') ++i;
            if (i < text.size() && text[i] == '\n') ++i;
            ++line;
            record_done = true;
        }
        // A blank line holds no record.
        if (record.fields.size() == 1 && record.fields[0].empty()) continue;
        records.push_back(std::move(record));
    }
    return records;
}

Table read_csv(std::istream& in) {
    std::vector<CsvRecord> records = read_csv_records(in);
    Table table;
    if (records.empty()) return table;
    // The first record is moved out as the titles; a file holding only titles gives a table with
    // no rows.
    table.columns = std::move(records.front().fields);
    for (std::size_t r = 1; r < records.size(); ++r) {
        CsvRecord& record = records[r];
        if (record.fields.size() != table.columns.size())
            throw TableError(record.line, std::to_string(record.fields.size()) + " fields where " +
                                              std::to_string(table.columns.size()) +
                                              " columns are titled");
        std::vector<TableCell> row;
        // Every cell read back is text. Writing such a table again therefore guards any
        // formula-like text, a -5 included.
        for (std::string& field : record.fields) row.push_back(TableCell{std::move(field), false});
        table.rows.push_back(std::move(row));
    }
    return table;
}

void write_aligned(const Table& table, std::ostream& out) {
    // A terminal is shown no control character: a title cannot recolour it or forge a row.
    Table shown = table;
    for (std::string& column : shown.columns) column = visible_text(column);
    for (auto& row : shown.rows)
        for (TableCell& cell : row) cell.text = visible_text(cell.text);
    const std::size_t count = shown.columns.size();
    // Each width starts from its title's width and grows to the widest cell. Cells beyond the
    // titled columns are neither measured nor shown.
    std::vector<int> widths(count, 0);
    for (std::size_t c = 0; c < count; ++c) widths[c] = display_width(shown.columns[c]);
    for (const auto& row : shown.rows)
        for (std::size_t c = 0; c < count && c < row.size(); ++c)
            widths[c] = std::max(widths[c], display_width(row[c].text));

    auto write_line = [&](auto cell_at) {
        std::string line;
        for (std::size_t c = 0; c < count; ++c) {
            const auto [text, right] = cell_at(c);
            // The padding cannot be negative, because each width is the maximum over its column's
            // title and cells.
            const std::string padding(static_cast<std::size_t>(widths[c] - display_width(text)),
                                      ' ');
            if (c > 0) line += "  ";
            // Number cells are padded on the left, and texts and titles on the right, with two
            // spaces between columns. Example: with widths 4 and 3, the text "ab" and the number
            // "7" give "ab      7".
            line += right ? padding + text : text + padding;
        }
        // No trailing blanks from a last column padded to its width.
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << '\n';
    };
    write_line(
        [&](std::size_t c) { return std::pair<std::string, bool>(shown.columns[c], false); });
    for (const auto& row : shown.rows) {
        write_line([&](std::size_t c) {
            // A row shorter than the titles shows empty cells for the missing columns.
            if (c >= row.size()) return std::pair<std::string, bool>({}, false);
            return std::pair<std::string, bool>(row[c].text, row[c].number);
        });
    }
}

const std::vector<std::string>& item_row_field_names() {
    static const std::vector<std::string> names = {"row_no",    "title",       "nick",      "level",
                                                   "list_time", "delist_time", "time_left", "price",
                                                   "sales",     "item_id"};
    return names;
}

Table item_rows_table(const ItemRows& rows) {
    Table table;
    table.columns = item_row_field_names();
    for (const ItemRow& item : rows) {
        std::vector<TableCell> row;
        // Indexes 0, 7 and 8 are row_no, price and sales in the order of item_row_field_names, and
        // 10 is the length of that list.
        for (int c = 0; c < 10; ++c) {
            const bool may_be_number = c == 0 || c == 7 || c == 8;
            row.push_back(number_cell_if(utf8_of(item_row_cell(item, c)), may_be_number));
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

Table grid_table(const Grid& grid) {
    Table table;
    for (int c = 0; c < Grid::kColumns; ++c) table.columns.push_back(utf8_of(grid.column_title(c)));
    for (int r = 0; r < Grid::kRows; ++r) {
        std::vector<TableCell> row;
        for (int c = 0; c < Grid::kColumns; ++c)
            row.push_back(number_cell_if(utf8_of(grid.cell_text(r, c)), c > 0));
        table.rows.push_back(std::move(row));
    }
    return table;
}

}  // namespace delist
