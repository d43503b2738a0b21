#pragma once
// A watch claimed while it runs, so two runners (the window's minute loop and the hourly timer,
// or two timers, or two hosts) never read the same watch at once, nor sample its ranks twice. On
// the local file the claim is a lock on the watch's byte of a lock file beside it, one file for its
// reads and one for its rank reads (the two may run at once); on a shared database, a lock the
// database holds for a connection of the claim's own. Either goes with the object, or with its
// process when that ends.

#include <filesystem>
#include <memory>
#include <string>

#include "store/watches.hpp"

namespace delist {

class Database;

// What of a watch is claimed: its read, or its rank read.
enum class WatchWork { read, ranks };

class WatchClaim {
  public:
    WatchClaim(const std::filesystem::path& store_path, WatchId id,
               WatchWork work = WatchWork::read);
    ~WatchClaim();
    WatchClaim(const WatchClaim&) = delete;
    WatchClaim& operator=(const WatchClaim&) = delete;

    // True when this object holds the claim; false when another runner holds it, or when the
    // lock file or the database cannot be used (error() says why).
    bool held() const { return held_; }
    const std::string& error() const { return error_; }

  private:
    int fd_ = -1;
    std::unique_ptr<Database> db_;
    bool held_ = false;
    std::string error_;
};

}  // namespace delist
