// The job engine against market-sim: a due job moves the item's delisting slot, a killed or paused
// runner's item is put back on sale by the next run and a paused one never acts after losing its
// claim, a take-off the platform applies after the time-out is read back, failures of put-on-sale
// and of the store are outlasted, two runners never act twice, a missed job moves to next week,
// and an item off sale, a refused session or a bad quantity makes it take nothing off sale.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "act/relist_runner.hpp"
#include "act_sim.hpp"
#include "postgres_server.hpp"
#include "temp_dir.hpp"
#include "web/request_abort.hpp"

namespace delist {
namespace {

using std::chrono::milliseconds;

constexpr int kGrace = 10;

// How long the tests' shop client waits for an answer that does not come.
constexpr milliseconds kAnswerTimeOut(500);

// Waits for the condition, within a generous bound.
template <typename Condition>
bool eventually(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

// Holds a write transaction on the store, as another program can.
class StoreLock {
  public:
    explicit StoreLock(const std::filesystem::path& path) {
        sqlite3_open(path.c_str(), &db_);
        locked_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~StoreLock() {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    bool locked() const { return locked_; }

  private:
    sqlite3* db_ = nullptr;
    bool locked_ = false;
};

class RelistRunnerTest : public ::testing::Test {
  protected:
    RelistRunnerTest() : session_(test::sim_session()), store_(dir_ / "reads.sqlite") {
        options_.listing_waits = {milliseconds(0), milliseconds(10), milliseconds(10),
                                  milliseconds(10), milliseconds(10)};
        // A call on record whose runner is gone is read back once, not for minutes.
        options_.unknown_settle = std::chrono::seconds(0);
        options_.grace_minutes = kGrace;
    }

    sim::SimShop& shop() { return test::act_sim().shop(); }
    ShopClient client() {
        ShopClient shop(session_, own_application(), 50);
        shop.set_answer_timeout(kAnswerTimeOut);
        return shop;
    }

    // A job for the shop's item at `index`, due a minute ago.
    JobId due_job(int index) {
        const sim::ShopItem item = shop().items().at(static_cast<std::size_t>(index));
        return *store_.add(item.id, "t", add_to_time(marketplace_now(), 7, -1));
    }

    RunReport run() {
        ShopClient shop_client = client();
        return run_relist_jobs(store_, shop_client, options_);
    }

    // Runs a runner in a child process with the options changed by `adjust`; returns its pid.
    template <typename Adjust>
    pid_t child_run(Adjust adjust) {
        const pid_t child = fork();
        if (child == 0) {
            JobStore store(dir_ / "reads.sqlite");
            RunnerOptions options = options_;
            adjust(options, store);
            ShopClient shop_client = client();
            const RunReport report = run_relist_jobs(store, shop_client, options);
            _exit(report.store_errors.empty() ? 0 : 3);
        }
        return child;
    }

    std::vector<std::string> listings(const std::string& item_id) {
        std::vector<std::string> found;
        for (const std::string& entry : shop().journal())
            if (entry.find(" listing " + item_id) != std::string::npos)
                found.push_back(entry.substr(entry.find(" listing ") + 1));
        return found;
    }

    SellerSession session_;
    test::TempDir dir_;
    JobStore store_;
    RunnerOptions options_;
};

// An agency's runner: each job with its own shop's session (the sim's journal names the session
// that acted), a job of a shop it holds no session for left alone, neither claimed nor failed,
// and one such job that left its item off sale said loudly.
TEST_F(RelistRunnerTest, EachShopsJobRunsWithItsSessionAndAnotherShopsIsLeftAlone) {
    const SellerSession second = test::sim_session(1);
    ShopClient first_client = client();
    ShopClient second_client(second, own_application(), 50);
    const std::string first_nick = sim::SimShop::kSellerNick,
                      second_nick = sim::SimShop::kSecondNick;
    const DateTime at = add_to_time(marketplace_now(), 7, -1);
    // Items far from their slots, so that their jobs act.
    const auto acting = [&at](const std::vector<sim::ShopItem>& items, std::size_t skip) {
        std::vector<std::string> ids;
        for (const sim::ShopItem& item : items)
            if (slot_distance(parse_time(sim::beijing_text(item.delist_time)), at) > 60)
                ids.push_back(item.id);
        return ids.at(skip);
    };
    const std::string mine = acting(shop().items(), 0), theirs = acting(shop().items(1), 0),
                      elsewhere = acting(shop().items(1), 1), off = acting(shop().items(1), 2);
    const AddResult added = store_.add({{mine, "t", at, first_nick},
                                        {theirs, "t", at, second_nick},
                                        {elsewhere, "t", at, "other"},
                                        {off, "t", at, "other"}});
    ASSERT_TRUE(added.added()) << added.error;
    // A runner of the other shop's host stopped with its item off sale.
    const std::string stopped = new_runner_name();
    ASSERT_EQ(store_.claim(added.ids[3], stopped, 120), ClaimResult::claimed);
    RelistJob left_off = *store_.get(added.ids[3]);
    left_off.state = JobState::delisted;
    ASSERT_TRUE(store_.record(left_off, stopped, 120, ""));
    store_.release(added.ids[3], stopped);

    const RunReport report = run_relist_jobs(
        store_,
        [&](const std::string& nick) -> ShopChoice {
            if (nick == first_nick) return {&first_client, {}, true};
            if (nick == second_nick) return {&second_client, {}, true};
            return {nullptr, "no session for shop " + nick + " here", false};
        },
        options_);
    EXPECT_EQ(report.done, 2) << ::testing::PrintToString(report.lines);
    EXPECT_EQ(report.left_alone, 2);
    EXPECT_EQ(report.failed, 0);
    const auto serial = [](const SellerSession& session) {
        const std::size_t from = std::string("sim-access-").size();
        return session.access_token.substr(from, session.access_token.find('-', from) - from);
    };
    const std::vector<std::string> journal = shop().journal();
    const auto acted_by = [&journal](const std::string& by, const std::string& id) {
        return std::any_of(journal.begin(), journal.end(), [&](const std::string& entry) {
            return entry.find("session=" + by + " delisting " + id) != std::string::npos;
        });
    };
    EXPECT_TRUE(acted_by(serial(session_), mine)) << ::testing::PrintToString(journal);
    EXPECT_TRUE(acted_by(serial(second), theirs)) << ::testing::PrintToString(journal);
    EXPECT_EQ(shop().delistings(elsewhere), 0);
    const RelistJob waiting = *store_.get(added.ids[2]);
    EXPECT_EQ(waiting.state, JobState::planned);
    EXPECT_TRUE(waiting.claim.empty());
    EXPECT_EQ(store_.get(added.ids[3])->state, JobState::delisted);
    ASSERT_EQ(report.off_sale_lines.size(), 1u);
    EXPECT_NE(report.off_sale_lines[0].find("ITEM " + off + " IS OFF SALE"), std::string::npos);
    EXPECT_NE(report.off_sale_lines[0].find("CANNOT ACT FOR ITS SHOP"), std::string::npos)
        << report.off_sale_lines[0];
}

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
    EXPECT_TRUE(job.last_error.empty());
    // Both calls went on record before they were sent, with the quantity, and were answered.
    EXPECT_EQ(store_.last_call(id, WriteCall::take_off)->outcome, CallOutcome::applied);
    EXPECT_EQ(store_.last_call(id, WriteCall::put_on)->outcome, CallOutcome::applied);
    EXPECT_EQ(store_.last_call(id, WriteCall::put_on)->num, before.num);
    EXPECT_EQ(listings(before.id), std::vector<std::string>{"listing " + before.id +
                                                            " num=" + std::to_string(before.num)});
    // Run again: nothing is due, nothing changes.
    EXPECT_EQ(run().due, 0);
    EXPECT_EQ(shop().delistings(before.id), 1);
}

// A runner killed right after writing each step: the next run finishes the job with the item on
// sale and taken off sale once. Killed once the take-off was on record but before it was sent,
// the next run finds the item on sale and carries the job out.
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
    ASSERT_EQ(report.off_sale_lines.size(), 1u);
    EXPECT_NE(report.off_sale_lines[0].find("IS OFF SALE"), std::string::npos);
    EXPECT_NE(report.lines.back().find("IS OFF SALE"), std::string::npos);
    EXPECT_EQ(store_.get(id)->state, JobState::listing);
    EXPECT_EQ(store_.get(id)->reason_code, job_reason::put_on_failed);
    report = run();
    EXPECT_EQ(report.done, 1) << ::testing::PrintToString(report.lines);
    EXPECT_TRUE(shop().item(store_.get(id)->item_id)->on_sale);
    EXPECT_EQ(store_.get(id)->attempts, 6);
    EXPECT_TRUE(store_.get(id)->last_error.empty());  // done: no stale error
    EXPECT_TRUE(store_.get(id)->reason_code.empty());
}

// A put-on-sale that keeps failing is tried with growing waits, five times a run, and again
// first of all by every later run (the timer's one a minute): after ten runs, ten minutes, it
// is still being tried, every run says the item is off sale, and it ends on sale once the
// platform takes it.
TEST_F(RelistRunnerTest, FailingPutOnSaleIsRetriedWithBackoffEveryRunUntilOnSale) {
    const JobId id = test::add_acting_job(store_);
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

// A call that never answers ends the run with a clear word within one time-out, and leaves no item
// off sale for good: a take-off without an answer is read back (unknown, not failed) and carried
// out once the next run finds it never went through; a put-on-sale that never answered is put
// back on sale by the next run.
TEST_F(RelistRunnerTest, CallThatNeverAnswersEndsTheRunWithinOneTimeOut) {
    const struct {
        const char* method;
        bool off_sale_then;
        const char* says;
    } cases[] = {
        {"taobao.item.update.delisting", false, "the take-off got no answer (idle_timeout"},
        {"taobao.item.update.listing", true,
         "IS OFF SALE: put-on-sale failed 1 times (idle_timeout"},
    };
    for (const auto& c : cases) {
        const JobId id = test::add_acting_job(store_);
        const std::string item_id = store_.get(id)->item_id;
        shop().hang_method(c.method);
        const auto started = std::chrono::steady_clock::now();
        const RunReport report = run();
        const auto took = std::chrono::steady_clock::now() - started;
        shop().hang_method("");
        EXPECT_LT(took, std::chrono::seconds(20)) << c.method;
        EXPECT_NE(report.lines.back().find(c.says), std::string::npos) << report.lines.back();
        EXPECT_EQ(shop().item(item_id)->on_sale, !c.off_sale_then) << c.method;
        EXPECT_EQ(report.off_sale_items.size(), c.off_sale_then ? 1u : 0u) << c.method;
        EXPECT_TRUE(job_in_flight(store_.get(id)->state)) << c.method;

        const RunReport next = run();
        EXPECT_EQ(next.done, 1) << c.method << ::testing::PrintToString(next.lines);
        EXPECT_TRUE(shop().item(item_id)->on_sale) << c.method;
        EXPECT_EQ(shop().delistings(item_id), 1) << c.method;
        EXPECT_EQ(store_.get(id)->state, JobState::done);
    }
}

// A take-off the platform applies after the client stopped waiting: the job stays in flight
// with the outcome unknown, and a later run finds the item off sale and puts it back with its
// stock.
TEST_F(RelistRunnerTest, TakeOffAppliedAfterTheTimeOutIsReadBackAndPutBack) {
    const JobId id = test::add_acting_job(store_);
    const sim::ShopItem before = *shop().item(store_.get(id)->item_id);
    options_.unknown_settle = std::chrono::minutes(5);
    shop().apply_late("taobao.item.update.delisting", 4 * static_cast<int>(kAnswerTimeOut.count()));
    const RunReport first = run();
    shop().apply_late("", 0);
    EXPECT_EQ(first.unknown, 1) << ::testing::PrintToString(first.lines);
    EXPECT_EQ(first.failed, 0);
    EXPECT_EQ(store_.get(id)->state, JobState::delisting);
    EXPECT_EQ(store_.last_call(id, WriteCall::take_off)->outcome, CallOutcome::unknown);
    ASSERT_TRUE(eventually([&] { return !shop().item(before.id)->on_sale; }));

    const RunReport second = run();
    EXPECT_EQ(second.done, 1) << ::testing::PrintToString(second.lines);
    const sim::ShopItem after = *shop().item(before.id);
    EXPECT_TRUE(after.on_sale);
    EXPECT_EQ(after.num, before.num);
    EXPECT_EQ(shop().delistings(before.id), 1);
}

// A runner paused (SIGSTOP, a laptop suspending) before each write call, resumed after another
// run took the job over: it never sends a call once it lost its claim; a take-off it had put on
// record keeps the next runner from acting twice, and whatever it sends is put right.
TEST_F(RelistRunnerTest, APausedRunnerNeverActsAfterAnotherTookItsJobOver) {
    enum class Pause { before_take_off, after_take_off_on_record, before_put_on };
    const struct {
        Pause pause;
        const char* what;
        bool second_waits;  // the take-over finds a call of a live runner without an answer
    } cases[] = {
        {Pause::before_take_off, "before the take-off", false},
        {Pause::after_take_off_on_record, "after the take-off went on record", true},
        {Pause::before_put_on, "before the put-on-sale", false},
    };
    for (const auto& c : cases) {
        const JobId id = test::add_acting_job(store_);
        const std::string item_id = store_.get(id)->item_id;
        const pid_t child = child_run([&](RunnerOptions& options, JobStore&) {
            options.lease_seconds = -1;  // expired at once: the next run may take the job over
            options.before_write = [pause = c.pause](const RelistJob&, WriteCall call) {
                if ((pause == Pause::before_take_off && call == WriteCall::take_off) ||
                    (pause == Pause::before_put_on && call == WriteCall::put_on))
                    raise(SIGSTOP);
            };
            options.after_step = [pause = c.pause](const RelistJob& job) {
                if (pause == Pause::after_take_off_on_record && job.state == JobState::delisting)
                    raise(SIGSTOP);
            };
        });
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, WUNTRACED), child) << c.what;
        ASSERT_TRUE(WIFSTOPPED(status)) << c.what;

        RunReport report = run();
        if (c.second_waits) {
            EXPECT_EQ(report.unknown, 1) << c.what << ::testing::PrintToString(report.lines);
            EXPECT_EQ(shop().delistings(item_id), 0) << c.what;
        } else {
            EXPECT_EQ(report.done, 1) << c.what << ::testing::PrintToString(report.lines);
        }
        kill(child, SIGCONT);
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Whatever the paused runner did after it woke up, the next run puts right.
        report = run();
        EXPECT_TRUE(shop().item(item_id)->on_sale) << c.what;
        EXPECT_EQ(shop().delistings(item_id), 1) << c.what;
        EXPECT_EQ(store_.get(id)->state, JobState::done) << c.what;
        EXPECT_EQ(run().due, 0) << c.what;
    }
}

// Killed after each step, the next run finds the store locked by another program or the disk
// full: it puts the item back on sale all the same, says what it could not record, and the run
// after it ends the job with the item on sale, taken off once.
TEST_F(RelistRunnerTest, KilledAtEveryStepThenTheStoreLockedOrFullStillEndsOnSale) {
    DELIST_SQLITE_ONLY();
    const JobState steps[] = {JobState::delisting, JobState::delisted, JobState::listing};
    for (const bool full : {false, true}) {
        for (const JobState killed_after : steps) {
            const std::string what = std::string(job_state_name(killed_after)) +
                                     (full ? ", disk full" : ", store locked");
            const JobId id = test::add_acting_job(store_);
            const std::string item_id = store_.get(id)->item_id;
            pid_t child = child_run([&](RunnerOptions& options, JobStore&) {
                options.after_step = [killed_after](const RelistJob& job) {
                    if (job.state == killed_after) raise(SIGKILL);
                };
            });
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status)) << what;

            {
                std::optional<StoreLock> lock;
                if (!full) lock.emplace(dir_ / "reads.sqlite");
                ASSERT_TRUE(full || lock->locked()) << what;
                child = child_run([&](RunnerOptions&, JobStore& store) {
                    store.set_busy_timeout(50);
                    if (full) {
                        signal(SIGXFSZ, SIG_IGN);
                        const rlimit none{0, 0};
                        setrlimit(RLIMIT_FSIZE, &none);
                    }
                });
                ASSERT_EQ(waitpid(child, &status, 0), child);
            }
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3)
                << what << ": the store's failure is said";
            EXPECT_TRUE(shop().item(item_id)->on_sale) << what;

            const RunReport report = run();
            EXPECT_EQ(report.done, 1) << what << ::testing::PrintToString(report.lines);
            EXPECT_TRUE(shop().item(item_id)->on_sale) << what;
            EXPECT_EQ(shop().delistings(item_id), 1) << what;
            EXPECT_EQ(store_.get(id)->state, JobState::done) << what;
        }
    }
}

// Cancelling while a run holds the job: the cancel says the job is running, and the run ends it
// done; a cancelled job is never run.
TEST_F(RelistRunnerTest, CancelDuringAClaimSaysRunningAndARunNeverUndoesACancel) {
    const JobId id = test::add_acting_job(store_);
    const JobId cancelled = test::add_acting_job(store_);
    std::string why;
    ASSERT_EQ(store_.cancel(cancelled, why), CancelResult::cancelled);
    CancelResult during = CancelResult::cancelled;
    options_.before_write = [&](const RelistJob& job, WriteCall call) {
        if (call != WriteCall::take_off) return;
        JobStore other(dir_ / "reads.sqlite");
        std::string reason;
        during = other.cancel(job.id, reason);
    };
    const RunReport report = run();
    EXPECT_EQ(during, CancelResult::running);
    EXPECT_EQ(report.done, 1) << ::testing::PrintToString(report.lines);
    EXPECT_EQ(store_.get(id)->state, JobState::done);
    EXPECT_EQ(store_.get(cancelled)->state, JobState::cancelled);
    EXPECT_EQ(shop().delistings(store_.get(cancelled)->item_id), 0);
}

// The waits between tries end as soon as the run's requests are cancelled (the window closing
// cancels its jobs so): the run stops at once, and the next run puts the item back on sale.
TEST_F(RelistRunnerTest, CancelledRunStopsWaitingAtOnceAndTheNextRunRecovers) {
    const JobId id = test::add_acting_job(store_);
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
    options_.grace_minutes = 8 * 1440;  // the slot's time passed up to a week ago
    run();
    const RelistJob left = *store_.get(off);
    EXPECT_EQ(left.state, JobState::failed);
    EXPECT_NE(left.last_error.find("off sale already"), std::string::npos) << left.last_error;
    EXPECT_EQ(left.reason_code, job_reason::off_sale_already);
    EXPECT_FALSE(shop().item(left.item_id)->on_sale);
    EXPECT_EQ(store_.get(at_slot)->state, JobState::done);
    EXPECT_EQ(shop().delistings(left.item_id) + shop().delistings(item.id), 0);
}

// A refused session waits for authorization within the grace, saying so; found later, the job
// moves to next week instead of running at the wrong hour.
TEST_F(RelistRunnerTest, RefusedSessionWaitsWithinTheGraceThenTheJobMoves) {
    const JobId id = due_job(11);
    shop().expire_sessions();
    RunReport report = run();
    EXPECT_EQ(report.refused, 1);
    EXPECT_EQ(report.failed, 0);
    RelistJob job = *store_.get(id);
    EXPECT_EQ(job.state, JobState::planned);
    EXPECT_NE(job.last_error.find("27 Invalid session (session-expired"), std::string::npos)
        << job.last_error;
    EXPECT_NE(job.last_error.find("authorize again"), std::string::npos) << job.last_error;
    EXPECT_EQ(job.last_error.find(session_.access_token), std::string::npos);
    EXPECT_EQ(job.reason_code, job_reason::session_refused);
    EXPECT_EQ(shop().delistings(job.item_id), 0);

    const DateTime at = job.at;
    options_.now = [at] { return add_to_time(at, kMinuteUnit, kGrace + 5); };
    report = run();
    EXPECT_EQ(report.moved, 1) << ::testing::PrintToString(report.lines);
    job = *store_.get(id);
    EXPECT_EQ(job.state, JobState::planned);
    EXPECT_EQ(job.at, add_to_time(at, kDayUnit, 7));
    EXPECT_EQ(job.missed_at, at);
    EXPECT_EQ(job.missed_by_minutes, kGrace + 5);
    EXPECT_NE(report.lines.back().find("missed"), std::string::npos) << report.lines.back();
    EXPECT_EQ(shop().delistings(job.item_id), 0);
}

// A job found later than its grace (the machine was off) is not carried out at the wrong hour:
// it moves to the same weekday and time next week; one within its grace runs.
TEST_F(RelistRunnerTest, LateJobsMoveToNextWeekAndJobsWithinTheGraceRun) {
    const DateTime now = marketplace_now();
    const JobId late = test::add_acting_job(store_);
    RelistJob job = *store_.get(late);
    const std::string runner = new_runner_name();
    ASSERT_EQ(store_.claim(late, runner, 120), ClaimResult::claimed);
    job.at = add_to_time(now, kMinuteUnit, -(kGrace + 1));
    ASSERT_TRUE(store_.record(job, runner, 120, ""));
    store_.release(late, runner);
    const JobId in_grace = test::add_acting_job(store_);
    const RunReport report = run();
    EXPECT_EQ(report.moved, 1) << ::testing::PrintToString(report.lines);
    EXPECT_EQ(report.done, 1) << ::testing::PrintToString(report.lines);
    EXPECT_EQ(shop().delistings(job.item_id), 0);
    EXPECT_EQ(store_.get(late)->at, add_to_time(job.at, kDayUnit, 7));
    EXPECT_EQ(store_.get(in_grace)->state, JobState::done);
}

// An item is taken off sale only with a whole quantity from 1 to 999,999; otherwise the job fails
// before acting, naming the reason, and the item keeps its state.
TEST_F(RelistRunnerTest, ItemsWithoutAGoodQuantityAreNeverTakenOffSale) {
    const struct {
        const char* num;
        const char* says;
    } cases[] = {
        {"", "no quantity"},
        {"0", "not from 1 to 999999"},
        {"-5", "not from 1 to 999999"},
        {"4294967306", "not from 1 to 999999"},
        {"\"12abc\"", "not a whole number"},
        {"1.5e10", "not from 1 to 999999"},
        {"15000000000.0", "not from 1 to 999999"},
        {"\"99999999999\"", "not from 1 to 999999"},
        {"2.5", "not a whole number"},
        {"null", "no quantity"},
    };
    for (const auto& c : cases) {
        const JobId id = test::add_acting_job(store_);
        const std::string item_id = store_.get(id)->item_id;
        shop().set_num_answer(item_id, std::string(c.num));
        const RunReport report = run();
        shop().set_num_answer(item_id, std::nullopt);
        EXPECT_EQ(report.failed, 1) << c.num;
        const RelistJob job = *store_.get(id);
        EXPECT_EQ(job.state, JobState::failed) << c.num;
        EXPECT_NE(job.last_error.find(c.says), std::string::npos)
            << c.num << ": " << job.last_error;
        EXPECT_EQ(job.reason_code, job_reason::quantity_unknown) << c.num;
        EXPECT_EQ(shop().delistings(item_id), 0) << c.num;
        EXPECT_TRUE(shop().item(item_id)->on_sale) << c.num;
        EXPECT_FALSE(store_.last_call(id, WriteCall::take_off)) << c.num;
    }
}

// The put-on-sale sends exactly the quantity read before; a quantity read back different is a
// warning naming both, and the job is done.
TEST_F(RelistRunnerTest, AQuantityThatChangedMeanwhileIsAWarningNamingBoth) {
    const JobId id = test::add_acting_job(store_);
    const sim::ShopItem before = *shop().item(store_.get(id)->item_id);
    options_.before_write = [&](const RelistJob&, WriteCall call) {
        if (call == WriteCall::put_on) shop().set_num_answer(before.id, std::string("999"));
    };
    const RunReport report = run();
    shop().set_num_answer(before.id, std::nullopt);
    EXPECT_EQ(report.done, 1) << ::testing::PrintToString(report.lines);
    EXPECT_EQ(report.warnings, 1);
    EXPECT_NE(report.lines.back().find("WARNING: its quantity was " + std::to_string(before.num) +
                                       " before, 999 now"),
              std::string::npos)
        << report.lines.back();
    EXPECT_EQ(listings(before.id), std::vector<std::string>{"listing " + before.id +
                                                            " num=" + std::to_string(before.num)});
}

// The platform's "call limited" is waited out for reads, never for a call that changes the shop:
// the job fails with the platform's words and the item stays as it was.
TEST_F(RelistRunnerTest, ACallLimitedTakeOffSaleIsNotAskedAgain) {
    const JobId id = test::add_acting_job(store_);
    const Text item_id = store_.get(id)->item_id;
    test::act_sim().set_gateway_error("taobao.item.update.delisting", 7, "App Call Limited", 1);
    const RunReport report = run();
    test::act_sim().set_gateway_error({}, 0, {});
    EXPECT_EQ(report.failed, 1) << ::testing::PrintToString(report.lines);
    EXPECT_EQ(shop().delistings(item_id), 0);
    EXPECT_TRUE(shop().item(item_id)->on_sale);
    EXPECT_NE(store_.get(id)->last_error.find("App Call Limited"), std::string::npos)
        << store_.get(id)->last_error;
    EXPECT_EQ(store_.get(id)->reason_code, job_reason::take_off_refused);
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
