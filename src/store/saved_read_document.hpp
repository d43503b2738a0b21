#pragma once
// A read as the store keeps it and as the programs write it: the same caption, rows and status.

#include "store/read_document.hpp"
#include "store/saved_reads.hpp"

namespace delist {

// What to keep of a finished read: its entry and choices, its times and its document.
SavedRead saved_read_of(const ReadDocument& document, const Text& entry, int page_count, bool gzip,
                        const DateTime& started_at, const DateTime& ended_at);

// The saved read in the shape `read --format json` writes. A status that does not parse comes
// back empty; a read of the first schema, which kept none, gets one from its rows.
ReadDocument document_of(const SavedRead& read);

}  // namespace delist
