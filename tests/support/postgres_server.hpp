#pragma once
// A real PostgreSQL server for the tests of the shared store: one per test process, started on
// first use in a folder of its own (its socket there too, no TCP port), stopped and removed when
// the process ends; a fresh database for each test. As root, the server runs as the postgres
// system user, since it refuses to run as root.

#include <string>

namespace delist::test {

class PostgresServer {
  public:
    // Started on the first call. When it cannot be started, ok() is false and error() says why
    // (PostgreSQL's programs not installed, initdb or the start failing).
    static PostgresServer& instance();

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

    // A new empty database: its libpq connection string. Empty when it cannot be made (error()).
    std::string fresh_database();
    // Ends every connection to the database, as a lost network does.
    bool cut_connections(const std::string& url);
    // Stops the server and starts it again on the same data.
    bool restart();

    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

  private:
    PostgresServer();
    bool run(const std::string& program, const std::string& arguments, std::string& output);
    bool start();
    void watch_owner();

    bool ok_ = false;
    std::string error_;
    std::string bin_;     // PostgreSQL's programs
    std::string folder_;  // data, log and socket
    int owner_ = 0;       // the process that started it (forked children leave it be)
    int databases_ = 0;
    int watch_pipe_ = -1;  // held open while this process lives
};

// True when this test runs on PostgreSQL (DELIST_DATABASE_URL is set).
bool on_postgresql();

}  // namespace delist::test

// Skips a test of a property of the local SQLite file (its format, its folder's rights, its locks)
// when the test program runs on PostgreSQL.
#define DELIST_SQLITE_ONLY()                                                                \
    do {                                                                                    \
        if (::delist::test::on_postgresql())                                                \
            GTEST_SKIP() << "a property of the local SQLite file, not of the shared store"; \
    } while (false)
