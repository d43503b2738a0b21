// Links a test program to PostgreSQL: before its first test the process's own server is started
// (every test fails, saying why, when it cannot be), and each test runs on a fresh database of it
// through DELIST_DATABASE_URL, which the children it starts inherit.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "postgres_server.hpp"

namespace {

class ServerStarted : public testing::Environment {
    void SetUp() override {
        const delist::test::PostgresServer& server = delist::test::PostgresServer::instance();
        ASSERT_TRUE(server.ok()) << server.error();
    }
};

class FreshDatabase : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        delist::test::PostgresServer& server = delist::test::PostgresServer::instance();
        // Without a server the test fails in ServerStarted; a database that cannot be reached
        // keeps it off the local file meanwhile.
        const std::string url = server.ok() ? server.fresh_database() : std::string();
        setenv("DELIST_DATABASE_URL", url.empty() ? "host=/nonexistent dbname=none" : url.c_str(),
               1);
    }
};

__attribute__((constructor)) void run_on_postgresql() {
    testing::AddGlobalTestEnvironment(new ServerStarted);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshDatabase);
}

}  // namespace
