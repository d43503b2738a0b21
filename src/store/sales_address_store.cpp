#include "store/sales_address_store.hpp"

#include <ctime>

#include "store/saved_reads.hpp"
#include "store/sqlite_statement.hpp"

namespace delist {

std::filesystem::path default_address_cache_path() {
    return default_reads_path().parent_path() / "sales-addresses.sqlite";
}

SalesAddressStore::SalesAddressStore(const std::filesystem::path& path, int hours,
                                     std::function<std::int64_t()> now)
    : max_age_(static_cast<std::int64_t>(hours) * 3600), now_(std::move(now)) {
    if (!now_) now_ = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    db_ = open_database(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error_);
    if (db_ == nullptr) return;
    // A read keeps hundreds of addresses: a lost last few cost a page each, so commits need not
    // wait for the disk.
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr,
                 nullptr);
    if (sqlite3_exec(db_,
                     "CREATE TABLE IF NOT EXISTS sales_addresses (item_id TEXT PRIMARY KEY, "
                     "address TEXT NOT NULL, tmall INTEGER NOT NULL, found_at INTEGER NOT NULL)",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        error_ = "cannot use " + path.string() + ": " + sqlite3_errmsg(db_);
        sqlite3_close(db_);
        db_ = nullptr;
        return;
    }
    Statement prune(db_, "DELETE FROM sales_addresses WHERE found_at <= ?1 OR found_at > ?2");
    if (!prune.ready()) return;
    prune.bind(1, now_() - max_age_);
    prune.bind(2, now_());
    prune.step();
}

SalesAddressStore::~SalesAddressStore() {
    sqlite3_close(db_);
}

bool SalesAddressStore::ok() const {
    std::lock_guard lock(mutex_);
    return db_ != nullptr;
}

std::string SalesAddressStore::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::optional<SalesSource> SalesAddressStore::source_of(const Text& item_id) {
    std::lock_guard lock(mutex_);
    if (db_ == nullptr) return std::nullopt;
    Statement query(db_,
                    "SELECT address, tmall, found_at FROM sales_addresses WHERE item_id = ?1 "
                    "AND typeof(address) = 'text' AND length(CAST(address AS BLOB)) <= ?2");
    if (!query.ready()) return std::nullopt;
    query.bind(1, item_id);
    query.bind(2, static_cast<std::int64_t>(kMaxSalesAddress));
    if (query.step() != SQLITE_ROW) return std::nullopt;
    const std::int64_t age = now_() - query.integer(2);
    // A clock set back makes an address look younger than it is: such a one is found again.
    if (age < 0 || age >= max_age_) return std::nullopt;
    const std::int64_t tmall = query.integer(1);
    if (tmall != 0 && tmall != 1) return std::nullopt;
    SalesSource source;
    source.address = query.string(0);
    source.tmall = tmall == 1;
    return source;
}

void SalesAddressStore::keep(const Text& item_id, const SalesSource& source) {
    std::lock_guard lock(mutex_);
    if (db_ == nullptr) return;
    Statement insert(db_,
                     "INSERT INTO sales_addresses (item_id, address, tmall, found_at) "
                     "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(item_id) DO UPDATE SET "
                     "address = excluded.address, tmall = excluded.tmall, "
                     "found_at = excluded.found_at");
    if (!insert.ready()) return;
    insert.bind(1, item_id);
    insert.bind(2, source.address);
    insert.bind(3, static_cast<std::int64_t>(source.tmall ? 1 : 0));
    insert.bind(4, now_());
    if (insert.step() != SQLITE_DONE)
        error_ = std::string("cannot keep an address: ") + sqlite3_errmsg(db_);
}

void SalesAddressStore::forget(const Text& item_id) {
    std::lock_guard lock(mutex_);
    if (db_ == nullptr) return;
    Statement remove(db_, "DELETE FROM sales_addresses WHERE item_id = ?1");
    if (!remove.ready()) return;
    remove.bind(1, item_id);
    if (remove.step() != SQLITE_DONE)
        error_ = std::string("cannot forget an address: ") + sqlite3_errmsg(db_);
}

}  // namespace delist
