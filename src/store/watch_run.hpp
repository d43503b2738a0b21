#pragma once
// Runs the watches that are due: each is read as `delist-cli read --save` reads, the read saved,
// compared with the watch's previous read and digested; the watch then remembers the run. A read
// that got nothing is not saved and leaves the watch due, so the next run tries again. A watch
// another runner has claimed, or has run since the list was read, is left to it. Blocking:
// the window calls it off its own thread, on a store of that thread.

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "store/read_document.hpp"
#include "store/watch_digest.hpp"

namespace delist {

struct WatchRunOptions {
    bool all = false;  // every watch, due or not
    DateTime now;      // Beijing time: what is due, and the time the runs are recorded at
    bool gzip = false;
    int max_in_flight = 8;
    const std::atomic<bool>* cancel = nullptr;
    FailureWords words;  // how failures are told in problems
    // Before each watch's read (progress).
    std::function<void(const Watch&)> starting;
    // Before each watch's rank read (progress).
    std::function<void(const Watch&)> sampling_ranks;
};

struct WatchRunReport {
    std::vector<WatchDigest> digests;  // one per watch run, by id
    int failed = 0;                    // reads that got nothing or could not be saved
    int incomplete = 0;                // saved, but some pages or items failed
};

// False with error set when the watches cannot be listed.
bool run_watches(const std::filesystem::path& store_path, const WatchRunOptions& options,
                 WatchRunReport& report, std::string& error);

// The own items of a watch, numbered from 1: looked up by id (those that cannot be are left out,
// told in problem), or its own sales.
std::vector<OwnItemSales> watch_own_items(const Watch& watch, bool gzip, const FailureWords& words,
                                          std::string& problem);

}  // namespace delist
