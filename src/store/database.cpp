/*
 * Opens one connection: a non-empty url picks PostgreSQL with a connect time-out added, otherwise
 * the SQLite file is opened through a percent-encoded file URI in the mode asked for. The
 * per-engine helpers return SQL fragments or run engine-specific statements, so callers keep one
 * SQL text. Database and Transaction share in_transaction_, and sql() reconnects a dropped
 * PostgreSQL session only while it is false. words() turns a failure into one line, with a hint
 * for read-only, full, busy or lost-connection cases.
 */
#include "store/database.hpp"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <system_error>

namespace delist {

namespace {

// libpq waits for a server that does not answer for as long as the network lets it; a store
// that cannot be reached is a failure, not a hang.
constexpr const char* kConnectTimeoutSeconds = "10";

// The path as an SQLite file URI, with every byte that URIs give a meaning percent-encoded.
std::string file_uri(const std::filesystem::path& path) {
    // Each byte not kept as it is becomes '%' and two upper-case hex digits, so a space (0x20)
    // gives "%20".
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

// The connection string with a connect time-out unless it names one.
std::string with_connect_timeout(const std::string& url) {
    // This is a substring search, so any mention of connect_timeout anywhere in the url leaves it
    // unchanged.
    if (url.find("connect_timeout") != std::string::npos) return url;
    if (is_postgresql_uri(url))
        return url + (url.find('?') == std::string::npos ? "?" : "&") +
               "connect_timeout=" + kConnectTimeoutSeconds;
    return url + " connect_timeout=" + kConnectTimeoutSeconds;
}

sqlite_api::sqlite3* native(soci::session& sql) {
    // The static_cast assumes the session was opened with SOCI's sqlite3 backend.
    return static_cast<soci::sqlite3_session_backend*>(sql.get_backend())->conn_;
}

// One line: libpq's messages run over several.
std::string one_line(std::string text) {
    for (char& ch : text)
        if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

std::unique_ptr<Database> Database::open(const StoreLocation& where, Mode mode,
                                         std::string& error) {
    std::unique_ptr<Database> db(new Database);
    db->where_ = where;
    if (!where.url.empty()) {
        db->engine_ = Engine::postgresql;
        try {
            db->sql_ =
                std::make_unique<soci::session>(soci::postgresql, with_connect_timeout(where.url));
            // configure runs inside the try, so a failing SET is reported as an unreachable
            // database and the half-made Database is dropped.
            db->configure();
        } catch (const std::exception& e) {
            error =
                "cannot reach the database " + location_words(where) + ": " + one_line(e.what());
            return nullptr;
        }
        return db;
    }
    // rwc creates a missing file, rw needs the file to exist, and ro opens it read-only.
    const char* query = mode == Mode::create  ? "?mode=rwc"
                        : mode == Mode::write ? "?mode=rw"
                                              : "?mode=ro";
    // On failure connect fills error and leaves sql_ empty, so it can be tried a second time with
    // another URI.
    const auto connect = [&](const std::string& uri) {
        try {
            db->sql_ = std::make_unique<soci::session>(soci::sqlite3, uri);
            // Before anything touches the file: every lock below waits for other programs.
            db->set_busy_timeout(kBusyTimeoutMs);
            return true;
        } catch (const soci::sqlite3_soci_error& e) {
            error = "cannot open " + where.file.string() + ": " +
                    sqlite_api::sqlite3_errstr(e.result());
        } catch (const std::exception& e) {
            error = "cannot open " + where.file.string() + ": " + one_line(e.what());
        }
        db->sql_.reset();
        return false;
    };
    if (!connect(file_uri(where.file) + query)) return nullptr;
    // A folder the program may only read: a file whose log was cleaned up when its last writer
    // closed it is whole in itself and is read as it stands. With a log there, a writer is at
    // work and the plain way reads it; a write then says "attempt to write a readonly database".
    std::error_code no_log;
    // The second open uses immutable=1, so SQLite takes no locks and needs no shared memory. It is
    // chosen only when no "-wal" file lies beside the database.
    if (db->needs_shared_memory() &&
        !std::filesystem::exists(where.file.string() + "-wal", no_log)) {
        db->sql_.reset();
        if (!connect(file_uri(where.file) + "?mode=ro&immutable=1")) return nullptr;
    }
    return db;
}

Database::~Database() = default;

bool Database::needs_shared_memory() {
    try {
        int version = 0;
        *sql_ << "PRAGMA user_version", soci::into(version);
        return false;
    } catch (const soci::soci_error&) {
        const int code = sqlite_api::sqlite3_extended_errcode(native(*sql_));
        return code == SQLITE_READONLY_DIRECTORY || code == SQLITE_READONLY_CANTINIT;
    }
}

void Database::configure() {
    *sql_ << "SET client_min_messages = warning";
    *sql_ << "SET lock_timeout = " + std::to_string(lock_wait_ms_);
}

soci::session& Database::sql() {
    // The reconnect happens only between transactions: a connection lost inside one must fail that
    // transaction rather than go on in a new session. configure then restores the settings a new
    // connection lacks.
    if (engine_ == Engine::postgresql && !in_transaction_ && !sql_->is_connected()) {
        sql_->reconnect();
        configure();
    }
    return *sql_;
}

void Database::set_busy_timeout(int milliseconds) {
    // The value is kept so that configure applies the same lock wait after a reconnect.
    lock_wait_ms_ = milliseconds;
    if (engine_ == Engine::sqlite)
        sqlite_api::sqlite3_busy_timeout(native(*sql_), milliseconds);
    else
        sql() << "SET lock_timeout = " + std::to_string(milliseconds);
}

std::string Database::words(const std::exception& failure) const {
    if (const auto* e = dynamic_cast<const soci::sqlite3_soci_error*>(&failure)) {
        // Only the primary code (the low 8 bits) is compared, so an extended code such as
        // SQLITE_READONLY_DIRECTORY still gets the read-only hint. The connection's message is
        // used only when its last error matches this one.
        const int code = e->result() & 0xFF;
        sqlite_api::sqlite3* conn = sql_ ? native(*sql_) : nullptr;
        std::string words = conn != nullptr && (sqlite_api::sqlite3_errcode(conn) & 0xFF) == code
                                ? sqlite_api::sqlite3_errmsg(conn)
                                : sqlite_api::sqlite3_errstr(e->result());
        if (code == SQLITE_READONLY) words += " (the data folder is read-only)";
        if (code == SQLITE_FULL) words += " (the disk is full)";
        if (code == SQLITE_BUSY) words += " (another program holds the store locked)";
        return words;
    }
    std::string words = one_line(failure.what());
    if (const auto* e = dynamic_cast<const soci::postgresql_soci_error*>(&failure)) {
        const std::string state = e->sqlstate();
        // These are PostgreSQL SQLSTATEs: 55P03 lock_not_available, 53100 disk_full, class 08
        // connection exceptions and 57P01 admin_shutdown.
        if (state == "55P03") words += " (another program holds the store locked)";
        if (state == "53100") words += " (the database's disk is full)";
        if (state.starts_with("08") || state == "57P01")
            words += " (the connection to the database was lost)";
    } else if (engine_ == Engine::postgresql && sql_ && !sql_->is_connected()) {
        words += " (the connection to the database was lost)";
    }
    return words;
}

std::int64_t Database::now_seconds() {
    if (engine_ == Engine::sqlite) return std::time(nullptr);
    std::int64_t seconds = 0;
    // Whole seconds as time() counts them: cut, not rounded.
    *sql_ << "SELECT CAST(floor(extract(epoch FROM clock_timestamp())) AS BIGINT)",
        soci::into(seconds);
    return seconds;
}

bool Database::read_only() const {
    // sqlite3_db_readonly gives -1 for an unknown schema; only 1 counts as read-only.
    return engine_ == Engine::sqlite && sqlite_api::sqlite3_db_readonly(native(*sql_), "main") == 1;
}

const char* Database::lock_row() const {
    return engine_ == Engine::postgresql ? " FOR UPDATE" : "";
}

const char* Database::lock_row_or_skip() const {
    return engine_ == Engine::postgresql ? " FOR UPDATE SKIP LOCKED" : "";
}

void Database::lock_table(const char* table) {
    // SHARE ROW EXCLUSIVE conflicts with itself and with row writes, so two transactions taking it
    // run one after the other.
    if (engine_ == Engine::postgresql)
        *sql_ << std::string("LOCK TABLE ") + table + " IN SHARE ROW EXCLUSIVE MODE";
}

const char* Database::written_order() const {
    return engine_ == Engine::postgresql ? "written" : "rowid";
}

void Database::follow_ids(const char* table) {
    // SQLite's AUTOINCREMENT keeps the highest id written, by hand or not.
    if (engine_ != Engine::postgresql) return;
    const std::string name = table;
    *sql_ << "SELECT setval(pg_get_serial_sequence('" + name + "', 'id'), " +
                 "greatest((SELECT max(id) FROM " + name + "), 1), " +
                 "(SELECT count(*) > 0 FROM " + name + "))";
}

std::vector<std::string> Database::columns(const std::string& table) {
    const char* sql = engine_ == Engine::sqlite
                          ? "SELECT name FROM pragma_table_info(:t) ORDER BY cid"
                          : "SELECT column_name FROM information_schema.columns WHERE "
                            "table_schema = current_schema() AND table_name = :t "
                            "ORDER BY ordinal_position";
    std::string name;
    // The binding of into(name) means each fetch overwrites name, so every row is copied out
    // before the next fetch.
    soci::statement query = (sql_->prepare << sql, soci::use(table), soci::into(name));
    query.execute();
    std::vector<std::string> names;
    while (query.fetch()) names.push_back(name);
    return names;
}

bool Database::holds_other_tables() {
    long long tables = 0;
    // On SQLite every schema object in sqlite_master counts. PostgreSQL counts only the tables of
    // the current schema, leaving store_version out.
    if (engine_ == Engine::sqlite)
        *sql_ << "SELECT count(*) FROM sqlite_master", soci::into(tables);
    else
        *sql_ << "SELECT count(*) FROM information_schema.tables WHERE table_schema = "
                 "current_schema() AND table_name <> 'store_version'",
            soci::into(tables);
    return tables != 0;
}

Transaction::Transaction(Database& db, Kind kind) : db_(db) {
    // BEGIN IMMEDIATE takes SQLite's write lock at once. REPEATABLE READ keeps a PostgreSQL read
    // on one snapshot.
    const char* begin =
        db.engine() == Engine::sqlite
            ? (kind == Kind::write ? "BEGIN IMMEDIATE" : "BEGIN")
            : (kind == Kind::write ? "BEGIN" : "BEGIN ISOLATION LEVEL REPEATABLE READ");
    try {
        db.sql() << begin;
    } catch (const soci::soci_error&) {
        // A connection found broken only now (the server restarted, say) is made again once.
        if (db.engine() != Engine::postgresql || db.sql_->is_connected()) throw;
        db.sql() << begin;
    }
    // These are set only after BEGIN succeeded, so a failed begin leaves nothing to roll back.
    open_ = true;
    db_.in_transaction_ = true;
}

Transaction::~Transaction() {
    if (!open_) return;
    // The flag is cleared first, and ROLLBACK goes to sql_ directly, so a broken connection is not
    // made again just to roll back.
    db_.in_transaction_ = false;
    try {
        *db_.sql_ << "ROLLBACK";
    } catch (const soci::soci_error&) {
        // A lost connection has ended the transaction already.
    }
}

void Transaction::commit() {
    *db_.sql_ << "COMMIT";
    open_ = false;
    db_.in_transaction_ = false;
}

}  // namespace delist
