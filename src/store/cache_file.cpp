/*
 * Opens the cache's own SQLite file through Database in create mode, making its folder first, and
 * runs the table statement once. Any failure on the way leaves db_ null with error_ set, so ok()
 * turns false and with() does nothing.
 */
#include "store/cache_file.hpp"

#include <ctime>

#include "store/database.hpp"

namespace delist {

CacheFile::CacheFile(const std::filesystem::path& path, int hours,
                     std::function<std::int64_t()> now, const char* table)
    : max_age_(static_cast<std::int64_t>(hours) * 3600), now_(std::move(now)) {
    if (!now_) now_ = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    db_ = Database::open({path, {}}, Database::Mode::create, error_);
    if (db_ == nullptr) return;
    try {
        db_->sql() << table;
    } catch (const std::exception& e) {
        error_ = "cannot use " + path.string() + ": " + db_->words(e);
        db_.reset();
    }
}

CacheFile::~CacheFile() = default;

bool CacheFile::ok() const {
    std::lock_guard lock(mutex_);
    return db_ != nullptr;
}

std::string CacheFile::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

bool CacheFile::fresh(std::int64_t found_at) const {
    const std::int64_t age = now_() - found_at;
    // With hours 6, max_age_ is 21600: a row found 21599 seconds ago is fresh, one found 21600
    // seconds ago or with a future second is not.
    return age >= 0 && age < max_age_;
}

void CacheFile::keep_failure(const char* what, const std::exception& failure) {
    error_ = std::string(what) + ": " + db_->words(failure);
}

}  // namespace delist
