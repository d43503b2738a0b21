#include "store/seller_level_store.hpp"

#include <cstdlib>
#include <ctime>

#include "store/database.hpp"
#include "store/saved_reads.hpp"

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
    // Always the local file: a cache of this machine's reads, never shared.
    db_ = Database::open({path, {}}, Database::Mode::create, error_);
    if (db_ == nullptr) return;
    try {
        db_->sql() << "CREATE TABLE IF NOT EXISTS seller_levels (nick TEXT PRIMARY KEY, "
                      "level TEXT NOT NULL, asked_at INTEGER NOT NULL)";
    } catch (const std::exception& e) {
        error_ = "cannot use " + path.string() + ": " + db_->words(e);
        db_.reset();
    }
}

SellerLevelStore::~SellerLevelStore() = default;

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
    try {
        std::string level;
        std::int64_t asked_at = 0;
        db_->sql() << "SELECT level, asked_at FROM seller_levels WHERE nick = :nick",
            soci::use(nick), soci::into(level), soci::into(asked_at);
        if (!db_->sql().got_data()) return std::nullopt;
        const std::int64_t age = now_() - asked_at;
        // A clock set back makes a level look younger than it is: such a one is asked again too.
        if (age < 0 || age >= max_age_) return std::nullopt;
        return level;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void SellerLevelStore::keep(const Text& nick, const Text& level) {
    std::lock_guard lock(mutex_);
    if (db_ == nullptr) return;
    try {
        const std::int64_t asked_at = now_();
        db_->sql() << "INSERT INTO seller_levels (nick, level, asked_at) "
                      "VALUES (:nick, :level, :at) "
                      "ON CONFLICT(nick) DO UPDATE SET level = excluded.level, "
                      "asked_at = excluded.asked_at",
            soci::use(nick), soci::use(level), soci::use(asked_at);
    } catch (const std::exception& e) {
        error_ = "cannot keep a level: " + db_->words(e);
    }
}

}  // namespace delist
