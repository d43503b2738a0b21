#pragma once
// One connection to the store's database through SOCI: the local SQLite file by default, a shared
// PostgreSQL database when DELIST_DATABASE_URL names one. The stores write one SQL for both; what
// must differ per engine (locking, the order rows were written in, ids written by hand) is asked
// of this class and lives in database.cpp alone.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "store/soci.hpp"
#include "store/store_location.hpp"

namespace delist {

enum class Engine { sqlite, postgresql };

class Database {
  public:
    enum class Mode { create, write, read_only };

    // nullptr, with error saying why, when it cannot be opened. On SQLite the busy time-out is
    // set before anything touches the file; a file in a folder the program may only read, whose
    // log its last writer cleaned up, is opened as it stands (SQLite cannot make the log's shared
    // memory beside it).
    static std::unique_ptr<Database> open(const StoreLocation& where, Mode mode,
                                          std::string& error);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Engine engine() const { return engine_; }
    // The session. A shared database's connection that was lost is made again here, between
    // transactions: what was under way when it broke failed, and is as if it had not begun.
    soci::session& sql();
    const StoreLocation& location() const { return where_; }

    // How long a statement waits for another program's lock before it fails.
    void set_busy_timeout(int milliseconds);
    // The reason of a failure, with what it means for the user where that is known.
    std::string words(const std::exception& failure) const;
    // Unix seconds by the database's clock: every host of a shared store measures leases on one
    // clock.
    std::int64_t now_seconds();
    // SQLite: the file may not be written (a read-only folder or file).
    bool read_only() const;

    // Appended to a SELECT of one row that a write transaction goes on to change: the row stays
    // this transaction's until it ends. SQLite's write transaction already holds the whole file.
    const char* lock_row() const;
    // The same, but a row another transaction holds is left out rather than waited for.
    const char* lock_row_or_skip() const;
    // Keeps other writers of the table out until the transaction ends.
    void lock_table(const char* table);
    // The column that orders a table's rows as they were written, for tables without an id.
    const char* written_order() const;
    // After rows were written with ids of their own: the ids given next are above them.
    void follow_ids(const char* table);
    // The table's columns, in their order.
    std::vector<std::string> columns(const std::string& table);
    // True when the database holds tables of its own but not the store's version record.
    bool holds_other_tables();

  private:
    friend class Transaction;

    Database() = default;
    bool needs_shared_memory();
    // Settings of a new PostgreSQL connection.
    void configure();

    std::unique_ptr<soci::session> sql_;
    Engine engine_ = Engine::sqlite;
    StoreLocation where_;
    int lock_wait_ms_ = kBusyTimeoutMs;
    bool in_transaction_ = false;
};

// Rolled back unless committed. On SQLite a write transaction takes the write lock at once, so
// that two writers wait for each other (within the busy time-out) instead of failing half-way; a
// read transaction is one snapshot on both engines. Throws soci::soci_error when it cannot begin.
class Transaction {
  public:
    enum class Kind { read, write };

    Transaction(Database& db, Kind kind);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

  private:
    Database& db_;
    bool open_ = false;
};

}  // namespace delist
