#pragma once
// A search read as data: its caption, its rows and its status, in the JSON forms the programs
// write and keep, and the rows files they read back (JSON, JSON lines or CSV).

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "market/item_row.hpp"
#include "market/search_reader.hpp"

namespace delist {

using Json = nlohmann::ordered_json;

// Something a read could not get, and why (UTF-8).
struct ReadFailure {
    std::string kind;    // what sort of request failed
    std::string what;    // the page address, batch, item id or seller it concerned
    std::string reason;  // the web outcome, HTTP status or the gateway's answer
};

struct ReadStatus {
    int pages_total = 0;
    int pages_read = 0;  // pages that came back with content
    int ids_collected = 0;
    int rows_added = 0;  // rows handed over
    int ids_left_out = 0;
    bool cancelled = false;
    std::vector<ReadFailure> failures;
};

struct ReadDocument {
    Text caption;  // GBK, as the reader gives it
    ItemRows rows;
    ReadStatus status;
};

// The status of a read that ended with outcome after handing over rows_added rows.
ReadStatus read_status(const SearchOutcome& outcome, int pages_total, int rows_added,
                       bool cancelled);

// Ids were collected and every one became a row.
bool read_is_complete(const ReadStatus& status);
// No page came back, or no row was read (also when the pages held no item).
bool read_got_nothing(const ReadStatus& status);

// The one place the status is put into JSON.
Json status_json(const ReadStatus& status);
ReadStatus status_from_json(const Json& json);
// One row: the ten fields under their names, as UTF-8 strings.
Json row_json(const ItemRow& row);
// {"caption": ..., "rows": [...], "status": {...}}
Json document_json(const ReadDocument& document);
// JSON as text, whatever its strings hold (-1: one line, as JSON lines need).
std::string json_text(const Json& json, int indent = -1);

// A rows file that cannot be taken, with the place (a line from 1) where it went wrong.
class RowsFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The most rows a rows file may hold. A read gives at most 6 pages of 40 items; a million rows
// are years of reads put together, and the grids still fill them in a moment.
constexpr std::size_t kMaxRows = 1'000'000;

// A rows file as `read` writes it: the JSON document (or a plain array of rows), JSON lines (rows
// and a closing status line) or CSV with a title line; the form is told from the content. Rows are
// converted to GBK; fields that are missing stay empty. Throws RowsFileError, also for more than
// kMaxRows rows.
ReadDocument parse_rows_file(const std::string& content);

}  // namespace delist
