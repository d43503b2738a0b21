/*
 * Keeps each item's sales address and its tmall flag in one SQLite table, one row per item id,
 * through a cache file that holds the path, the age limit and the clock. Opening the store prunes
 * rows by age. source_of gives a row back only when its column types, length and age pass the
 * checks. keep inserts or overwrites a row stamped with the current time, and forget drops a row
 * so the next lookup misses.
 */
#include "store/sales_address_store.hpp"

#include "store/database.hpp"
#include "store/saved_reads.hpp"

namespace delist {

std::filesystem::path default_address_cache_path() {
    // Shares the folder of reads.sqlite, so DELIST_DATA_DIR and the XDG and HOME fallbacks move
    // both files together.
    return default_reads_path().parent_path() / "sales-addresses.sqlite";
}

SalesAddressStore::SalesAddressStore(const std::filesystem::path& path, int hours,
                                     std::function<std::int64_t()> now)
    : cache_(path, hours, std::move(now),
             "CREATE TABLE IF NOT EXISTS sales_addresses (item_id TEXT PRIMARY KEY, "
             "address TEXT NOT NULL, tmall INTEGER NOT NULL, found_at INTEGER NOT NULL)") {
    cache_.with("cannot prune the addresses", [this](Database& db) {
        // A read keeps hundreds of addresses: a lost last few cost a page each, so commits need
        // not wait for the disk.
        db.sql() << "PRAGMA journal_mode=WAL";
        db.sql() << "PRAGMA synchronous=NORMAL";
        // Rows found at or before the cutoff are stale, and rows stamped later than now cannot
        // have been found yet, so the delete below removes both.
        const std::int64_t oldest = cache_.oldest();
        const std::int64_t now = cache_.now();
        db.sql() << "DELETE FROM sales_addresses WHERE found_at <= :oldest OR found_at > :now",
            soci::use(oldest), soci::use(now);
    });
}

std::optional<SalesSource> SalesAddressStore::source_of(const Text& item_id) {
    std::optional<SalesSource> found;
    cache_.with("cannot read an address", [&](Database& db) {
        // Rows of another shape than this program writes are not used.
        std::string address;
        std::int64_t tmall = 0;
        std::int64_t found_at = 0;
        const std::int64_t longest = kMaxSalesAddress;
        db.sql() << "SELECT address, tmall, found_at FROM sales_addresses WHERE item_id = :item "
                    "AND typeof(address) = 'text' AND typeof(tmall) = 'integer' "
                    "AND typeof(found_at) = 'integer' "
                    "AND length(CAST(address AS BLOB)) <= :longest",
            soci::use(item_id), soci::use(longest), soci::into(address), soci::into(tmall),
            soci::into(found_at);
        // A missing row, a stale one, or a tmall value other than 0 or 1 counts as no address, and
        // found stays empty.
        if (!db.sql().got_data() || !cache_.fresh(found_at) || (tmall != 0 && tmall != 1)) return;
        found = SalesSource{tmall == 1, address};
    });
    return found;
}

void SalesAddressStore::keep(const Text& item_id, const SalesSource& source) {
    cache_.with("cannot keep an address", [&](Database& db) {
        const int tmall = source.tmall ? 1 : 0;
        const std::int64_t found_at = cache_.now();
        // The upsert replaces an existing row's address, flag and time, so an item has at most one
        // row and keeping it again restarts its age.
        db.sql() << "INSERT INTO sales_addresses (item_id, address, tmall, found_at) "
                    "VALUES (:item, :address, :tmall, :found) ON CONFLICT(item_id) DO UPDATE "
                    "SET address = excluded.address, tmall = excluded.tmall, "
                    "found_at = excluded.found_at",
            soci::use(item_id), soci::use(source.address), soci::use(tmall), soci::use(found_at);
    });
}

void SalesAddressStore::forget(const Text& item_id) {
    cache_.with("cannot forget an address", [&](Database& db) {
        db.sql() << "DELETE FROM sales_addresses WHERE item_id = :item", soci::use(item_id);
    });
}

}  // namespace delist
