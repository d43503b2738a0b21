#include "store/seller_level_store.hpp"

#include <cstdlib>
#include <ctime>

#include "store/saved_reads.hpp"
#include "store/sqlite_statement.hpp"

namespace delist {

namespace {

constexpr int kDefaultHours = 24;
constexpr int kMaxHours = 720;

}  // namespace

std::filesystem::path default_level_cache_path() {
    return default_reads_path().parent_path() / "seller-levels.sqlite";
}

int level_cache_hours() {
    const char* text = std::getenv("DELIST_LEVEL_CACHE_HOURS");
    if (text == nullptr || !is_all_digits(text) || std::string_view(text).size() > 3)
        return kDefaultHours;
    const int hours = std::atoi(text);
    return hours >= 1 && hours <= kMaxHours ? hours : kDefaultHours;
}

SellerLevelStore::SellerLevelStore(const std::filesystem::path& path, int hours,
                                   std::function<std::int64_t()> now)
    : max_age_(static_cast<std::int64_t>(hours) * 3600), now_(std::move(now)) {
    if (!now_) now_ = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    db_ = open_database(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error_);
    if (db_ == nullptr) return;
    if (sqlite3_exec(db_,
                     "CREATE TABLE IF NOT EXISTS seller_levels (nick TEXT PRIMARY KEY, "
                     "level TEXT NOT NULL, asked_at INTEGER NOT NULL)",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        error_ = "cannot use " + path.string() + ": " + sqlite3_errmsg(db_);
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

SellerLevelStore::~SellerLevelStore() {
    sqlite3_close(db_);
}

bool SellerLevelStore::ok() const {
    std::lock_guard lock(mutex_);
    return db_ != nullptr;
}

std::string SellerLevelStore::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::optional<Text> SellerLevelStore::level_of(const Text& nick) {
    std::lock_guard lock(mutex_);
    if (db_ == nullptr) return std::nullopt;
    Statement query(db_, "SELECT level, asked_at FROM seller_levels WHERE nick = ?1");
    if (!query.ready()) return std::nullopt;
    query.bind(1, nick);
    if (query.step() != SQLITE_ROW) return std::nullopt;
    const std::int64_t age = now_() - query.integer(1);
    // A clock set back makes a level look younger than it is: such a one is asked again too.
    if (age < 0 || age >= max_age_) return std::nullopt;
    return query.string(0);
}

void SellerLevelStore::keep(const Text& nick, const Text& level) {
    std::lock_guard lock(mutex_);
    if (db_ == nullptr) return;
    Statement insert(db_,
                     "INSERT INTO seller_levels (nick, level, asked_at) VALUES (?1, ?2, ?3) "
                     "ON CONFLICT(nick) DO UPDATE SET level = excluded.level, "
                     "asked_at = excluded.asked_at");
    if (!insert.ready()) return;
    insert.bind(1, nick);
    insert.bind(2, level);
    insert.bind(3, now_());
    if (insert.step() != SQLITE_DONE)
        error_ = std::string("cannot keep a level: ") + sqlite3_errmsg(db_);
}

}  // namespace delist
