#pragma once
// A search read that has ended, as the search page hands it to whoever keeps reads.

#include "market/item_row.hpp"
#include "market/search_reader.hpp"
#include "text/time.hpp"

namespace delist {

// A search read that has ended, as it was asked for and as it went.
struct CompletedRead {
    Text entry;  // keyword or search link
    Text caption;
    int page_count = 0;
    bool gzip = false;
    DateTime started;
    DateTime ended;
    SearchOutcome outcome;
    ItemRows rows;  // the rows it added, numbered as in the list
};

}  // namespace delist
