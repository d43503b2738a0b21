// delist-cli store copy between the local file and a PostgreSQL server of the test's own: a
// round trip keeps ids, times, steps and calls; a copy cut half-way leaves the target as it was
// and is run again without doubling; a target with other data is refused; a database that cannot
// be reached ends the commands with exit 4.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "act/relist_jobs.hpp"
#include "cli_process.hpp"
#include "postgres_server.hpp"
#include "store/database.hpp"
#include "store/rank_samples.hpp"
#include "store/saved_reads.hpp"
#include "store/watches.hpp"
#include "temp_dir.hpp"

namespace delist {
namespace {

using test::PostgresServer;

// Everything a store holds, in words, to compare two stores.
std::string contents(const StoreLocation& where) {
    std::string all;
    ReadStore reads(where);
    EXPECT_TRUE(reads.ok()) << reads.error();
    for (const SavedReadSummary& summary : reads.list().value_or(std::vector<SavedReadSummary>{})) {
        const SavedRead read = *reads.load(summary.id);
        all += "read " + std::to_string(read.id) + " " + read.entry + " " +
               format_date_time(read.ended_at) + " rows " + std::to_string(read.rows.size()) + " " +
               read.rows.back().sales + "\n";
    }
    JobStore jobs(where);
    for (const RelistJob& job : jobs.list().value_or(std::vector<RelistJob>{})) {
        all += "job " + std::to_string(job.id) + " " + job.item_id + " " +
               job_state_name(job.state) + " " + format_date_time(job.at) + "\n";
        for (const std::string& step : jobs.steps(job.id)) all += "  " + step + "\n";
        if (const auto call = jobs.last_call(job.id, WriteCall::take_off))
            all += "  call " + std::to_string(call->id) + " " + call->runner + " " +
                   call_outcome_name(call->outcome) + "\n";
    }
    WatchStore watches(where);
    for (const Watch& watch : watches.list().value_or(std::vector<Watch>{}))
        all += "watch " + std::to_string(watch.id) + " " + watch.entry + " " +
               std::to_string(watch.every_hours) + "\n";
    RankStore ranks(where);
    all += "sample " +
           std::to_string(ranks.has_item_sample("601001", {2026, 12, 3, 9, 0, 0}).value_or(false)) +
           "\n";
    return all;
}

// A store with a saved read, a job that went half-way with its steps and its call on record, a
// watch and a rank sample; ids past 1, as a store that has lived has them.
void fill(const StoreLocation& where) {
    ReadStore reads(where);
    ASSERT_TRUE(reads.ok()) << reads.error();
    SavedRead read;
    read.entry = "dress";
    read.ended_at = {2026, 12, 1, 9, 30, 0};
    for (int i = 0; i < 3; ++i)
        read.rows.push_back({std::to_string(i), "t", "n", "", "", "", "", "9.90",
                             std::to_string(10 + i), "60100" + std::to_string(i)});
    const ReadId gone = *reads.save(read);
    ASSERT_TRUE(reads.remove(gone));
    ASSERT_TRUE(reads.save(read).has_value());
    JobStore jobs(where);
    const JobId first = *jobs.add("7000000000101", "t", {2026, 12, 18, 21, 0, 0});
    std::string why;
    ASSERT_EQ(jobs.cancel(first, why), CancelResult::cancelled);
    const JobId id = *jobs.add("7000000000102", "t", {2026, 12, 18, 21, 30, 0});
    const std::string runner = new_runner_name();
    ASSERT_EQ(jobs.claim(id, runner, 120), ClaimResult::claimed);
    RelistJob job = *jobs.get(id);
    job.num = 5;
    CallId call = 0;
    ASSERT_EQ(jobs.begin_call(job, runner, 120, WriteCall::take_off, call), CallPermit::granted);
    ASSERT_TRUE(jobs.end_call(call, CallOutcome::applied, ""));
    WatchStore watches(where);
    Watch watch;
    watch.entry = "dress";
    watch.every_hours = 6;
    ASSERT_TRUE(watches.add(watch).has_value()) << watches.error();
    RankStore ranks(where);
    ASSERT_TRUE(ranks.save_item_sample("601001", {2026, 12, 3, 9, 0, 0}, 12, std::nullopt));
}

long long count(const std::string& url, const std::string& table) {
    std::string error;
    const auto db = Database::open({{}, url}, Database::Mode::write, error);
    EXPECT_NE(db, nullptr) << error;
    long long rows = -1;
    if (db) db->sql() << "SELECT count(*) FROM " + table, soci::into(rows);
    return rows;
}

class CliStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(PostgresServer::instance().ok()) << PostgresServer::instance().error();
        url_ = PostgresServer::instance().fresh_database();
        ASSERT_FALSE(url_.empty()) << PostgresServer::instance().error();
    }
    StoreLocation local() const { return {default_reads_path(), {}}; }

    std::string url_;
};

TEST_F(CliStoreTest, ARoundTripKeepsIdsTimesStepsAndCalls) {
    fill(local());
    const std::string before = contents(local());
    ASSERT_NE(before.find("read 2 dress"), std::string::npos) << before;

    CliResult copied = run_cli({"store", "copy", "--to", url_});
    ASSERT_EQ(copied.status, 0) << copied.err;
    EXPECT_NE(copied.out.find("reads: 1 copied"), std::string::npos) << copied.out;
    EXPECT_EQ(contents({{}, url_}), before);

    // Run again: nothing is doubled.
    copied = run_cli({"store", "copy", "--to", url_});
    ASSERT_EQ(copied.status, 0) << copied.err;
    EXPECT_NE(copied.out.find("reads: 0 copied"), std::string::npos) << copied.out;
    EXPECT_EQ(count(url_, "relist_steps"), 5);

    // Back to the local file of another data folder.
    test::TempDir other;
    const std::map<std::string, std::string> env{{"DELIST_DATA_DIR", other.path().string()}};
    copied = run_cli({"store", "copy", "--from", url_}, env);
    ASSERT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(contents({other / "reads.sqlite", {}}), before);

    // New ids go on after the copied ones, on both.
    for (const StoreLocation& where :
         {StoreLocation{{}, url_}, StoreLocation{other / "reads.sqlite", {}}}) {
        ReadStore reads(where);
        SavedRead read;
        read.entry = "later";
        EXPECT_EQ(reads.save(read), 3) << reads.error();
    }
}

TEST_F(CliStoreTest, ACopyCutHalfWayIsRunAgainWithoutDoubling) {
    fill(local());
    const std::string before = contents(local());
    {
        // The target gives out after the reads and the jobs are written.
        ReadStore made({{}, url_});
        ASSERT_TRUE(made.ok()) << made.error();
        std::string error;
        const auto db = Database::open({{}, url_}, Database::Mode::write, error);
        ASSERT_NE(db, nullptr) << error;
        db->sql() << "CREATE FUNCTION give_out() RETURNS trigger AS "
                     "'BEGIN RAISE EXCEPTION ''disk says no''; END' LANGUAGE plpgsql";
        db->sql() << "CREATE TRIGGER give_out BEFORE INSERT ON watches "
                     "FOR EACH ROW EXECUTE FUNCTION give_out()";
    }
    const CliResult cut = run_cli({"store", "copy", "--to", url_});
    EXPECT_EQ(cut.status, 4) << cut.out << cut.err;
    EXPECT_NE(cut.err.find("disk says no"), std::string::npos) << cut.err;
    EXPECT_EQ(count(url_, "reads"), 0);
    EXPECT_EQ(count(url_, "relist_jobs"), 0);
    {
        std::string error;
        const auto db = Database::open({{}, url_}, Database::Mode::write, error);
        ASSERT_NE(db, nullptr) << error;
        db->sql() << "DROP TRIGGER give_out ON watches";
    }
    const CliResult again = run_cli({"store", "copy", "--to", url_});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(contents({{}, url_}), before);
    EXPECT_EQ(count(url_, "read_rows"), 3);
}

TEST_F(CliStoreTest, ATargetWithOtherDataIsRefusedAndAnUnreachableDatabaseIsExitFour) {
    fill(local());
    {
        ReadStore shared({{}, url_});
        SavedRead read;
        read.entry = "someone else's";
        ASSERT_TRUE(shared.save(read).has_value()) << shared.error();
    }
    const std::string unreachable = "host=/nonexistent dbname=none";
    expect_failures({
        {{"store", "copy", "--to", url_}, 1, "holds other data (reads 1"},
        {{"store", "copy", "--to", unreachable}, 4, "cannot reach the database"},
        {{"store", "copy", "--from", unreachable}, 4, "cannot reach the database"},
    });
    EXPECT_EQ(count(url_, "reads"), 1);
    EXPECT_EQ(count(url_, "relist_jobs"), 0);
    // Pointed at a database that cannot be reached, the commands fail; nothing falls back to the
    // local file.
    expect_failures({{{"history", "list"}, 4, "cannot reach the database"},
                     {{"schedule", "list"}, 4, "cannot reach the database"},
                     {{"watch", "list"}, 4, "cannot reach the database"}},
                    {{"DELIST_DATABASE_URL", unreachable}});
}

}  // namespace
}  // namespace delist
