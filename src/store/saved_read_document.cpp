/*
 * Converts between a finished read's document and the record the store keeps. The status travels
 * as JSON text, and its failure count is copied out beside it.
 */
#include "store/saved_read_document.hpp"

namespace delist {

SavedRead saved_read_of(const ReadDocument& document, const Text& entry, int page_count, bool gzip,
                        const DateTime& started_at, const DateTime& ended_at) {
    SavedRead read;
    read.entry = entry;
    read.caption = document.caption;
    read.page_count = page_count;
    read.gzip = gzip;
    read.started_at = started_at;
    read.ended_at = ended_at;
    read.status_json = json_text(status_json(document.status));
    // The count is kept apart from the JSON so the list of saved reads can show it without parsing
    // the status.
    read.failures = static_cast<int>(document.status.failures.size());
    read.rows = document.rows;
    return read;
}

ReadDocument document_of(const SavedRead& read) {
    ReadDocument document;
    document.caption = read.caption;
    document.rows = read.rows;
    document.status = status_from_json(read_json<Json>(read.status_json).value);
    // For example, a first-schema read of 3 pages and 120 rows gets pages_total and pages_read 3,
    // and ids_collected and rows_added 120.
    if (read.status_json == "{}") {
        // The first schema kept no status: say what the rows show.
        const int rows = static_cast<int>(read.rows.size());
        document.status.pages_total = document.status.pages_read = read.page_count;
        document.status.ids_collected = document.status.rows_added = rows;
    }
    return document;
}

}  // namespace delist
