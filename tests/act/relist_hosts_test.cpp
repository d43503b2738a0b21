// Runners of several hosts on one shared database: each item is taken off sale exactly once
// however the runners are killed, and a connection to the database cut in the middle of a job
// loses no step of it.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "act/relist_runner.hpp"
#include "act_sim.hpp"
#include "postgres_server.hpp"
#include "temp_dir.hpp"

namespace delist {
namespace {

using std::chrono::milliseconds;

class RelistHostsTest : public ::testing::Test {
  protected:
    RelistHostsTest() : session_(test::sim_session()), store_(dir_ / "reads.sqlite") {
        options_.listing_waits = {milliseconds(0), milliseconds(10), milliseconds(10),
                                  milliseconds(10), milliseconds(10)};
        options_.unknown_settle = std::chrono::seconds(0);
        options_.grace_minutes = 10;
    }

    sim::SimShop& shop() { return test::act_sim().shop(); }
    ShopClient client() {
        ShopClient shop(session_, own_application(), 50);
        shop.set_answer_timeout(milliseconds(5000));
        return shop;
    }

    // A runner in a forked process, on a thread of its own: the connections the test's thread
    // keeps open to the sim are its parent's, and two processes must not talk over one.
    void run_in_thread_of_its_own(JobStore& store, const RunnerOptions& options) {
        std::thread runner([&] {
            ShopClient shop_client = client();
            run_relist_jobs(store, shop_client, options);
        });
        runner.join();
    }

    bool all_finished(const std::vector<JobId>& ids) {
        for (const JobId id : ids)
            if (!job_finished(store_.get(id)->state)) return false;
        return true;
    }

    SellerSession session_;
    test::TempDir dir_;
    JobStore store_;
    RunnerOptions options_;
};

// Two runners with data folders of their own, as two hosts, run again and again, each killed
// after any step at random. A claim of the other host is taken over only when its lease (a
// second here) ran out; every item ends on sale, taken off sale once.
TEST_F(RelistHostsTest, TwoHostsTakeEachItemOffSaleOnceUnderRandomKills) {
    std::vector<JobId> ids;
    for (int i = 0; i < 6; ++i) ids.push_back(test::add_acting_job(store_));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    int kills = 0;
    for (unsigned round = 0; !all_finished(ids); ++round) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "jobs still unfinished";
        pid_t children[2];
        for (unsigned host = 0; host < 2; ++host) {
            children[host] = fork();
            ASSERT_GE(children[host], 0);
            if (children[host] != 0) continue;
            const std::filesystem::path data = dir_ / ("host-" + std::to_string(host));
            setenv("DELIST_RUNNER_HOST", ("host-" + std::to_string(host)).c_str(), 1);
            setenv("DELIST_DATA_DIR", data.c_str(), 1);
            JobStore store(data / "reads.sqlite");
            RunnerOptions options = options_;
            options.lease_seconds = 1;
            std::mt19937 random(round * 2 + host);
            options.after_step = [&random](const RelistJob&) {
                if (random() % 4 == 0) raise(SIGKILL);
            };
            run_in_thread_of_its_own(store, options);
            _exit(0);
        }
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            kills += WIFSIGNALED(status) ? 1 : 0;
        }
    }
    EXPECT_GT(kills, 0);
    for (const JobId id : ids) {
        const RelistJob job = *store_.get(id);
        EXPECT_EQ(job.state, JobState::done)
            << job.item_id << ::testing::PrintToString(store_.steps(id));
        EXPECT_TRUE(shop().item(job.item_id)->on_sale) << job.item_id;
        EXPECT_EQ(shop().delistings(job.item_id), 1) << job.item_id;
    }
}

// A host's runner puts a take-off on record and its host never comes back: once its lease ran
// out and the call had time to settle, the other host reads the item back and carries the job
// out, taking the item off sale once.
TEST_F(RelistHostsTest, ATakeOffOnRecordOfAHostThatNeverComesBackIsSettledByAnother) {
    const JobId id = test::add_acting_job(store_);
    const std::string item_id = store_.get(id)->item_id;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("DELIST_RUNNER_HOST", "host-gone", 1);
        JobStore store(dir_ / "reads.sqlite");
        RunnerOptions options = options_;
        options.lease_seconds = 1;
        options.after_step = [](const RelistJob& job) {
            if (job.state == JobState::delisting) raise(SIGKILL);
        };
        run_in_thread_of_its_own(store, options);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(store_.last_call(id, WriteCall::take_off)->outcome, CallOutcome::sent);

    setenv("DELIST_RUNNER_HOST", "host-here", 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (store_.get(id)->state != JobState::done && std::chrono::steady_clock::now() < end) {
        ShopClient shop_client = client();
        run_relist_jobs(store_, shop_client, options_);
        std::this_thread::sleep_for(milliseconds(100));
    }
    unsetenv("DELIST_RUNNER_HOST");
    EXPECT_EQ(store_.get(id)->state, JobState::done) << ::testing::PrintToString(store_.steps(id));
    EXPECT_TRUE(shop().item(item_id)->on_sale);
    EXPECT_EQ(shop().delistings(item_id), 1);
}

// The connection to the database breaks after each step (its server process ended, or the
// server restarted): the runner goes on with a new connection, or the next run recovers the job
// as after a kill. Nothing is left off sale, nothing taken off sale twice.
TEST_F(RelistHostsTest, AConnectionCutMidJobLosesNoStep) {
    const struct {
        JobState cut_after;
        bool restart;
    } cases[] = {
        {JobState::delisting, false}, {JobState::delisted, false}, {JobState::listing, false},
        {JobState::delisting, true},  {JobState::delisted, true},
    };
    const std::string url = std::getenv("DELIST_DATABASE_URL");
    for (const auto& c : cases) {
        const std::string what =
            std::string(c.restart ? "restart after " : "cut after ") + job_state_name(c.cut_after);
        const JobId id = test::add_acting_job(store_);
        const std::string item_id = store_.get(id)->item_id;
        RunnerOptions options = options_;
        bool cut = false;
        options.after_step = [&](const RelistJob& job) {
            if (cut || job.state != c.cut_after) return;
            cut = true;
            test::PostgresServer& server = test::PostgresServer::instance();
            EXPECT_TRUE(c.restart ? server.restart() : server.cut_connections(url))
                << server.error();
        };
        ShopClient shop_client = client();
        JobStore store(dir_ / "reads.sqlite");
        run_relist_jobs(store, shop_client, options);
        EXPECT_TRUE(cut) << what;
        // The next run, as after a kill, finishes what is left.
        for (int run = 0; run < 3 && store_.get(id)->state != JobState::done; ++run) {
            JobStore next(dir_ / "reads.sqlite");
            run_relist_jobs(next, shop_client, options_);
        }
        ASSERT_TRUE(store_.get(id).has_value()) << what << ": " << store_.error();
        EXPECT_EQ(store_.get(id)->state, JobState::done) << what;
        EXPECT_TRUE(shop().item(item_id)->on_sale) << what;
        EXPECT_EQ(shop().delistings(item_id), 1) << what;
        const std::optional<CallRecord> take_off = store_.last_call(id, WriteCall::take_off);
        ASSERT_TRUE(take_off.has_value()) << what;
        EXPECT_EQ(take_off->outcome, CallOutcome::applied) << what;
    }
}

}  // namespace
}  // namespace delist
