#include "store/sales_address_store.hpp"

#include <ctime>

#include "store/database.hpp"
#include "store/saved_reads.hpp"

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
    // Always the local file: a cache of this machine's reads, never shared.
    db_ = Database::open({path, {}}, Database::Mode::create, error_);
    if (db_ == nullptr) return;
    try {
        // A read keeps hundreds of addresses: a lost last few cost a page each, so commits need
        // not wait for the disk. Another program switching at the same moment leaves the
        // journal as it was, which only costs speed.
        db_->sql() << "PRAGMA journal_mode=WAL";
    } catch (const std::exception&) {
    }
    try {
        db_->sql() << "PRAGMA synchronous=NORMAL";
        db_->sql() << "CREATE TABLE IF NOT EXISTS sales_addresses (item_id TEXT PRIMARY KEY, "
                      "address TEXT NOT NULL, tmall INTEGER NOT NULL, found_at INTEGER NOT NULL)";
        const std::int64_t now_seconds = now_();
        const std::int64_t oldest = now_seconds - max_age_;
        db_->sql() << "DELETE FROM sales_addresses WHERE found_at <= :oldest OR found_at > :now",
            soci::use(oldest), soci::use(now_seconds);
    } catch (const std::exception& e) {
        error_ = "cannot use " + path.string() + ": " + db_->words(e);
        db_.reset();
    }
}

SalesAddressStore::~SalesAddressStore() = default;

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
    try {
        // Rows of another shape than this program writes are not used.
        std::string address;
        std::int64_t tmall = 0;
        std::int64_t found_at = 0;
        const std::int64_t longest = kMaxSalesAddress;
        db_->sql() << "SELECT address, tmall, found_at FROM sales_addresses WHERE item_id = :item "
                      "AND typeof(address) = 'text' AND typeof(tmall) = 'integer' "
                      "AND typeof(found_at) = 'integer' "
                      "AND length(CAST(address AS BLOB)) <= :longest",
            soci::use(item_id), soci::use(longest), soci::into(address), soci::into(tmall),
            soci::into(found_at);
        if (!db_->sql().got_data()) return std::nullopt;
        const std::int64_t age = now_() - found_at;
        // A clock set back makes an address look younger than it is: such a one is found again.
        if (age < 0 || age >= max_age_) return std::nullopt;
        if (tmall != 0 && tmall != 1) return std::nullopt;
        SalesSource source;
        source.address = address;
        source.tmall = tmall == 1;
        return source;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void SalesAddressStore::keep(const Text& item_id, const SalesSource& source) {
    std::lock_guard lock(mutex_);
    if (db_ == nullptr) return;
    try {
        const int tmall = source.tmall ? 1 : 0;
        const std::int64_t found_at = now_();
        db_->sql() << "INSERT INTO sales_addresses (item_id, address, tmall, found_at) "
                      "VALUES (:item, :address, :tmall, :found) ON CONFLICT(item_id) DO UPDATE "
                      "SET address = excluded.address, tmall = excluded.tmall, "
                      "found_at = excluded.found_at",
            soci::use(item_id), soci::use(source.address), soci::use(tmall), soci::use(found_at);
    } catch (const std::exception& e) {
        error_ = "cannot keep an address: " + db_->words(e);
    }
}

void SalesAddressStore::forget(const Text& item_id) {
    std::lock_guard lock(mutex_);
    if (db_ == nullptr) return;
    try {
        db_->sql() << "DELETE FROM sales_addresses WHERE item_id = :item", soci::use(item_id);
    } catch (const std::exception& e) {
        error_ = "cannot forget an address: " + db_->words(e);
    }
}

}  // namespace delist
