/*
 * WatchStore keeps watches as rows of the watches table, in the database that open_beside_reads
 * opens from the store location. Every public method first checks ok() and clears error_, then
 * runs one statement; any exception is turned into error_ through fail and a false or empty
 * result. Rows come back through WatchRow, which binds the columns in kColumns order and then
 * converts the stored texts in read(). Run times are written with format_date_time and parsed back
 * by time_of, and own item ids are kept as a JSON array text.
 */
#include "store/watches.hpp"

#include <cstdio>

#include "market/bounded_json.hpp"
#include "store/database.hpp"
#include "text/encoding.hpp"

namespace delist {

namespace {

// Empty text, the column of a watch that never ran, and any text that does not yield all six
// numbers both read as no time; the ranges of the numbers are not checked.
std::optional<DateTime> time_of(const std::string& text) {
    if (text.empty()) return std::nullopt;
    DateTime t;
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &t.year, &t.month, &t.day, &t.hour,
                    &t.minute, &t.second) != 6)
        return std::nullopt;
    return t;
}

// The ids become one JSON array text, so {"a", "b"} is stored as ["a","b"]; ids_of reads that text
// back.
std::string ids_json(const std::vector<std::string>& ids) {
    return nlohmann::json(ids).dump();
}

// What the store keeps is ours; a damaged list reads as no own items.
std::vector<std::string> ids_of(const std::string& text) {
    // Elements that are not strings are skipped, so ["a", 3] gives only "a".
    const nlohmann::json json = read_json(text).value;
    std::vector<std::string> ids;
    if (!json.is_array()) return ids;
    for (const auto& id : json)
        if (id.is_string()) ids.push_back(id.get<std::string>());
    return ids;
}

// soci binds into() targets by position, so this order must match the exchange calls in
// WatchRow::bind exactly.
constexpr const char* kColumns =
    "id, entry, pages, every_hours, own_ids, own_sales, last_run, last_read_id, last_digest, "
    "rank_every_hours, last_rank_run, shop";

// One row of the watches as the store reads it.
struct WatchRow {
    // Columns that bind straight into Watch fields go here; the rest land in the strings below and
    // are converted in read().
    Watch watch;
    std::string entry, own_ids, last_run, last_rank_run;
    long long own_sales = 0;
    // Set to i_null by soci when the own_sales column is NULL, which read() takes as no own sales.
    soci::indicator has_sales = soci::i_null;

    // Must be called before alloc and prepare, so the statement knows its targets when
    // define_and_bind runs.
    void bind(soci::statement& query) {
        query.exchange(soci::into(watch.id));
        query.exchange(soci::into(entry));
        query.exchange(soci::into(watch.pages));
        query.exchange(soci::into(watch.every_hours));
        query.exchange(soci::into(own_ids));
        query.exchange(soci::into(own_sales, has_sales));
        query.exchange(soci::into(last_run));
        query.exchange(soci::into(watch.last_read_id));
        query.exchange(soci::into(watch.last_digest));
        query.exchange(soci::into(watch.rank_every_hours));
        query.exchange(soci::into(last_rank_run));
        query.exchange(soci::into(watch.shop));
    }
    // Copies out, because the same row object is refilled on every fetch of list().
    Watch read() const {
        Watch out = watch;
        out.entry = utf8_to_text(entry);
        out.own_ids = ids_of(own_ids);
        if (has_sales == soci::i_ok) out.own_sales = own_sales;
        out.last_run = time_of(last_run);
        out.last_rank_run = time_of(last_rank_run);
        return out;
    }
};

}  // namespace

bool watch_due(const Watch& watch, const DateTime& now) {
    if (!watch.last_run) return true;
    return add_to_time(*watch.last_run, kHourUnit, watch.every_hours) <= now;
}

// Delegates through store_location, which picks the path or the database that DELIST_DATABASE_URL
// names.
WatchStore::WatchStore(const std::filesystem::path& path) : WatchStore(store_location(path)) {}

WatchStore::WatchStore(const StoreLocation& where) {
    // On failure db_ stays null, so ok() is false and every method returns at once.
    db_ = open_beside_reads(where, error_);
}

WatchStore::~WatchStore() = default;

// Returns false so that callers can end with return fail(...).
bool WatchStore::fail(const std::string& what, const std::exception& failure) {
    error_ = what + ": " + db_->words(failure);
    return false;
}

std::optional<WatchId> WatchStore::add(const Watch& watch) {
    if (!ok()) return std::nullopt;
    error_.clear();
    try {
        // Without own sales the column is written NULL; the 0 below is only a placeholder that the
        // null indicator overrides.
        soci::indicator has_sales = watch.own_sales ? soci::i_ok : soci::i_null;
        long long own_sales = watch.own_sales.value_or(0);
        WatchId id = 0;
        const std::string entry = utf8_of(watch.entry), own_ids = ids_json(watch.own_ids);
        // Only these seven columns are written; the new id comes back through RETURNING.
        db_->sql() << "INSERT INTO watches (entry, pages, every_hours, own_ids, own_sales, "
                      "rank_every_hours, shop) VALUES (:entry, :pages, :every, :ids, :sales, "
                      ":rank, :shop) RETURNING id",
            soci::use(entry), soci::use(watch.pages), soci::use(watch.every_hours),
            soci::use(own_ids), soci::use(own_sales, has_sales), soci::use(watch.rank_every_hours),
            soci::use(watch.shop), soci::into(id);
        return id;
    } catch (const std::exception& e) {
        fail("cannot add the watch", e);
        return std::nullopt;
    }
}

std::optional<std::vector<Watch>> WatchStore::list() {
    if (!ok()) return std::nullopt;
    error_.clear();
    try {
        WatchRow row;
        soci::statement query(db_->sql());
        row.bind(query);
        // The order alloc, prepare, define_and_bind, execute is required; each fetch then refills
        // row.
        query.alloc();
        query.prepare(std::string("SELECT ") + kColumns + " FROM watches ORDER BY id");
        query.define_and_bind();
        query.execute();
        std::vector<Watch> watches;
        while (query.fetch()) watches.push_back(row.read());
        return watches;
    } catch (const std::exception& e) {
        fail("cannot list the watches", e);
        return std::nullopt;
    }
}

std::optional<Watch> WatchStore::get(WatchId id) {
    if (!ok()) return std::nullopt;
    error_.clear();
    try {
        WatchRow row;
        soci::statement query(db_->sql());
        row.bind(query);
        query.exchange(soci::use(id));
        query.alloc();
        query.prepare(std::string("SELECT ") + kColumns + " FROM watches WHERE id = :id");
        query.define_and_bind();
        // execute(true) fetches the first row and is false when no row matches, giving nothing
        // with error_ still empty; that is how callers tell an unknown id from a failure.
        if (!query.execute(true)) return std::nullopt;
        return row.read();
    } catch (const std::exception& e) {
        fail("cannot read the watch", e);
        return std::nullopt;
    }
}

bool WatchStore::remove(WatchId id) {
    if (!ok()) return false;
    error_.clear();
    try {
        soci::statement remove =
            (db_->sql().prepare << "DELETE FROM watches WHERE id = :id", soci::use(id));
        remove.execute(true);
        // No deleted row means an unknown id: false, with error_ left empty.
        return remove.get_affected_rows() > 0;
    } catch (const std::exception& e) {
        return fail("cannot remove the watch", e);
    }
}

bool WatchStore::record_run(WatchId id, const DateTime& at, ReadId read_id,
                            const std::string& digest) {
    if (!ok()) return false;
    error_.clear();
    try {
        // Kept as text so that time_of can read it back into last_run.
        const std::string when = format_date_time(at);
        soci::statement update =
            (db_->sql().prepare << "UPDATE watches SET last_run = :at, last_read_id = :read, "
                                   "last_digest = :digest WHERE id = :id",
             soci::use(when), soci::use(read_id), soci::use(digest), soci::use(id));
        update.execute(true);
        // An unknown id updates no row and returns false without setting error_.
        return update.get_affected_rows() > 0;
    } catch (const std::exception& e) {
        return fail("cannot record the watch's run", e);
    }
}

bool WatchStore::record_rank_run(WatchId id, const DateTime& at) {
    if (!ok()) return false;
    error_.clear();
    try {
        const std::string when = format_date_time(at);
        soci::statement update =
            (db_->sql().prepare << "UPDATE watches SET last_rank_run = :at WHERE id = :id",
             soci::use(when), soci::use(id));
        update.execute(true);
        // As in record_run, zero updated rows means the id is unknown.
        return update.get_affected_rows() > 0;
    } catch (const std::exception& e) {
        return fail("cannot record the watch's rank read", e);
    }
}

}  // namespace delist
