#pragma once
// The rank samples of watches: a watch that samples ranks has its keyword's result pages read
// every few hours, the pages alone, and the place of every item on them kept; its own items'
// sales and delisting times are kept once a day from their item pages.

#include <filesystem>
#include <string>
#include <vector>

#include "store/watch_run.hpp"
#include "store/watches.hpp"

namespace delist {

// The watch samples ranks and has not done so for rank_every_hours (never: due).
bool rank_due(const Watch& watch, const DateTime& now);

struct RankWatchResult {
    WatchId id = 0;
    Text entry;
    int pages = 0;
    int pages_read = 0;
    bool saved = false;
    std::string problem;  // UTF-8: why the ranks or an own item's sample were not kept
};

// Every watch whose rank read is due (with options.all, every one that samples ranks). A read
// that got no page is not kept and leaves its watch due. A watch whose rank read another runner
// has claimed, or has done since the list was read, is left to it. False with error set when the
// watches cannot be listed.
bool run_rank_watches(const std::filesystem::path& store_path, const WatchRunOptions& options,
                      std::vector<RankWatchResult>& results, std::string& error);

}  // namespace delist
