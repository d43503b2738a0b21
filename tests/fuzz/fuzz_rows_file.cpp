// Rows files come from users and other programs: any bytes either give rows or a RowsFileError
// that says where, never a crash. What was read comes back unchanged when written again: the CSV
// records through the CSV writer, the rows through the JSON document.

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "store/read_document.hpp"
#include "store/table.hpp"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

bool says_where(const std::string& message) {
    return message.starts_with("line ") || message.starts_with("row ");
}

void csv_round_trip(const std::string& content) {
    std::istringstream in(content);
    std::vector<delist::CsvRecord> records;
    try {
        records = delist::read_csv_records(in);
    } catch (const delist::TableError& e) {
        check(e.line() >= 1 && says_where(e.what()));
        return;
    }
    std::ostringstream out;
    for (const auto& record : records) delist::write_csv_record(record.fields, out);
    std::istringstream again(out.str());
    const std::vector<delist::CsvRecord> back = delist::read_csv_records(again);
    check(back.size() == records.size());
    for (std::size_t i = 0; i < back.size(); ++i) check(back[i].fields == records[i].fields);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    csv_round_trip(content);

    delist::ReadDocument document;
    try {
        document = delist::parse_rows_file(content);
    } catch (const delist::RowsFileError& e) {
        check(says_where(e.what()));
        return 0;
    }
    for (const delist::ItemRow& row : document.rows)
        for (int c = 0; c < 10; ++c)
            check(delist::item_row_cell(row, c).find('\0') == std::string::npos);
    const delist::ReadDocument back =
        delist::parse_rows_file(delist::json_text(delist::document_json(document)));
    check(back.rows == document.rows);
    return 0;
}
