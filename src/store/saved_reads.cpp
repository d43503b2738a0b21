#include "store/saved_reads.hpp"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "text/encoding.hpp"

namespace delist {

namespace {

// Another process may hold the write lock while it saves a read of a few hundred rows.
constexpr int kBusyTimeoutMs = 10000;

// The reads as the first release wrote them; kept to migrate such files.
constexpr const char* kSchemaV1 = R"sql(
CREATE TABLE reads (
    id INTEGER PRIMARY KEY,
    entry TEXT NOT NULL,
    caption TEXT NOT NULL,
    page_count INTEGER NOT NULL,
    gzip INTEGER NOT NULL,
    started_at TEXT NOT NULL,
    ended_at TEXT NOT NULL
);
CREATE TABLE read_rows (
    read_id INTEGER NOT NULL REFERENCES reads(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    row_no TEXT NOT NULL, title TEXT NOT NULL, nick TEXT NOT NULL, level TEXT NOT NULL,
    list_time TEXT NOT NULL, delist_time TEXT NOT NULL, time_left TEXT NOT NULL,
    price TEXT NOT NULL, sales TEXT NOT NULL, item_id TEXT NOT NULL,
    PRIMARY KEY (read_id, position)
) WITHOUT ROWID;
CREATE INDEX reads_by_entry ON reads(entry, ended_at);
)sql";

// Version 2 keeps the status with its failures and the row count beside each read.
constexpr const char* kMigrateV1ToV2 = R"sql(
ALTER TABLE reads ADD COLUMN row_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE reads ADD COLUMN failure_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE reads ADD COLUMN status TEXT NOT NULL DEFAULT '{}';
UPDATE reads SET row_count = (SELECT count(*) FROM read_rows WHERE read_id = reads.id);
)sql";

std::string utf8(const Text& text) {
    const Bytes bytes = text_to_utf8(text);
    return std::string(bytes.begin(), bytes.end());
}

Text from_utf8(const unsigned char* column) {
    return column == nullptr ? Text{} : utf8_to_text(reinterpret_cast<const char*>(column));
}

DateTime time_of(const unsigned char* column) {
    DateTime t;
    if (column == nullptr) return t;
    if (std::sscanf(reinterpret_cast<const char*>(column), "%d-%d-%d %d:%d:%d", &t.year, &t.month,
                    &t.day, &t.hour, &t.minute, &t.second) != 6)
        return DateTime{};
    return t;
}

// A prepared statement that finalizes itself.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ready() const { return stmt_ != nullptr; }
    void bind(int index, const std::string& value) {
        sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
    }
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
    int step() { return sqlite3_step(stmt_); }
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }
    const unsigned char* text(int column) { return sqlite3_column_text(stmt_, column); }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

std::string saved_time_text(const DateTime& t) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return buffer;
}

std::filesystem::path default_reads_path() {
    std::filesystem::path dir;
    if (const char* data = std::getenv("DELIST_DATA_DIR"); data != nullptr && *data != '\0') {
        dir = data;
    } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
        dir = std::filesystem::path(xdg) / "delist";
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        dir = std::filesystem::path(home) / ".local" / "share" / "delist";
    } else {
        dir = ".";
    }
    return dir / "reads.sqlite";
}

ReadStore::ReadStore(const std::filesystem::path& path) {
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
        error_ = "cannot create the folder " + path.parent_path().string() + ": " + ec.message();
        return;
    }
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        error_ = "cannot open " + path.string() + ": " +
                 (db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory");
        sqlite3_close(db_);
        db_ = nullptr;
        return;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    if (!set_up_schema()) {
        error_ = "cannot use " + path.string() + ": " + error_;
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

ReadStore::~ReadStore() {
    sqlite3_close(db_);
}

bool ReadStore::fail(const std::string& what) {
    error_ = what + ": " + sqlite3_errmsg(db_);
    return false;
}

bool ReadStore::set_up_schema() {
    // Also the first read of the file: a file that is no database fails here.
    if (sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("cannot switch to the write-ahead log");
    sqlite3_exec(db_, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
    // Two programs opening a new file at once: the second waits and finds the schema made.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("cannot lock the database");
    int version = -1;
    {
        Statement query(db_, "PRAGMA user_version");
        if (query.ready() && query.step() == SQLITE_ROW)
            version = static_cast<int>(query.integer(0));
    }
    bool done = true;
    if (version < 0) {
        done = fail("cannot read the schema version");
    } else if (version > kSchemaVersion) {
        error_ =
            "written by a newer version of the program (schema " + std::to_string(version) + ")";
        done = false;
    } else {
        if (version == 0 && sqlite3_exec(db_, kSchemaV1, nullptr, nullptr, nullptr) != SQLITE_OK)
            done = fail("cannot create the tables");
        if (done && version < 2 &&
            sqlite3_exec(db_, kMigrateV1ToV2, nullptr, nullptr, nullptr) != SQLITE_OK)
            done = fail("cannot migrate from schema 1");
        if (done && version != kSchemaVersion &&
            sqlite3_exec(db_, "PRAGMA user_version=2", nullptr, nullptr, nullptr) != SQLITE_OK)
            done = fail("cannot record the schema version");
    }
    if (done && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        done = fail("cannot write the schema");
    if (!done) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return done;
}

std::optional<ReadId> ReadStore::save(const SavedRead& read) {
    if (!ok()) return std::nullopt;
    error_.clear();
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail("cannot start saving the read");
        return std::nullopt;
    }
    bool done = true;
    ReadId id = 0;
    {
        Statement insert(db_,
                         "INSERT INTO reads (entry, caption, page_count, gzip, started_at, "
                         "ended_at, row_count, failure_count, status) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        if (!insert.ready()) {
            done = fail("cannot save the read");
        } else {
            insert.bind(1, utf8(read.entry));
            insert.bind(2, utf8(read.caption));
            insert.bind(3, std::int64_t{read.page_count});
            insert.bind(4, std::int64_t{read.gzip ? 1 : 0});
            insert.bind(5, saved_time_text(read.started_at));
            insert.bind(6, saved_time_text(read.ended_at));
            insert.bind(7, static_cast<std::int64_t>(read.rows.size()));
            insert.bind(8, std::int64_t{read.failures});
            insert.bind(9, read.status_json);
            if (insert.step() != SQLITE_DONE) done = fail("cannot save the read");
            id = sqlite3_last_insert_rowid(db_);
        }
    }
    if (done) {
        Statement row(db_,
                      "INSERT INTO read_rows (read_id, position, row_no, title, nick, level, "
                      "list_time, delist_time, time_left, price, sales, item_id) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        if (!row.ready()) done = fail("cannot save the rows");
        for (std::size_t i = 0; done && i < read.rows.size(); ++i) {
            row.bind(1, id);
            row.bind(2, static_cast<std::int64_t>(i));
            for (int c = 0; c < 10; ++c) row.bind(3 + c, utf8(item_row_cell(read.rows[i], c)));
            if (row.step() != SQLITE_DONE) done = fail("cannot save row " + std::to_string(i + 1));
            row.reset();
        }
    }
    if (done && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        done = fail("cannot finish saving the read");
    if (!done) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return std::nullopt;
    }
    return id;
}

std::optional<std::vector<SavedReadSummary>> ReadStore::list() {
    if (!ok()) return std::nullopt;
    error_.clear();
    Statement query(db_,
                    "SELECT id, entry, caption, ended_at, row_count, failure_count FROM reads "
                    "ORDER BY ended_at DESC, id DESC");
    if (!query.ready()) {
        fail("cannot list the saved reads");
        return std::nullopt;
    }
    std::vector<SavedReadSummary> reads;
    int rc = SQLITE_ROW;
    while ((rc = query.step()) == SQLITE_ROW) {
        reads.push_back({query.integer(0), from_utf8(query.text(1)), from_utf8(query.text(2)),
                         time_of(query.text(3)), static_cast<int>(query.integer(4)),
                         static_cast<int>(query.integer(5))});
    }
    if (rc != SQLITE_DONE) {
        fail("cannot list the saved reads");
        return std::nullopt;
    }
    return reads;
}

std::optional<SavedRead> ReadStore::load(ReadId id) {
    if (!ok()) return std::nullopt;
    error_.clear();
    // One snapshot for the read and its rows, even while another program deletes it.
    if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail("cannot read the saved read");
        return std::nullopt;
    }
    std::optional<SavedRead> read;
    bool failed = false;
    {
        Statement head(db_,
                       "SELECT entry, caption, page_count, gzip, started_at, ended_at, "
                       "failure_count, status FROM reads WHERE id = ?");
        if (head.ready()) head.bind(1, id);
        const int rc = head.ready() ? head.step() : SQLITE_ERROR;
        if (rc == SQLITE_ROW) {
            read.emplace();
            read->id = id;
            read->entry = from_utf8(head.text(0));
            read->caption = from_utf8(head.text(1));
            read->page_count = static_cast<int>(head.integer(2));
            read->gzip = head.integer(3) != 0;
            read->started_at = time_of(head.text(4));
            read->ended_at = time_of(head.text(5));
            read->failures = static_cast<int>(head.integer(6));
            const unsigned char* status = head.text(7);
            read->status_json = status != nullptr ? reinterpret_cast<const char*>(status) : "{}";
        } else if (rc != SQLITE_DONE) {
            failed = !fail("cannot read the saved read");
        }
    }
    if (read) {
        Statement rows(db_,
                       "SELECT row_no, title, nick, level, list_time, delist_time, time_left, "
                       "price, sales, item_id FROM read_rows WHERE read_id = ? ORDER BY position");
        if (rows.ready()) rows.bind(1, id);
        int rc = rows.ready() ? SQLITE_ROW : SQLITE_ERROR;
        while (rc == SQLITE_ROW && (rc = rows.step()) == SQLITE_ROW) {
            ItemRow row;
            Text* cells[] = {&row.row_no,    &row.title,       &row.nick,      &row.level,
                             &row.list_time, &row.delist_time, &row.time_left, &row.price,
                             &row.sales,     &row.item_id};
            for (int c = 0; c < 10; ++c) *cells[c] = from_utf8(rows.text(c));
            read->rows.push_back(std::move(row));
        }
        if (rc != SQLITE_DONE) failed = !fail("cannot read the rows of the saved read");
    }
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (failed) return std::nullopt;
    return read;
}

bool ReadStore::remove(ReadId id) {
    if (!ok()) return false;
    error_.clear();
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("cannot delete the read");
    bool done = true;
    int deleted = 0;
    {
        Statement rows(db_, "DELETE FROM read_rows WHERE read_id = ?");
        Statement head(db_, "DELETE FROM reads WHERE id = ?");
        if (!rows.ready() || !head.ready()) {
            done = fail("cannot delete the read");
        } else {
            rows.bind(1, id);
            head.bind(1, id);
            if (rows.step() != SQLITE_DONE || head.step() != SQLITE_DONE)
                done = fail("cannot delete the read");
            deleted = sqlite3_changes(db_);
        }
    }
    if (done && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        done = fail("cannot finish deleting the read");
    if (!done) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return done && deleted > 0;
}

}  // namespace delist
