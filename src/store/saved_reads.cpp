#include "store/saved_reads.hpp"

#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "store/sqlite_statement.hpp"
#include "text/encoding.hpp"

namespace delist {

namespace {

// Between two tries of the switch to the write-ahead log, which another process holds up while
// it has the write lock (saving a read of a few hundred rows, say).
constexpr int kWalRetryMs = 20;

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

// Version 3 never gives an id again once it was used (AUTOINCREMENT), so a script that holds the
// id of a deleted read cannot get another week under it. SQLite cannot add that to a table: the
// reads move to a new one, ids and all. Runs with foreign keys off, so dropping the old table
// leaves the rows be.
constexpr const char* kMigrateV2ToV3 = R"sql(
CREATE TABLE reads_v3 (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entry TEXT NOT NULL,
    caption TEXT NOT NULL,
    page_count INTEGER NOT NULL,
    gzip INTEGER NOT NULL,
    started_at TEXT NOT NULL,
    ended_at TEXT NOT NULL,
    row_count INTEGER NOT NULL DEFAULT 0,
    failure_count INTEGER NOT NULL DEFAULT 0,
    status TEXT NOT NULL DEFAULT '{}'
);
INSERT INTO reads_v3 (id, entry, caption, page_count, gzip, started_at, ended_at, row_count,
                      failure_count, status)
    SELECT id, entry, caption, page_count, gzip, started_at, ended_at, row_count, failure_count,
           status FROM reads;
DROP TABLE reads;
ALTER TABLE reads_v3 RENAME TO reads;
CREATE INDEX reads_by_entry ON reads(entry, ended_at);
)sql";

// Version 4 keeps the relisting jobs of the seller's own shop (src/act) and each step they took.
constexpr const char* kMigrateV3ToV4 = R"sql(
CREATE TABLE relist_jobs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    item_id TEXT NOT NULL,
    title TEXT NOT NULL DEFAULT '',
    relist_at TEXT NOT NULL,
    state TEXT NOT NULL DEFAULT 'planned',
    attempts INTEGER NOT NULL DEFAULT 0,
    last_error TEXT NOT NULL DEFAULT '',
    num INTEGER NOT NULL DEFAULT 0,
    claim TEXT NOT NULL DEFAULT '',
    lease_until INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX relist_jobs_by_state ON relist_jobs(state, relist_at);
CREATE TABLE relist_steps (
    job_id INTEGER NOT NULL REFERENCES relist_jobs(id) ON DELETE CASCADE,
    at TEXT NOT NULL,
    state TEXT NOT NULL,
    note TEXT NOT NULL DEFAULT ''
);
CREATE INDEX relist_steps_by_job ON relist_steps(job_id);
)sql";

// Version 5 keeps the watched keywords (store/watches), each with its last run, the read it last
// saved and that run's digest.
constexpr const char* kMigrateV4ToV5 = R"sql(
CREATE TABLE watches (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entry TEXT NOT NULL,
    pages INTEGER NOT NULL,
    every_hours INTEGER NOT NULL,
    own_ids TEXT NOT NULL DEFAULT '[]',
    own_sales INTEGER,
    last_run TEXT NOT NULL DEFAULT '',
    last_read_id INTEGER NOT NULL DEFAULT 0,
    last_digest TEXT NOT NULL DEFAULT '{}'
);
)sql";

// Version 6 keeps the relisting jobs' intent log: every call that changes the shop, put on record
// before it is sent and answered after, and the time a job missed when it was moved a week on.
constexpr const char* kMigrateV5ToV6 = R"sql(
ALTER TABLE relist_jobs ADD COLUMN missed_at TEXT NOT NULL DEFAULT '';
ALTER TABLE relist_jobs ADD COLUMN missed_by INTEGER NOT NULL DEFAULT 0;
CREATE TABLE relist_calls (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    job_id INTEGER NOT NULL REFERENCES relist_jobs(id) ON DELETE CASCADE,
    call TEXT NOT NULL,
    num INTEGER NOT NULL,
    runner TEXT NOT NULL,
    sent_at INTEGER NOT NULL,
    outcome TEXT NOT NULL DEFAULT 'sent',
    answered_at INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX relist_calls_by_job ON relist_calls(job_id, call);
CREATE INDEX relist_jobs_by_item ON relist_jobs(item_id, state);
)sql";

// Version 7 keeps where items stood on a keyword's result pages at each rank read, and the own
// items' daily sales and delisting times: small rows, for the effect of a move; a watch may take
// such rank samples every few hours.
constexpr const char* kMigrateV6ToV7 = R"sql(
CREATE TABLE rank_reads (
    id INTEGER PRIMARY KEY,
    keyword TEXT NOT NULL,
    at INTEGER NOT NULL,
    pages INTEGER NOT NULL
);
CREATE INDEX rank_reads_by_keyword ON rank_reads(keyword, at);
CREATE TABLE rank_places (
    read_id INTEGER NOT NULL REFERENCES rank_reads(id) ON DELETE CASCADE,
    item_id INTEGER NOT NULL,
    rank INTEGER NOT NULL,
    PRIMARY KEY (read_id, item_id)
) WITHOUT ROWID;
CREATE INDEX rank_places_by_item ON rank_places(item_id);
CREATE TABLE item_samples (
    item_id INTEGER NOT NULL,
    day INTEGER NOT NULL,
    at INTEGER NOT NULL,
    sales INTEGER,
    delist_at INTEGER,
    PRIMARY KEY (item_id, day)
) WITHOUT ROWID;
ALTER TABLE watches ADD COLUMN rank_every_hours INTEGER NOT NULL DEFAULT 0;
ALTER TABLE watches ADD COLUMN last_rank_run TEXT NOT NULL DEFAULT '';
)sql";

// Version 8 keeps a code of the reason beside a relisting job's English error, for the window's
// words.
constexpr const char* kMigrateV7ToV8 = "ALTER TABLE relist_jobs ADD COLUMN reason_code TEXT;";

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

// The path as an SQLite file URI, with every byte that URIs give a meaning percent-encoded.
std::string file_uri(const std::filesystem::path& path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char ch : std::filesystem::absolute(path).string()) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) != 0 || std::string_view("/-._~").find(ch) != std::string_view::npos) {
            uri += ch;
        } else {
            uri += '%';
            uri += digits[c >> 4];
            uri += digits[c & 0x0F];
        }
    }
    return uri;
}

// True when reading fails only because SQLite cannot make its shared memory beside the file.
bool needs_shared_memory(sqlite3* db) {
    Statement query(db, "PRAGMA user_version");
    const int rc = query.ready() ? query.step() : SQLITE_ERROR;
    return rc != SQLITE_ROW && (sqlite3_extended_errcode(db) == SQLITE_READONLY_DIRECTORY ||
                                sqlite3_extended_errcode(db) == SQLITE_READONLY_CANTINIT);
}

}  // namespace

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

sqlite3* open_beside_reads(const std::filesystem::path& path, std::string& error, bool read_only) {
    {
        const ReadStore reads(path);
        if (!reads.ok()) {
            error = reads.error();
            return nullptr;
        }
    }
    sqlite3* db =
        open_database(path, read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, error);
    // A folder the program may only read, as for the reads: listed as the file stands, and a
    // write says "attempt to write a readonly database".
    std::error_code no_log;
    if (db != nullptr && needs_shared_memory(db) &&
        !std::filesystem::exists(path.string() + "-wal", no_log)) {
        sqlite3_close(db);
        std::string uri_error;
        db = open_database(file_uri(path) + "?immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                           uri_error);
        if (db == nullptr) error = "cannot open " + path.string() + ": " + uri_error;
    }
    return db;
}

ReadStore::ReadStore(const std::filesystem::path& path) {
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
        error_ = "cannot create the folder " + path.parent_path().string() + ": " + ec.message();
        return;
    }
    if (!open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) return;
    // A folder the program may only read: a file whose log was cleaned up when its last writer
    // closed it is whole in itself and is read as it stands (SQLite could not make the shared
    // memory beside it). With a log there, a writer is at work and the plain way reads it.
    std::error_code no_log;
    if (read_needs_shared_memory() && !std::filesystem::exists(path.string() + "-wal", no_log)) {
        sqlite3_close(db_);
        db_ = nullptr;
        if (!open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, "?immutable=1")) return;
    }
    if (!set_up_schema()) {
        error_ = "cannot use " + path.string() + ": " + error_;
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

ReadStore::~ReadStore() {
    sqlite3_close(db_);
}

bool ReadStore::open(const std::filesystem::path& path, int flags, const char* uri_query) {
    const std::string name = uri_query != nullptr ? file_uri(path) + uri_query : path.string();
    if (sqlite3_open_v2(name.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        error_ = "cannot open " + path.string() + ": " +
                 (db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory");
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    // Before anything touches the file: every lock below waits for other programs.
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    return true;
}

bool ReadStore::read_needs_shared_memory() {
    return needs_shared_memory(db_);
}

bool ReadStore::fail(const std::string& what) {
    error_ = what + ": " + sqlite3_errmsg(db_);
    return false;
}

// Also the first read of the file: a file that is no database fails here.
std::optional<int> ReadStore::schema_version() {
    Statement query(db_, "PRAGMA user_version");
    if (!query.ready() || query.step() != SQLITE_ROW) {
        fail("cannot read the schema version");
        return std::nullopt;
    }
    const int version = static_cast<int>(query.integer(0));
    if (version > kSchemaVersion) {
        error_ =
            "written by a newer version of the program (schema " + std::to_string(version) + ")";
        return std::nullopt;
    }
    if (version == 0) {
        // A database without our version number that already holds tables is another
        // program's.
        Statement tables(db_, "SELECT count(*) FROM sqlite_master");
        if (!tables.ready() || tables.step() != SQLITE_ROW) {
            fail("cannot read the schema");
            return std::nullopt;
        }
        if (tables.integer(0) != 0) {
            error_ = "not a file of saved reads (it holds other tables)";
            return std::nullopt;
        }
    }
    return version;
}

// The switch reads the file, then asks to write it while still reading; SQLite will not wait
// in that position (another program writing could be waiting for this one's read) and answers
// busy at once when another program holds the write lock, as a second program opening a new
// file does while it makes the schema. So the switch is asked again for as long as any lock
// is waited for.
bool ReadStore::switch_to_wal() {
    for (int waited = 0;; waited += kWalRetryMs) {
        const int rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if (rc != SQLITE_BUSY || waited >= kBusyTimeoutMs) return rc == SQLITE_OK;
        sqlite3_sleep(kWalRetryMs);
    }
}

bool ReadStore::in_wal_mode() {
    Statement mode(db_, "PRAGMA journal_mode");
    return mode.ready() && mode.step() == SQLITE_ROW && mode.text(0) != nullptr &&
           std::string_view(reinterpret_cast<const char*>(mode.text(0))) == "wal";
}

bool ReadStore::set_up_schema() {
    // Nothing is changed before the version is known to be one this program can use.
    std::optional<int> version = schema_version();
    if (!version) return false;
    if (*version < kSchemaVersion) {
        if (sqlite3_db_readonly(db_, "main") == 1) {
            error_ = "schema " + std::to_string(*version) + " cannot be brought up to date in a " +
                     "file this program may only read";
            return false;
        }
        // Two programs opening an old or new file at once: the second waits here and finds the
        // schema made.
        Transaction transaction(db_, Transaction::Kind::write);
        if (!transaction.begun()) return fail("cannot lock the database");
        version = schema_version();
        if (!version) return false;
        if (*version == 0 && sqlite3_exec(db_, kSchemaV1, nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail("cannot create the tables");
        if (*version < 2 &&
            sqlite3_exec(db_, kMigrateV1ToV2, nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail("cannot migrate from schema 1");
        if (*version < 3 &&
            sqlite3_exec(db_, kMigrateV2ToV3, nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail("cannot migrate from schema 2");
        if (*version < 4 &&
            sqlite3_exec(db_, kMigrateV3ToV4, nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail("cannot migrate from schema 3");
        if (*version < 5 &&
            sqlite3_exec(db_, kMigrateV4ToV5, nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail("cannot migrate from schema 4");
        if (*version < 6 &&
            sqlite3_exec(db_, kMigrateV5ToV6, nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail("cannot migrate from schema 5");
        if (*version < 7 &&
            sqlite3_exec(db_, kMigrateV6ToV7, nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail("cannot migrate from schema 6");
        if (*version < 8 &&
            sqlite3_exec(db_, kMigrateV7ToV8, nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail("cannot migrate from schema 7");
        const std::string record = "PRAGMA user_version=" + std::to_string(kSchemaVersion);
        if (sqlite3_exec(db_, record.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail("cannot record the schema version");
        if (!transaction.commit()) return fail("cannot write the schema");
    }
    // The log lets the window and delist-cli read while the other writes. Once switched, it
    // stays.
    if (sqlite3_db_readonly(db_, "main") == 0 && !in_wal_mode() && !switch_to_wal())
        return fail("cannot switch to the write-ahead log");
    sqlite3_exec(db_, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
    return true;
}

std::optional<ReadId> ReadStore::save(const SavedRead& read) {
    if (!ok()) return std::nullopt;
    error_.clear();
    Transaction transaction(db_, Transaction::Kind::write);
    if (!transaction.begun()) {
        fail("cannot start saving the read");
        return std::nullopt;
    }
    ReadId id = 0;
    {
        Statement insert(db_,
                         "INSERT INTO reads (entry, caption, page_count, gzip, started_at, "
                         "ended_at, row_count, failure_count, status) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        if (!insert.ready()) {
            fail("cannot save the read");
            return std::nullopt;
        }
        insert.bind(1, utf8_of(read.entry));
        insert.bind(2, utf8_of(read.caption));
        insert.bind(3, std::int64_t{read.page_count});
        insert.bind(4, std::int64_t{read.gzip ? 1 : 0});
        insert.bind(5, format_date_time(read.started_at));
        insert.bind(6, format_date_time(read.ended_at));
        insert.bind(7, static_cast<std::int64_t>(read.rows.size()));
        insert.bind(8, std::int64_t{read.failures});
        insert.bind(9, read.status_json);
        if (insert.step() != SQLITE_DONE) {
            fail("cannot save the read");
            return std::nullopt;
        }
        id = sqlite3_last_insert_rowid(db_);
    }
    Statement row(db_,
                  "INSERT INTO read_rows (read_id, position, row_no, title, nick, level, "
                  "list_time, delist_time, time_left, price, sales, item_id) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!row.ready()) {
        fail("cannot save the rows");
        return std::nullopt;
    }
    for (std::size_t i = 0; i < read.rows.size(); ++i) {
        row.bind(1, id);
        row.bind(2, static_cast<std::int64_t>(i));
        for (int c = 0; c < 10; ++c) row.bind(3 + c, utf8_of(item_row_cell(read.rows[i], c)));
        if (row.step() != SQLITE_DONE) {
            fail("cannot save row " + std::to_string(i + 1));
            return std::nullopt;
        }
        row.reset();
    }
    if (!transaction.commit()) {
        fail("cannot finish saving the read");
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
    Transaction snapshot(db_, Transaction::Kind::read);
    if (!snapshot.begun()) {
        fail("cannot read the saved read");
        return std::nullopt;
    }
    SavedRead read;
    {
        Statement head(db_,
                       "SELECT entry, caption, page_count, gzip, started_at, ended_at, "
                       "failure_count, status FROM reads WHERE id = ?");
        if (head.ready()) head.bind(1, id);
        const int rc = head.ready() ? head.step() : SQLITE_ERROR;
        if (rc == SQLITE_DONE) return std::nullopt;
        if (rc != SQLITE_ROW) {
            fail("cannot read the saved read");
            return std::nullopt;
        }
        read.id = id;
        read.entry = from_utf8(head.text(0));
        read.caption = from_utf8(head.text(1));
        read.page_count = static_cast<int>(head.integer(2));
        read.gzip = head.integer(3) != 0;
        read.started_at = time_of(head.text(4));
        read.ended_at = time_of(head.text(5));
        read.failures = static_cast<int>(head.integer(6));
        const unsigned char* status = head.text(7);
        read.status_json = status != nullptr ? reinterpret_cast<const char*>(status) : "{}";
    }
    Statement rows(db_,
                   "SELECT row_no, title, nick, level, list_time, delist_time, time_left, "
                   "price, sales, item_id FROM read_rows WHERE read_id = ? ORDER BY position");
    if (rows.ready()) rows.bind(1, id);
    int rc = rows.ready() ? SQLITE_ROW : SQLITE_ERROR;
    while (rc == SQLITE_ROW && (rc = rows.step()) == SQLITE_ROW) {
        ItemRow row;
        Text* cells[] = {&row.row_no,      &row.title,     &row.nick,  &row.level, &row.list_time,
                         &row.delist_time, &row.time_left, &row.price, &row.sales, &row.item_id};
        for (int c = 0; c < 10; ++c) *cells[c] = from_utf8(rows.text(c));
        read.rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        fail("cannot read the rows of the saved read");
        return std::nullopt;
    }
    return read;
}

bool ReadStore::remove(ReadId id) {
    if (!ok()) return false;
    error_.clear();
    Transaction transaction(db_, Transaction::Kind::write);
    if (!transaction.begun()) return fail("cannot delete the read");
    {
        Statement rows(db_, "DELETE FROM read_rows WHERE read_id = ?");
        Statement head(db_, "DELETE FROM reads WHERE id = ?");
        if (!rows.ready() || !head.ready()) return fail("cannot delete the read");
        rows.bind(1, id);
        head.bind(1, id);
        if (rows.step() != SQLITE_DONE || head.step() != SQLITE_DONE)
            return fail("cannot delete the read");
    }
    if (sqlite3_changes(db_) == 0) return false;
    if (!transaction.commit()) return fail("cannot finish deleting the read");
    return true;
}

}  // namespace delist
