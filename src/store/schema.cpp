#include "store/schema.hpp"

#include <soci/sqlite3/soci-sqlite3.h>

#include <chrono>
#include <string_view>
#include <thread>

namespace delist {

namespace {

// Between two tries of the switch to the write-ahead log, which another process holds up while
// it has the write lock (saving a read of a few hundred rows, say).
constexpr int kWalRetryMs = 20;

// Any number, the same in every program: the lock two programs take to bring one PostgreSQL
// database up to date one after the other.
constexpr long long kSchemaLockKey = 0x64656c697374;

// SQLite: the steps from the first release on; each version's step after the one before.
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

// PostgreSQL: the same chain in its own types. Ids are identities (a copied store writes its
// own), whole numbers are 64 bits, and a table without an id keeps the order rows were written
// in a column of its own.
constexpr const char* kPgSchemaV1 = R"sql(
CREATE TABLE reads (
    id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    entry TEXT NOT NULL,
    caption TEXT NOT NULL,
    page_count BIGINT NOT NULL,
    gzip BIGINT NOT NULL,
    started_at TEXT NOT NULL,
    ended_at TEXT NOT NULL
);
CREATE TABLE read_rows (
    read_id BIGINT NOT NULL REFERENCES reads(id) ON DELETE CASCADE,
    position BIGINT NOT NULL,
    row_no TEXT NOT NULL, title TEXT NOT NULL, nick TEXT NOT NULL, level TEXT NOT NULL,
    list_time TEXT NOT NULL, delist_time TEXT NOT NULL, time_left TEXT NOT NULL,
    price TEXT NOT NULL, sales TEXT NOT NULL, item_id TEXT NOT NULL,
    PRIMARY KEY (read_id, position)
);
CREATE INDEX reads_by_entry ON reads(entry, ended_at);
)sql";

constexpr const char* kPgMigrateV1ToV2 = R"sql(
ALTER TABLE reads ADD COLUMN row_count BIGINT NOT NULL DEFAULT 0;
ALTER TABLE reads ADD COLUMN failure_count BIGINT NOT NULL DEFAULT 0;
ALTER TABLE reads ADD COLUMN status TEXT NOT NULL DEFAULT '{}';
UPDATE reads SET row_count = (SELECT count(*) FROM read_rows WHERE read_id = reads.id);
)sql";

// An identity never gives an id twice: nothing to do for version 3.

constexpr const char* kPgMigrateV3ToV4 = R"sql(
CREATE TABLE relist_jobs (
    id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    item_id TEXT NOT NULL,
    title TEXT NOT NULL DEFAULT '',
    relist_at TEXT NOT NULL,
    state TEXT NOT NULL DEFAULT 'planned',
    attempts BIGINT NOT NULL DEFAULT 0,
    last_error TEXT NOT NULL DEFAULT '',
    num BIGINT NOT NULL DEFAULT 0,
    claim TEXT NOT NULL DEFAULT '',
    lease_until BIGINT NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX relist_jobs_by_state ON relist_jobs(state, relist_at);
CREATE TABLE relist_steps (
    job_id BIGINT NOT NULL REFERENCES relist_jobs(id) ON DELETE CASCADE,
    at TEXT NOT NULL,
    state TEXT NOT NULL,
    note TEXT NOT NULL DEFAULT '',
    written BIGINT GENERATED BY DEFAULT AS IDENTITY
);
CREATE INDEX relist_steps_by_job ON relist_steps(job_id);
)sql";

constexpr const char* kPgMigrateV4ToV5 = R"sql(
CREATE TABLE watches (
    id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    entry TEXT NOT NULL,
    pages BIGINT NOT NULL,
    every_hours BIGINT NOT NULL,
    own_ids TEXT NOT NULL DEFAULT '[]',
    own_sales BIGINT,
    last_run TEXT NOT NULL DEFAULT '',
    last_read_id BIGINT NOT NULL DEFAULT 0,
    last_digest TEXT NOT NULL DEFAULT '{}'
);
)sql";

constexpr const char* kPgMigrateV5ToV6 = R"sql(
ALTER TABLE relist_jobs ADD COLUMN missed_at TEXT NOT NULL DEFAULT '';
ALTER TABLE relist_jobs ADD COLUMN missed_by BIGINT NOT NULL DEFAULT 0;
CREATE TABLE relist_calls (
    id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    job_id BIGINT NOT NULL REFERENCES relist_jobs(id) ON DELETE CASCADE,
    call TEXT NOT NULL,
    num BIGINT NOT NULL,
    runner TEXT NOT NULL,
    sent_at BIGINT NOT NULL,
    outcome TEXT NOT NULL DEFAULT 'sent',
    answered_at BIGINT NOT NULL DEFAULT 0
);
CREATE INDEX relist_calls_by_job ON relist_calls(job_id, call);
CREATE INDEX relist_jobs_by_item ON relist_jobs(item_id, state);
)sql";

constexpr const char* kPgMigrateV6ToV7 = R"sql(
CREATE TABLE rank_reads (
    id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    keyword TEXT NOT NULL,
    at BIGINT NOT NULL,
    pages BIGINT NOT NULL
);
CREATE INDEX rank_reads_by_keyword ON rank_reads(keyword, at);
CREATE TABLE rank_places (
    read_id BIGINT NOT NULL REFERENCES rank_reads(id) ON DELETE CASCADE,
    item_id BIGINT NOT NULL,
    rank BIGINT NOT NULL,
    PRIMARY KEY (read_id, item_id)
);
CREATE INDEX rank_places_by_item ON rank_places(item_id);
CREATE TABLE item_samples (
    item_id BIGINT NOT NULL,
    day BIGINT NOT NULL,
    at BIGINT NOT NULL,
    sales BIGINT,
    delist_at BIGINT,
    PRIMARY KEY (item_id, day)
);
ALTER TABLE watches ADD COLUMN rank_every_hours BIGINT NOT NULL DEFAULT 0;
ALTER TABLE watches ADD COLUMN last_rank_run TEXT NOT NULL DEFAULT '';
)sql";

// Version 8 keeps a code of the reason beside a relisting job's English error, for the window's
// words. Both engines take it alike.
constexpr const char* kMigrateV7ToV8 = "ALTER TABLE relist_jobs ADD COLUMN reason_code TEXT;";

// Version 9 names the shop of each relisting job and watch, for an agency with several; the
// rows of before name none (the only shop). Both engines take it alike.
constexpr const char* kMigrateV8ToV9 = R"sql(
ALTER TABLE relist_jobs ADD COLUMN shop TEXT NOT NULL DEFAULT '';
ALTER TABLE watches ADD COLUMN shop TEXT NOT NULL DEFAULT '';
)sql";

// Step n brings version n - 1 to n. A step both engines take alike (adding a column, say) leaves
// the PostgreSQL script out: the SQLite one serves both.
struct Step {
    const char* sqlite;
    const char* postgresql;
};

constexpr Step kSteps[kStoreSchemaVersion] = {
    {kSchemaV1, kPgSchemaV1},
    {kMigrateV1ToV2, kPgMigrateV1ToV2},
    {kMigrateV2ToV3, ""},
    {kMigrateV3ToV4, kPgMigrateV3ToV4},
    {kMigrateV4ToV5, kPgMigrateV4ToV5},
    {kMigrateV5ToV6, kPgMigrateV5ToV6},
    {kMigrateV6ToV7, kPgMigrateV6ToV7},
    {kMigrateV7ToV8, nullptr},
    {kMigrateV8ToV9, nullptr},
};

// One statement at a time: neither engine's prepared statements take a script.
void run_script(Database& db, std::string_view script) {
    while (!script.empty()) {
        const std::size_t end = script.find(';');
        const std::string_view statement = script.substr(0, end);
        if (statement.find_first_not_of(" \n") != std::string_view::npos)
            db.sql() << std::string(statement);
        if (end == std::string_view::npos) break;
        script.remove_prefix(end + 1);
    }
}

int read_version(Database& db) {
    int version = 0;
    if (db.engine() == Engine::sqlite) {
        db.sql() << "PRAGMA user_version", soci::into(version);
        return version;
    }
    long long tables = 0;
    db.sql() << "SELECT count(*) FROM information_schema.tables WHERE table_schema = "
                "current_schema() AND table_name = 'store_version'",
        soci::into(tables);
    if (tables == 0) return 0;
    db.sql() << "SELECT version FROM store_version", soci::into(version);
    return version;
}

void record_version(Database& db, int version) {
    if (db.engine() == Engine::sqlite) {
        db.sql() << "PRAGMA user_version=" + std::to_string(version);
        return;
    }
    db.sql() << "CREATE TABLE IF NOT EXISTS store_version (version INTEGER NOT NULL)";
    db.sql() << "DELETE FROM store_version";
    db.sql() << "INSERT INTO store_version (version) VALUES (:v)", soci::use(version);
}

// The version of the database, when this program can use it. Whether a database without a
// version is another program's is only asked when no other program can be making the tables
// meanwhile: on SQLite each read is of one moment of the file, on PostgreSQL the tables and
// their version are seen together only under the lock.
bool usable_version(Database& db, int& version, std::string& error, bool locked) {
    try {
        version = read_version(db);
    } catch (const std::exception& e) {
        error = "cannot read the schema version: " + db.words(e);
        return false;
    }
    if (version > kStoreSchemaVersion) {
        error =
            "written by a newer version of the program (schema " + std::to_string(version) + ")";
        return false;
    }
    try {
        // A database without our version number that already holds tables is another
        // program's.
        if (version == 0 && (locked || db.engine() == Engine::sqlite) && db.holds_other_tables()) {
            error = db.engine() == Engine::sqlite
                        ? "not a file of saved reads (it holds other tables)"
                        : "not a database of saved reads (it holds other tables)";
            return false;
        }
    } catch (const std::exception& e) {
        error = "cannot read the schema: " + db.words(e);
        return false;
    }
    return true;
}

// The switch reads the file, then asks to write it while still reading; SQLite will not wait
// in that position (another program writing could be waiting for this one's read) and answers
// busy at once when another program holds the write lock, as a second program opening a new
// file does while it makes the schema. So the switch is asked again for as long as any lock
// is waited for.
bool switch_to_wal(Database& db, std::string& error) {
    for (int waited = 0;; waited += kWalRetryMs) {
        try {
            std::string mode;
            db.sql() << "PRAGMA journal_mode", soci::into(mode);
            if (mode == "wal") return true;
            db.sql() << "PRAGMA journal_mode=WAL", soci::into(mode);
            return true;
        } catch (const soci::sqlite3_soci_error& e) {
            if ((e.result() & 0xFF) != SQLITE_BUSY || waited >= kBusyTimeoutMs) {
                error = "cannot switch to the write-ahead log: " + db.words(e);
                return false;
            }
        } catch (const std::exception& e) {
            error = "cannot switch to the write-ahead log: " + db.words(e);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kWalRetryMs));
    }
}

// On PostgreSQL, two programs bring one database up to date one after the other. The lock is the
// connection's, taken before the transaction begins: a transaction that begins sees the tables
// the other program made, which one already under way may not.
class SchemaLock {
  public:
    explicit SchemaLock(Database& db) : db_(db) {
        if (db_.engine() != Engine::postgresql) return;
        db_.sql() << "SELECT pg_advisory_lock(" + std::to_string(kSchemaLockKey) + ")";
        held_ = true;
    }
    ~SchemaLock() {
        if (!held_) return;
        try {
            db_.sql() << "SELECT pg_advisory_unlock(" + std::to_string(kSchemaLockKey) + ")";
        } catch (const soci::soci_error&) {
            // A lost connection has let it go already.
        }
    }
    SchemaLock(const SchemaLock&) = delete;
    SchemaLock& operator=(const SchemaLock&) = delete;

  private:
    Database& db_;
    bool held_ = false;
};

}  // namespace

bool bring_schema_up_to_date(Database& db, std::string& error) {
    // Nothing is changed before the version is known to be one this program can use.
    int version = 0;
    if (!usable_version(db, version, error, false)) return false;
    if (version < kStoreSchemaVersion) {
        if (db.read_only()) {
            error = "schema " + std::to_string(version) + " cannot be brought up to date in a " +
                    "file this program may only read";
            return false;
        }
        std::string doing = "cannot lock the database";
        try {
            // Two programs opening an old or new database at once: the second waits here and
            // finds the schema made.
            const SchemaLock lock(db);
            Transaction transaction(db, Transaction::Kind::write);
            if (!usable_version(db, version, error, true)) return false;
            for (int step = version; step < kStoreSchemaVersion; ++step) {
                doing = step == 0 ? std::string("cannot create the tables")
                                  : "cannot migrate from schema " + std::to_string(step);
                const Step& scripts = kSteps[step];
                run_script(db, db.engine() == Engine::postgresql && scripts.postgresql != nullptr
                                   ? scripts.postgresql
                                   : scripts.sqlite);
            }
            doing = "cannot record the schema version";
            record_version(db, kStoreSchemaVersion);
            doing = "cannot write the schema";
            transaction.commit();
        } catch (const std::exception& e) {
            error = doing + ": " + db.words(e);
            return false;
        }
    }
    if (db.engine() != Engine::sqlite) return true;
    // The log lets the window and delist-cli read while the other writes. Once switched, it
    // stays.
    if (!db.read_only() && !switch_to_wal(db, error)) return false;
    // Only now: the step to version 3 drops a table whose rows must stay.
    try {
        db.sql() << "PRAGMA foreign_keys=ON";
    } catch (const std::exception& e) {
        error = "cannot switch on the foreign keys: " + db.words(e);
        return false;
    }
    return true;
}

}  // namespace delist
