#pragma once
// A search read as data: its caption, its rows and its status, in the JSON forms the programs
// write and keep, and the rows files they read back (JSON, JSON lines or CSV).

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "market/bounded_json.hpp"
#include "market/item_row.hpp"
#include "market/search_reader.hpp"

namespace delist {

using Json = nlohmann::ordered_json;

struct ReadStatus {
    int pages_total = 0;
    int pages_read = 0;  // pages that came back with content
    int ids_collected = 0;
    int rows_added = 0;  // rows handed over
    int ids_left_out = 0;
    bool cancelled = false;
    std::vector<Failure> failures;
    std::map<Text, int> requests;  // by host ("name:port"), retries included
    int retries = 0;
    int cache_hits = 0;
};

struct ReadDocument {
    Text caption;  // GBK, as the reader gives it
    ItemRows rows;
    ReadStatus status;
};

// The status of a read that ended with outcome after handing over rows_added rows.
ReadStatus read_status(const SearchOutcome& outcome, int pages_total, int rows_added,
                       bool cancelled);

// Runs the read and collects it: the caption, the rows numbered from 1 as they arrive (each one
// also handed to callbacks.row, numbered, under the document's lock) and the status, counting
// request.page_count pages. callbacks.caption is the document's own.
ReadDocument read_into_document(const SearchRequest& request, SearchCallbacks callbacks);

// Ids were collected and every one became a row.
bool read_is_complete(const ReadStatus& status);
// No page came back, or no row was read (also when the pages held no item).
bool read_got_nothing(const ReadStatus& status);

// A failure told in words (UTF-8), by the program that writes it out.
using FailureWords = std::function<std::string(const Failure&)>;

// {"kind", "what", "code", "reason" (when words are given), "source"} and, when there are,
// "http_status", "gateway_code", "gateway_msg", "gateway_sub_code", "gateway_sub_msg" and "count".
Json failure_json(const Failure& failure, const FailureWords& words = {});
// Back from failure_json; a failure kept without a code (before codes were kept) reads as a
// failed request.
Failure failure_from_json(const Json& json);

// The one place the status is put into JSON.
Json status_json(const ReadStatus& status, const FailureWords& words = {});
ReadStatus status_from_json(const Json& json);
// One row: the ten fields under their names, as UTF-8 strings.
Json row_json(const ItemRow& row);
// {"caption": ..., "rows": [...], "status": {...}}
Json document_json(const ReadDocument& document, const FailureWords& words = {});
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
