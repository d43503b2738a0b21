#pragma once
// Watches: keywords (or search links) the program reads again on its own every few hours, kept
// in the database of the saved reads. Each remembers when it last ran, the read it last saved and
// the digest of that run, so the next run compares against that read and the window can show the
// digest that the hourly timer wrote.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/saved_reads.hpp"
#include "text/time.hpp"

namespace delist {

class Database;

using WatchId = std::int64_t;

constexpr int kDefaultWatchHours = 24;

struct Watch {
    WatchId id = 0;
    Text entry;  // keyword or search link
    int pages = 2;
    int every_hours = kDefaultWatchHours;
    // The seller's own items, by item id; or, without them, own sales (none: no own item).
    std::vector<std::string> own_ids;
    std::optional<std::int64_t> own_sales;
    // The nick of the shop the own items are in; empty for watches of the days of one shop.
    std::string shop;
    std::optional<DateTime> last_run;  // Beijing time; none before the first run
    ReadId last_read_id = 0;           // 0 before the first read
    std::string last_digest = "{}";    // UTF-8 JSON: this watch's entry of the last digest
    // Hours between two rank reads of its pages (store/rank_watch.hpp); 0: none.
    int rank_every_hours = 0;
    std::optional<DateTime> last_rank_run;
};

// Never run, or run at least every_hours before now.
bool watch_due(const Watch& watch, const DateTime& now);

class WatchStore {
  public:
    // At the path, or in the database DELIST_DATABASE_URL names.
    explicit WatchStore(const std::filesystem::path& path = default_reads_path());
    explicit WatchStore(const StoreLocation& where);
    ~WatchStore();
    WatchStore(const WatchStore&) = delete;
    WatchStore& operator=(const WatchStore&) = delete;

    bool ok() const { return db_ != nullptr; }
    const std::string& error() const { return error_; }

    // The new watch's id (the fields the store gives are ignored).
    std::optional<WatchId> add(const Watch& watch);
    // By id.
    std::optional<std::vector<Watch>> list();
    // Nothing when the id is unknown (error() empty) or reading failed.
    std::optional<Watch> get(WatchId id);
    // False when the id is unknown or deleting failed.
    bool remove(WatchId id);
    // A run has read and saved read_id at `at`, and digested it.
    bool record_run(WatchId id, const DateTime& at, ReadId read_id, const std::string& digest);
    // A run has read and kept the ranks of the watch's pages at `at`.
    bool record_rank_run(WatchId id, const DateTime& at);

  private:
    bool fail(const std::string& what, const std::exception& failure);

    std::unique_ptr<Database> db_;
    std::string error_;
};

}  // namespace delist
