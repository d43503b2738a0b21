#pragma once
// A cache of this machine's reads in a small SQLite file of its own, never the shared database:
// one table whose rows carry the second they were found and are not used once older than their
// time. A file that cannot be used costs only the savings, and error() says why. Safe to use from
// the read's threads at once.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace delist {

class Database;

class CacheFile {
  public:
    // Opens or makes the file and runs table (CREATE TABLE IF NOT EXISTS ...). now gives seconds
    // since the epoch (the machine's clock when empty).
    CacheFile(const std::filesystem::path& path, int hours, std::function<std::int64_t()> now,
              const char* table);
    ~CacheFile();
    CacheFile(const CacheFile&) = delete;
    CacheFile& operator=(const CacheFile&) = delete;

    bool ok() const;
    std::string error() const;

    std::int64_t now() const { return now_(); }
    // A row found then may still be used. A clock set back makes a row look younger than it is:
    // such a one is not used either.
    bool fresh(std::int64_t found_at) const;
    // The row-found second at and before which rows are too old.
    std::int64_t oldest() const { return now_() - max_age_; }

    // Runs use(database) under the cache's lock when the file can be used; a failure it throws
    // is kept as error() with what in front, and costs nothing else.
    template <typename Use>
    void with(const char* what, Use use) {
        std::lock_guard lock(mutex_);
        if (db_ == nullptr) return;
        try {
            use(*db_);
        } catch (const std::exception& e) {
            keep_failure(what, e);
        }
    }

  private:
    void keep_failure(const char* what, const std::exception& failure);

    mutable std::mutex mutex_;
    std::unique_ptr<Database> db_;
    std::int64_t max_age_ = 0;  // seconds
    std::function<std::int64_t()> now_;
    std::string error_;
};

}  // namespace delist
