#include "store/watches.hpp"

#include <sqlite3.h>

#include <cstdio>

#include "market/bounded_json.hpp"
#include "store/sqlite_statement.hpp"
#include "text/encoding.hpp"

namespace delist {

namespace {

std::optional<DateTime> time_of(const std::string& text) {
    if (text.empty()) return std::nullopt;
    DateTime t;
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &t.year, &t.month, &t.day, &t.hour,
                    &t.minute, &t.second) != 6)
        return std::nullopt;
    return t;
}

std::string ids_json(const std::vector<std::string>& ids) {
    return nlohmann::json(ids).dump();
}

// What the store keeps is ours; a damaged list reads as no own items.
std::vector<std::string> ids_of(const std::string& text) {
    const nlohmann::json json = read_json(text).value;
    std::vector<std::string> ids;
    if (!json.is_array()) return ids;
    for (const auto& id : json)
        if (id.is_string()) ids.push_back(id.get<std::string>());
    return ids;
}

constexpr const char* kColumns =
    "id, entry, pages, every_hours, own_ids, own_sales, last_run, last_read_id, last_digest, "
    "rank_every_hours, last_rank_run";

Watch watch_of(Statement& row) {
    Watch watch;
    watch.id = row.integer(0);
    watch.entry = utf8_to_text(row.string(1));
    watch.pages = static_cast<int>(row.integer(2));
    watch.every_hours = static_cast<int>(row.integer(3));
    watch.own_ids = ids_of(row.string(4));
    if (row.text(5) != nullptr) watch.own_sales = row.integer(5);
    watch.last_run = time_of(row.string(6));
    watch.last_read_id = row.integer(7);
    watch.last_digest = row.string(8);
    watch.rank_every_hours = static_cast<int>(row.integer(9));
    watch.last_rank_run = time_of(row.string(10));
    return watch;
}

}  // namespace

bool watch_due(const Watch& watch, const DateTime& now) {
    if (!watch.last_run) return true;
    return add_to_time(*watch.last_run, kHourUnit, watch.every_hours) <= now;
}

WatchStore::WatchStore(const std::filesystem::path& path) {
    db_ = open_beside_reads(path, error_);
}

WatchStore::~WatchStore() {
    sqlite3_close(db_);
}

bool WatchStore::fail(const std::string& what) {
    error_ = what + ": " + sqlite3_errmsg(db_);
    return false;
}

std::optional<WatchId> WatchStore::add(const Watch& watch) {
    if (!ok()) return std::nullopt;
    error_.clear();
    Statement insert(db_,
                     "INSERT INTO watches (entry, pages, every_hours, own_ids, own_sales, "
                     "rank_every_hours) VALUES (?, ?, ?, ?, ?, ?)");
    if (!insert.ready()) {
        fail("cannot add the watch");
        return std::nullopt;
    }
    insert.bind(1, utf8_of(watch.entry));
    insert.bind(2, std::int64_t{watch.pages});
    insert.bind(3, std::int64_t{watch.every_hours});
    insert.bind(4, ids_json(watch.own_ids));
    if (watch.own_sales) insert.bind(5, *watch.own_sales);
    insert.bind(6, std::int64_t{watch.rank_every_hours});
    if (insert.step() != SQLITE_DONE) {
        fail("cannot add the watch");
        return std::nullopt;
    }
    return sqlite3_last_insert_rowid(db_);
}

std::optional<std::vector<Watch>> WatchStore::list() {
    if (!ok()) return std::nullopt;
    error_.clear();
    const std::string sql = std::string("SELECT ") + kColumns + " FROM watches ORDER BY id";
    Statement query(db_, sql.c_str());
    if (!query.ready()) {
        fail("cannot list the watches");
        return std::nullopt;
    }
    std::vector<Watch> watches;
    int rc = SQLITE_ROW;
    while ((rc = query.step()) == SQLITE_ROW) watches.push_back(watch_of(query));
    if (rc != SQLITE_DONE) {
        fail("cannot list the watches");
        return std::nullopt;
    }
    return watches;
}

std::optional<Watch> WatchStore::get(WatchId id) {
    if (!ok()) return std::nullopt;
    error_.clear();
    const std::string sql = std::string("SELECT ") + kColumns + " FROM watches WHERE id = ?";
    Statement query(db_, sql.c_str());
    if (!query.ready()) {
        fail("cannot read the watch");
        return std::nullopt;
    }
    query.bind(1, id);
    const int rc = query.step();
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) {
        fail("cannot read the watch");
        return std::nullopt;
    }
    return watch_of(query);
}

bool WatchStore::remove(WatchId id) {
    if (!ok()) return false;
    error_.clear();
    Statement remove(db_, "DELETE FROM watches WHERE id = ?");
    if (!remove.ready()) return fail("cannot remove the watch");
    remove.bind(1, id);
    if (remove.step() != SQLITE_DONE) return fail("cannot remove the watch");
    return sqlite3_changes(db_) > 0;
}

bool WatchStore::record_run(WatchId id, const DateTime& at, ReadId read_id,
                            const std::string& digest) {
    if (!ok()) return false;
    error_.clear();
    Statement update(db_,
                     "UPDATE watches SET last_run = ?, last_read_id = ?, last_digest = ? "
                     "WHERE id = ?");
    if (!update.ready()) return fail("cannot record the watch's run");
    update.bind(1, format_date_time(at));
    update.bind(2, read_id);
    update.bind(3, digest);
    update.bind(4, id);
    if (update.step() != SQLITE_DONE) return fail("cannot record the watch's run");
    return sqlite3_changes(db_) > 0;
}

bool WatchStore::record_rank_run(WatchId id, const DateTime& at) {
    if (!ok()) return false;
    error_.clear();
    Statement update(db_, "UPDATE watches SET last_rank_run = ? WHERE id = ?");
    if (!update.ready()) return fail("cannot record the watch's rank read");
    update.bind(1, format_date_time(at));
    update.bind(2, id);
    if (update.step() != SQLITE_DONE) return fail("cannot record the watch's rank read");
    return sqlite3_changes(db_) > 0;
}

}  // namespace delist
