#pragma once
// Saved reads: every completed read kept in a SQLite database in the user's data directory (or the
// shared PostgreSQL database that DELIST_DATABASE_URL names), so it is there again after a restart
// and two weeks of one keyword can be compared. The window and delist-cli use one database at
// once (write-ahead log, busy time-out): reading takes no write lock, so listing and loading go on
// while another program saves; a read is written in one transaction, so a process killed while
// saving leaves no half read. Ids are never given twice.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "market/item_row.hpp"
#include "store/store_location.hpp"
#include "text/time.hpp"

namespace delist {

class Database;

using ReadId = std::int64_t;

struct SavedRead {
    ReadId id = 0;  // given by save
    Text entry;     // the keyword or search link
    Text caption;
    int page_count = 0;
    bool gzip = false;
    DateTime started_at;
    DateTime ended_at;
    std::string status_json = "{}";  // UTF-8: the read's status with its failures
    int failures = 0;
    ItemRows rows;
};

// One line of the list of saved reads.
struct SavedReadSummary {
    ReadId id = 0;
    Text entry;
    Text caption;
    DateTime saved_at;
    int rows = 0;
    int failures = 0;
};

// DELIST_DATA_DIR when set, else $XDG_DATA_HOME/delist, else ~/.local/share/delist; the file is
// reads.sqlite in it.
std::filesystem::path default_reads_path();

// A connection of its own to the saved reads' database, for the tables kept beside the reads
// (relisting jobs, watches): the file is created or its schema brought up to date first. nullptr,
// with error saying why, when it cannot be used.
// read_only never writes to the file (a folder the program may only read).
std::unique_ptr<Database> open_beside_reads(const StoreLocation& where, std::string& error,
                                            bool read_only = false);

// One connection; use one object per thread. When the database cannot be opened, is damaged,
// was written by a newer program or is another program's, ok() is false, error() says why and
// every operation fails without touching the file. A file in a folder the program may only read
// can be listed and loaded.
class ReadStore {
  public:
    static constexpr int kSchemaVersion = 9;

    // At the path, or in the database DELIST_DATABASE_URL names.
    explicit ReadStore(const std::filesystem::path& path = default_reads_path());
    explicit ReadStore(const StoreLocation& where);
    ~ReadStore();
    ReadStore(const ReadStore&) = delete;
    ReadStore& operator=(const ReadStore&) = delete;

    bool ok() const { return db_ != nullptr; }
    // The last failure, in plain ASCII words (with the file name as given).
    const std::string& error() const { return error_; }

    // The id of the saved read, or nothing when it could not be written (nothing of it is kept).
    std::optional<ReadId> save(const SavedRead& read);
    // Newest first.
    std::optional<std::vector<SavedReadSummary>> list();
    // Nothing when the id is unknown (error() empty) or reading failed (error() set).
    std::optional<SavedRead> load(ReadId id);
    // False when the id is unknown or deleting failed.
    bool remove(ReadId id);

  private:
    bool fail(const std::string& what, const std::exception& failure);

    std::unique_ptr<Database> db_;
    std::string error_;
};

}  // namespace delist
