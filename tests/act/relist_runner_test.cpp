// The job engine against market-sim: a due job moves the item's delisting slot, a killed runner's
// item is put back on sale by the next run, failures of put-on-sale are outlasted, two runners
// never act twice, and an item off sale or a refused session makes it take nothing off sale.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "act/relist_runner.hpp"
#include "act_sim.hpp"
#include "temp_dir.hpp"
#include "web/request_abort.hpp"

namespace delist {
namespace {

using std::chrono::milliseconds;

// How long the web layer waits for an answer that does not come.
constexpr std::chrono::seconds kWebTimeOut(30);

class RelistRunnerTest : public ::testing::Test {
  protected:
    RelistRunnerTest() : session_(test::sim_session()), store_(dir_ / "reads.sqlite") {
        options_.listing_waits = {milliseconds(0), milliseconds(10), milliseconds(10),
                                  milliseconds(10), milliseconds(10)};
    }

    sim::SimShop& shop() { return test::act_sim().shop(); }
    ShopClient client() { return ShopClient(session_, own_application(), 50); }

    // A job for the shop's item at `index`, due a minute ago.
    JobId due_job(int index) {
        const sim::ShopItem item = shop().items().at(static_cast<std::size_t>(index));
        return *store_.add(item.id, "t", add_to_time(marketplace_now(), 7, -1));
    }

    // A job due a minute ago for an item on sale whose slot is far from now, so that the job
    // acts (an item an earlier test relisted delists about now).
    JobId due_job_acting() {
        const DateTime at = add_to_time(marketplace_now(), 7, -1);
        for (const sim::ShopItem& item : shop().items()) {
            const DateTime slot = parse_time(sim::beijing_text(item.delist_time));
            if (item.on_sale && slot_distance(slot, at) > 60) return *store_.add(item.id, "t", at);
        }
        ADD_FAILURE() << "no item of the shop is far from its slot";
        return 0;
    }

    RunReport run() {
        ShopClient shop_client = client();
        return run_relist_jobs(store_, shop_client, options_);
    }

    SellerSession session_;
    test::TempDir dir_;
    JobStore store_;
    RunnerOptions options_;
};

TEST_F(RelistRunnerTest, DueJobMovesTheItemsSlot) {
    const JobId id = due_job(0);
    const sim::ShopItem before = shop().items().at(0);
    const std::time_t started = std::time(nullptr);
    const RunReport report = run();
    EXPECT_EQ(report.done, 1) << ::testing::PrintToString(report.lines);
    const sim::ShopItem after = *shop().item(before.id);
    EXPECT_TRUE(after.on_sale);
    EXPECT_GE(after.list_time, started);
    EXPECT_EQ(after.delist_time, after.list_time + 7 * 24 * 3600);
    EXPECT_EQ(after.num, before.num);  // put back with the quantity read before
    EXPECT_EQ(shop().delistings(before.id), 1);
    const RelistJob job = *store_.get(id);
    EXPECT_EQ(job.state, JobState::done);
    EXPECT_TRUE(job.claim.empty());
    std::vector<std::string> states;
    for (const std::string& step : store_.steps(id))
        states.push_back(step.substr(20, step.find(' ', 20) - 20));
    EXPECT_EQ(states,
              (std::vector<std::string>{"planned", "delisting", "delisted", "listing", "done"}));
    // Run again: nothing is due, nothing changes.
    EXPECT_EQ(run().due, 0);
    EXPECT_EQ(shop().delistings(before.id), 1);
}

// A runner killed right after writing each step: the next run finishes the job with the item on
// sale and taken off sale once. Killed after "delisting" was written, the call never went out.
TEST_F(RelistRunnerTest, KilledAtEveryStepTheNextRunEndsWithTheItemOnSale) {
    const struct {
        JobState killed_after;
        bool off_sale_then;
    } cases[] = {
        {JobState::delisting, false},
        {JobState::delisted, true},
        {JobState::listing, true},
    };
    int index = 1;
    for (const auto& c : cases) {
        const JobId id = due_job(index++);
        const std::string item_id = store_.get(id)->item_id;
        const pid_t child = fork();
        if (child == 0) {
            JobStore store(dir_ / "reads.sqlite");
            RunnerOptions options = options_;
            options.after_step = [state = c.killed_after](const RelistJob& job) {
                if (job.state == state) raise(SIGKILL);
            };
            ShopClient shop_client = client();
            run_relist_jobs(store, shop_client, options);
            _exit(0);
        }
        const char* name = job_state_name(c.killed_after);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << name;
        EXPECT_EQ(shop().item(item_id)->on_sale, !c.off_sale_then) << name;
        EXPECT_EQ(store_.get(id)->state, c.killed_after) << name;

        // The dead runner's claim is taken over at once, and the job ends with the item on sale.
        const RunReport report = run();
        EXPECT_EQ(report.done, 1) << name << ::testing::PrintToString(report.lines);
        EXPECT_TRUE(shop().item(item_id)->on_sale) << name;
        EXPECT_EQ(shop().delistings(item_id), 1) << name;
        EXPECT_EQ(store_.get(id)->state, JobState::done) << name;
    }
}

TEST_F(RelistRunnerTest, PutOnSaleFailingThreeTimesEndsOnSale) {
    const JobId id = due_job(2);
    shop().fail_listing(3);
    const RunReport report = run();
    EXPECT_EQ(report.done, 1) << ::testing::PrintToString(report.lines);
    const RelistJob job = *store_.get(id);
    EXPECT_EQ(job.state, JobState::done);
    EXPECT_EQ(job.attempts, 4);
    EXPECT_TRUE(shop().item(job.item_id)->on_sale);
}

TEST_F(RelistRunnerTest, PutOnSaleFailingThroughARunIsLoudAndRecoveredFirstNextRun) {
    const JobId id = due_job(3);
    shop().fail_listing(5);  // every try of this run
    RunReport report = run();
    EXPECT_EQ(report.failed, 1);
    ASSERT_EQ(report.off_sale_items.size(), 1u);
    EXPECT_NE(report.lines.back().find("IS OFF SALE"), std::string::npos);
    EXPECT_EQ(store_.get(id)->state, JobState::listing);
    report = run();
    EXPECT_EQ(report.done, 1) << ::testing::PrintToString(report.lines);
    EXPECT_TRUE(shop().item(store_.get(id)->item_id)->on_sale);
    EXPECT_EQ(store_.get(id)->attempts, 6);
}

// A put-on-sale that keeps failing is tried with growing waits, five times a run, and again
// first of all by every later run (the timer's one a minute): after ten runs, ten minutes, it
// is still being tried, every run says the item is off sale, and it ends on sale once the
// platform takes it.
TEST_F(RelistRunnerTest, FailingPutOnSaleIsRetriedWithBackoffEveryRunUntilOnSale) {
    const JobId id = due_job_acting();
    const std::string item_id = store_.get(id)->item_id;
    options_ = RunnerOptions{};  // the real waits, recorded instead of slept
    std::vector<milliseconds> waits;
    options_.wait = [&waits](milliseconds wait) {
        waits.push_back(wait);
        return true;
    };
    constexpr int kRuns = 10;
    shop().fail_listing(5 * kRuns + 1);
    for (int n = 1; n <= kRuns; ++n) {
        waits.clear();
        const RunReport report = run();
        EXPECT_EQ(report.off_sale_items, std::vector<std::string>{item_id}) << n;
        EXPECT_NE(report.lines.back().find("ITEM " + item_id + " IS OFF SALE"), std::string::npos)
            << report.lines.back();
        EXPECT_EQ(store_.get(id)->state, JobState::listing) << n;
        EXPECT_EQ(store_.get(id)->attempts, 5 * n);
        EXPECT_FALSE(shop().item(item_id)->on_sale);
        // Each wait longer than the one before.
        ASSERT_EQ(waits.size(), 4u);
        for (std::size_t i = 1; i < waits.size(); ++i) EXPECT_GT(waits[i], waits[i - 1]);
    }
    const RunReport report = run();
    EXPECT_EQ(report.done, 1) << ::testing::PrintToString(report.lines);
    EXPECT_TRUE(report.off_sale_items.empty());
    EXPECT_TRUE(shop().item(item_id)->on_sale);
    EXPECT_EQ(store_.get(id)->attempts, 5 * kRuns + 2);
    EXPECT_EQ(shop().delistings(item_id), 1);
}

// A call that never answers ends the run with a clear failure within one time-out of the web
// layer, not one a try, and leaves no item off sale for good: a put-on-sale that never answered
// is put back on sale by the next run.
TEST_F(RelistRunnerTest, CallThatNeverAnswersEndsTheRunWithinOneTimeOut) {
    const struct {
        const char* method;
        bool off_sale_then;
        const char* says;
    } cases[] = {
        {"taobao.item.update.delisting", false, "not taken off sale: idle_timeout"},
        {"taobao.item.update.listing", true,
         "IS OFF SALE: put-on-sale failed 1 times (idle_timeout"},
    };
    for (const auto& c : cases) {
        const JobId id = due_job_acting();
        const std::string item_id = store_.get(id)->item_id;
        shop().hang_method(c.method);
        const auto started = std::chrono::steady_clock::now();
        const RunReport report = run();
        const auto took = std::chrono::steady_clock::now() - started;
        shop().hang_method("");
        EXPECT_LT(took, kWebTimeOut + std::chrono::seconds(10)) << c.method;
        EXPECT_EQ(report.failed, 1) << c.method;
        EXPECT_NE(report.lines.back().find(c.says), std::string::npos) << report.lines.back();
        EXPECT_EQ(shop().item(item_id)->on_sale, !c.off_sale_then) << c.method;
        EXPECT_EQ(report.off_sale_items.size(), c.off_sale_then ? 1u : 0u) << c.method;

        const RunReport next = run();
        EXPECT_TRUE(shop().item(item_id)->on_sale) << c.method;
        EXPECT_EQ(shop().delistings(item_id), c.off_sale_then ? 1 : 0) << c.method;
        if (c.off_sale_then) {
            EXPECT_EQ(next.done, 1) << ::testing::PrintToString(next.lines);
            EXPECT_EQ(store_.get(id)->state, JobState::done);
        } else {
            EXPECT_EQ(store_.get(id)->state, JobState::failed);
        }
    }
}

// The waits between tries end as soon as the run's requests are cancelled (the window closing
// cancels its jobs so): the run stops at once, and the next run puts the item back on sale.
TEST_F(RelistRunnerTest, CancelledRunStopsWaitingAtOnceAndTheNextRunRecovers) {
    const JobId id = due_job_acting();
    const std::string item_id = store_.get(id)->item_id;
    options_.listing_waits = {milliseconds(0), std::chrono::seconds(20)};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> failed_once{false};
    options_.after_step = [&](const RelistJob& job) {
        if (job.state == JobState::listing && job.attempts > 0) failed_once = true;
    };
    shop().fail_listing(5);
    std::thread closer([&] {
        while (!failed_once) std::this_thread::sleep_for(milliseconds(10));
        std::this_thread::sleep_for(milliseconds(300));  // well inside the 20 s wait
        cancelled = true;
    });
    const auto started = std::chrono::steady_clock::now();
    RunReport report;
    {
        const RequestCancelScope scope(&cancelled);
        report = run();
    }
    const auto took = std::chrono::steady_clock::now() - started;
    closer.join();
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(report.off_sale_items, std::vector<std::string>{item_id});
    EXPECT_EQ(store_.get(id)->state, JobState::listing);
    EXPECT_EQ(store_.get(id)->attempts, 1);

    shop().fail_listing(0);
    options_.after_step = nullptr;
    EXPECT_EQ(run().done, 1);
    EXPECT_TRUE(shop().item(item_id)->on_sale);
    EXPECT_EQ(shop().delistings(item_id), 1);
}

TEST_F(RelistRunnerTest, TwoRunnersTakeEachItemOffSaleOnce) {
    std::vector<std::string> ids;
    for (int i = 4; i < 9; ++i) {
        due_job(i);
        ids.push_back(shop().items().at(static_cast<std::size_t>(i)).id);
    }
    RunReport reports[2];
    auto runner = [&](int n) {
        JobStore store(dir_ / "reads.sqlite");
        ShopClient shop_client = client();
        reports[n] = run_relist_jobs(store, shop_client, options_);
    };
    std::thread first(runner, 0);
    std::thread second(runner, 1);
    first.join();
    second.join();
    EXPECT_EQ(reports[0].done + reports[1].done, 5);
    EXPECT_EQ(reports[0].failed + reports[1].failed, 0);
    for (const std::string& id : ids) {
        EXPECT_EQ(shop().delistings(id), 1) << id;
        EXPECT_TRUE(shop().item(id)->on_sale) << id;
    }
}

TEST_F(RelistRunnerTest, ItemAlreadyOffSaleOrAtItsSlotIsLeftAlone) {
    const JobId off = due_job(9);
    const sim::ShopItem item = shop().items().at(10);
    shop().take_off_sale(store_.get(off)->item_id);
    // Its weekly slot is already 3 minutes from the target.
    DateTime at = parse_time(sim::beijing_text(item.list_time));
    at = add_to_time(at, 7, 3);
    const JobId at_slot = *store_.add(item.id, "t", at);
    run();
    const RelistJob left = *store_.get(off);
    EXPECT_EQ(left.state, JobState::failed);
    EXPECT_NE(left.last_error.find("off sale already"), std::string::npos) << left.last_error;
    EXPECT_FALSE(shop().item(left.item_id)->on_sale);
    EXPECT_EQ(store_.get(at_slot)->state, JobState::done);
    EXPECT_EQ(shop().delistings(left.item_id) + shop().delistings(item.id), 0);
}

TEST_F(RelistRunnerTest, RefusedSessionFailsTheJobAndTakesNothingOffSale) {
    const JobId id = due_job(11);
    shop().expire_sessions();
    const RunReport report = run();
    EXPECT_EQ(report.failed, 1);
    const RelistJob job = *store_.get(id);
    EXPECT_EQ(job.state, JobState::failed);
    EXPECT_NE(job.last_error.find("27 Invalid session (session-expired"), std::string::npos)
        << job.last_error;
    EXPECT_EQ(job.last_error.find(session_.access_token), std::string::npos);
    EXPECT_EQ(shop().delistings(job.item_id), 0);
}

TEST_F(RelistRunnerTest, DryRunChangesNothing) {
    const JobId id = due_job(0);
    const std::vector<std::string> journal = shop().journal();
    options_.dry_run = true;
    const RunReport report = run();
    ASSERT_EQ(report.lines.size(), 1u);
    EXPECT_NE(report.lines[0].find("would"), std::string::npos);
    EXPECT_EQ(shop().journal(), journal);
    EXPECT_EQ(store_.get(id)->state, JobState::planned);
    EXPECT_EQ(store_.steps(id).size(), 1u);
}

}  // namespace
}  // namespace delist
