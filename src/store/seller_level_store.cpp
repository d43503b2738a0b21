#include "store/seller_level_store.hpp"

#include <cstdlib>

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
    : cache_(path, hours, std::move(now),
             "CREATE TABLE IF NOT EXISTS seller_levels (nick TEXT PRIMARY KEY, "
             "level TEXT NOT NULL, asked_at INTEGER NOT NULL)") {}

std::optional<Text> SellerLevelStore::level_of(const Text& nick) {
    std::optional<Text> found;
    cache_.with("cannot read a level", [&](Database& db) {
        std::string level;
        std::int64_t asked_at = 0;
        db.sql() << "SELECT level, asked_at FROM seller_levels WHERE nick = :nick", soci::use(nick),
            soci::into(level), soci::into(asked_at);
        if (db.sql().got_data() && cache_.fresh(asked_at)) found = level;
    });
    return found;
}

void SellerLevelStore::keep(const Text& nick, const Text& level) {
    cache_.with("cannot keep a level", [&](Database& db) {
        const std::int64_t asked_at = cache_.now();
        db.sql() << "INSERT INTO seller_levels (nick, level, asked_at) "
                    "VALUES (:nick, :level, :at) "
                    "ON CONFLICT(nick) DO UPDATE SET level = excluded.level, "
                    "asked_at = excluded.asked_at",
            soci::use(nick), soci::use(level), soci::use(asked_at);
    });
}

}  // namespace delist
