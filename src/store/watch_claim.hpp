#pragma once
// A watch claimed while it runs, so two runners (the window's minute loop and the hourly timer,
// or two timers) never read the same watch at once. The claim is a lock on the watch's byte of a
// lock file beside the database: it goes with the object, or with its process when that ends.

#include <filesystem>
#include <string>

#include "store/watches.hpp"

namespace delist {

class WatchClaim {
  public:
    WatchClaim(const std::filesystem::path& store_path, WatchId id);
    ~WatchClaim();
    WatchClaim(const WatchClaim&) = delete;
    WatchClaim& operator=(const WatchClaim&) = delete;

    // True when this object holds the claim; false when another runner holds it, or when the
    // lock file cannot be used (error() says why).
    bool held() const { return held_; }
    const std::string& error() const { return error_; }

  private:
    int fd_ = -1;
    bool held_ = false;
    std::string error_;
};

}  // namespace delist
