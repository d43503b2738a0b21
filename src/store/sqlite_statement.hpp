#pragma once
// One prepared SQLite statement and one transaction, for the stores that share the reads'
// database (saved reads and relisting jobs).

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace delist {

// Programs that share a database wait this long for each other's locks.
inline constexpr int kBusyTimeoutMs = 10000;

// A connection to path with the busy time-out set before anything touches the file; nullptr,
// with error saying why, when it cannot be opened.
inline sqlite3* open_database(const std::filesystem::path& path, int flags, std::string& error) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = "cannot open " + path.string() + ": " +
                (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return db;
}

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
    // Null for SQL NULL.
    const unsigned char* text(int column) { return sqlite3_column_text(stmt_, column); }
    // Empty for SQL NULL.
    std::string string(int column) {
        const unsigned char* value = text(column);
        return value == nullptr ? std::string() : reinterpret_cast<const char*>(value);
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Rolled back unless committed. A write transaction takes the write lock at once, so that two
// writers wait for each other (within the busy time-out) instead of failing half-way.
class Transaction {
  public:
    enum class Kind { read, write };

    Transaction(sqlite3* db, Kind kind) : db_(db) {
        begun_ = sqlite3_exec(db_, kind == Kind::write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr,
                              nullptr, nullptr) == SQLITE_OK;
    }
    ~Transaction() {
        if (begun_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool begun() const { return begun_; }
    bool commit() {
        if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
        begun_ = false;
        return true;
    }

  private:
    sqlite3* db_;
    bool begun_ = false;
};

}  // namespace delist
