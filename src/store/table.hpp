#pragma once
// A table of UTF-8 texts as the programs hand it on: to a CSV file that spreadsheets open, to a
// terminal with aligned columns, and back from a CSV file.

#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/grid.hpp"
#include "market/item_row.hpp"

namespace delist {

struct TableCell {
    std::string text;     // UTF-8
    bool number = false;  // a value a spreadsheet should take as a number
};

struct Table {
    std::vector<std::string> columns;  // UTF-8 titles
    std::vector<std::vector<TableCell>> rows;
};

// Malformed input, with the line (from 1) where it was found.
class TableError : public std::runtime_error {
  public:
    TableError(int line, const std::string& what);
    int line() const { return line_; }

  private:
    int line_;
};

// A byte-order mark, the titles, then the rows: RFC 4180 quoting, CRLF line ends. A text that
// begins with =, +, -, @, a tab or a carriage return (a formula to a spreadsheet) is written with
// an apostrophe before it; number cells never are.
void write_csv(const Table& table, std::ostream& out);
// One record of texts without the byte-order mark, for writers that stream their rows.
void write_csv_record(const std::vector<std::string>& fields, std::ostream& out);

struct CsvRecord {
    int line = 0;  // where the record starts
    std::vector<std::string> fields;
};
// Every record of a CSV text (a leading byte-order mark is skipped; CRLF or LF line ends; the
// apostrophe write_csv puts before a formula-like text is taken off again). Throws
// TableError for a stray quote, an unterminated quoted field or text that is not UTF-8.
std::vector<CsvRecord> read_csv_records(std::istream& in);
// The first record as the columns, the others as rows; every row must have as many fields.
Table read_csv(std::istream& in);

// Columns padded to their widest cell (wide CJK characters count two), numbers to the right.
void write_aligned(const Table& table, std::ostream& out);

// The ten fields under their names; row_no, price and sales are numbers when they read as one.
Table item_rows_table(const ItemRows& rows);
// The grid's titles and its 25 rows as shown; cells outside the hour labels that read as numbers
// (sales, prices, totals) are numbers.
Table grid_table(const Grid& grid);

// The names of the ten ItemRow fields, in column order.
const std::vector<std::string>& item_row_field_names();

}  // namespace delist
