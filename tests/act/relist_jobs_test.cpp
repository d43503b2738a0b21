// The jobs' store: claims between runners, takeover of a dead or expired claim, cancelling in one
// transaction with the claims, one active job per item, the intent log of write calls, missed
// jobs moved a week on, and listing from a folder the program may only read.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "act/relist_jobs.hpp"
#include "postgres_server.hpp"
#include "temp_dir.hpp"

namespace delist {
namespace {

const DateTime kAt{2026, 12, 18, 21, 0, 0};

// The name a runner of a process that has ended would have had.
std::string dead_runner() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    std::string name = new_runner_name();
    const std::size_t first = name.find(':');
    const std::size_t second = name.find(':', first + 1);
    return name.substr(0, first + 1) + std::to_string(child) + name.substr(second);
}

TEST(RelistJobsTest, ClaimsAreExclusiveUntilTheHolderDiesOrItsLeaseEnds) {
    test::TempDir dir;
    JobStore store(dir / "reads.sqlite");
    ASSERT_TRUE(store.ok()) << store.error();
    struct Case {
        const char* what;
        std::string holder;
        int holder_lease;
        bool taken;
    };
    const Case cases[] = {
        {"a live runner within its lease", new_runner_name(), 120, false},
        {"a live runner past its lease", new_runner_name(), -5, true},
        {"a runner whose process is gone", dead_runner(), 120, true},
    };
    int item = 101;
    for (const Case& c : cases) {
        const JobId id = *store.add("7000000000" + std::to_string(item++), "t", kAt);
        ASSERT_EQ(store.claim(id, c.holder, c.holder_lease), ClaimResult::claimed) << c.what;
        const std::string other = new_runner_name();
        EXPECT_EQ(store.claim(id, other, 120),
                  c.taken ? ClaimResult::taken_over : ClaimResult::held)
            << c.what;
        // Only the holder writes steps, and only the holder is let send a write call.
        RelistJob job = *store.get(id);
        job.state = JobState::delisting;
        EXPECT_EQ(store.record(job, other, 120, ""), c.taken) << c.what;
        EXPECT_EQ(store.record(job, c.holder, 120, ""), !c.taken) << c.what;
        CallId call = 0;
        EXPECT_EQ(store.begin_call(job, c.holder, 120, WriteCall::take_off, call),
                  c.taken ? CallPermit::claim_lost : CallPermit::granted)
            << c.what;
    }
}

// Runners on two hosts share the jobs: this host sees whether its own runners' processes live,
// not another host's, whose claim holds until its lease runs out.
TEST(RelistJobsTest, AnotherHostsClaimHoldsUntilItsLeaseRunsOut) {
    test::TempDir dir;
    JobStore store(dir / "reads.sqlite");
    ASSERT_TRUE(store.ok()) << store.error();
    struct Case {
        const char* what;
        const char* holder_host;
        bool holder_alive;
        const char* claimant_host;
        ClaimResult within_lease;
    };
    const Case cases[] = {
        {"a dead runner of this host", "host-a", false, "host-a", ClaimResult::taken_over},
        {"a dead runner of another host", "host-a", false, "host-b", ClaimResult::held},
        {"a live runner of another host", "host-a", true, "host-b", ClaimResult::held},
    };
    int item = 201;
    for (const Case& c : cases) {
        setenv("DELIST_RUNNER_HOST", c.holder_host, 1);
        const std::string holder = c.holder_alive ? new_runner_name() : dead_runner();
        EXPECT_EQ(holder.rfind(std::string(c.holder_host) + ":", 0), 0u) << holder;
        const JobId id = *store.add("7000000000" + std::to_string(item++), "t", kAt);
        // The lease ends in a second, so that running out is seen without a long wait.
        ASSERT_EQ(store.claim(id, holder, 1), ClaimResult::claimed) << c.what;
        setenv("DELIST_RUNNER_HOST", c.claimant_host, 1);
        const std::string claimant = new_runner_name();
        EXPECT_EQ(store.claim(id, claimant, 120), c.within_lease) << c.what;
        if (c.within_lease == ClaimResult::held) {
            CallId call = 0;
            RelistJob job = *store.get(id);
            EXPECT_EQ(store.begin_call(job, claimant, 120, WriteCall::take_off, call),
                      CallPermit::claim_lost)
                << c.what;
            // Once the lease ran out, the job is the claimant's.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            ClaimResult later = ClaimResult::held;
            while (later == ClaimResult::held && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                later = store.claim(id, claimant, 120);
            }
            EXPECT_EQ(later, ClaimResult::taken_over) << c.what;
        }
        EXPECT_EQ(store.get(id)->claim, claimant) << c.what;
    }
    unsetenv("DELIST_RUNNER_HOST");
}

// Cancel and claim meet in one transaction: a claimed job says it is running and stays as it
// is; a cancelled job is never claimed nor written over.
TEST(RelistJobsTest, CancelChangesOnlyAPlannedUnclaimedJob) {
    test::TempDir dir;
    JobStore store(dir / "reads.sqlite");
    const JobId planned = *store.add("7000000000101", "t", kAt);
    const JobId claimed = *store.add("7000000000102", "t", kAt);
    const JobId running = *store.add("7000000000103", "t", kAt);
    const JobId stale = *store.add("7000000000104", "t", kAt);
    const std::string runner = new_runner_name();
    ASSERT_EQ(store.claim(claimed, runner, 120), ClaimResult::claimed);
    ASSERT_EQ(store.claim(running, runner, 120), ClaimResult::claimed);
    ASSERT_EQ(store.claim(stale, dead_runner(), 120), ClaimResult::claimed);
    RelistJob job = *store.get(running);
    job.state = JobState::delisted;
    ASSERT_TRUE(store.record(job, runner, 120, ""));

    struct Case {
        JobId id;
        CancelResult result;
        const char* says;
    };
    const Case cases[] = {
        {claimed, CancelResult::running, "is running"},
        {running, CancelResult::running, "is running (delisted)"},
        {999, CancelResult::unknown, "there is no job 999"},
        {planned, CancelResult::cancelled, ""},
        {planned, CancelResult::not_planned, "only a planned job"},
        {stale, CancelResult::cancelled, ""},  // its runner is gone
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(store.cancel(c.id, why), c.result) << c.id;
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
    EXPECT_EQ(store.get(claimed)->state, JobState::planned);
    EXPECT_EQ(store.get(planned)->state, JobState::cancelled);
    EXPECT_EQ(store.claim(planned, runner, 120), ClaimResult::finished);
    // A runner that held the stale claim finds the job cancelled and cannot write over it.
    RelistJob cancelled = *store.get(stale);
    cancelled.state = JobState::done;
    EXPECT_FALSE(store.record(cancelled, runner, 120, ""));
    EXPECT_EQ(store.get(stale)->state, JobState::cancelled);
    // Another program opening the same file sees the same jobs.
    JobStore again(dir / "reads.sqlite");
    EXPECT_EQ(again.list()->size(), 4u);
}

TEST(RelistJobsTest, AnItemHasOneActiveJobAndReplacingCancelsOnlyAPlannedOne) {
    test::TempDir dir;
    JobStore store(dir / "reads.sqlite");
    const JobId first = *store.add("7000000000101", "t", kAt);
    const JobId other = *store.add("7000000000102", "t", kAt);
    const std::string runner = new_runner_name();
    ASSERT_EQ(store.claim(other, runner, 120), ClaimResult::claimed);

    AddResult twice = store.add({{"7000000000101", "t", add_to_time(kAt, kMinuteUnit, 1)}});
    EXPECT_FALSE(twice.added());
    ASSERT_EQ(twice.in_the_way.size(), 1u);
    EXPECT_EQ(twice.in_the_way[0].id, first);
    EXPECT_FALSE(twice.running);
    // All or nothing: a plan with one item in the way adds none.
    const AddResult plan = store.add({{"7000000000105", "t", kAt}, {"7000000000102", "t", kAt}});
    EXPECT_FALSE(plan.added());
    EXPECT_TRUE(plan.running);
    EXPECT_EQ(store.list()->size(), 2u);
    // --replace cancels the planned job, never a running one.
    const AddResult replaced = store.add({{"7000000000101", "t", kAt}}, true);
    ASSERT_TRUE(replaced.added());
    EXPECT_EQ(store.get(first)->state, JobState::cancelled);
    EXPECT_FALSE(store.add({{"7000000000102", "t", kAt}}, true).added());
    // The new job stands in the way now; once it is cancelled, nothing does.
    EXPECT_FALSE(store.add({{"7000000000101", "t", kAt}}).added());
    std::string why;
    ASSERT_EQ(store.cancel(replaced.ids[0], why), CancelResult::cancelled);
    EXPECT_TRUE(store.add({{"7000000000101", "t", kAt}}).added());
}

// Every write call is on record before it is sent, with the runner and quantity, and its answer
// is written whoever holds the job by then: an applied take-off of a job still delisting makes
// it delisted even when its runner lost the claim meanwhile.
TEST(RelistJobsTest, WriteCallsAreOnRecordBeforeTheyAreSentAndAnsweredAfter) {
    test::TempDir dir;
    JobStore store(dir / "reads.sqlite");
    const JobId id = *store.add("7000000000101", "t", kAt);
    const std::string first = new_runner_name();
    ASSERT_EQ(store.claim(id, first, -1), ClaimResult::claimed);
    RelistJob job = *store.get(id);
    job.num = 10;
    CallId call = 0;
    ASSERT_EQ(store.begin_call(job, first, -1, WriteCall::take_off, call), CallPermit::granted);
    EXPECT_EQ(job.state, JobState::delisting);
    const std::optional<CallRecord> sent = store.last_call(id, WriteCall::take_off);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->outcome, CallOutcome::sent);
    EXPECT_EQ(sent->num, 10);
    EXPECT_EQ(sent->runner, first);
    EXPECT_EQ(store.get(id)->state, JobState::delisting);

    // Another runner takes the expired lease over; the first one's answer still counts.
    const std::string second = new_runner_name();
    ASSERT_EQ(store.claim(id, second, 120), ClaimResult::taken_over);
    ASSERT_TRUE(store.end_call(call, CallOutcome::applied, ""));
    EXPECT_EQ(store.get(id)->state, JobState::delisted);
    EXPECT_EQ(store.last_call(id, WriteCall::take_off)->outcome, CallOutcome::applied);
    RelistJob stale = job;
    EXPECT_EQ(store.begin_call(stale, first, 120, WriteCall::put_on, call), CallPermit::claim_lost);
    RelistJob current = *store.get(id);
    ASSERT_EQ(store.begin_call(current, second, 120, WriteCall::put_on, call), CallPermit::granted);
    EXPECT_EQ(current.attempts, 1);
    EXPECT_EQ(store.get(id)->state, JobState::listing);
    EXPECT_FALSE(store.last_call(999, WriteCall::put_on));
}

TEST(RelistJobsTest, MissedJobsMoveToTheSameWeekdayAndTimeOfTheNextWeekAhead) {
    test::TempDir dir;
    JobStore store(dir / "reads.sqlite");
    const DateTime at{2026, 12, 13, 7, 25, 0};  // a Sunday
    struct Case {
        DateTime now;
        int grace;
        std::optional<DateTime> moved_to;
        long long late;
    };
    const Case cases[] = {
        {{2026, 12, 13, 7, 35, 0}, 10, std::nullopt, 0},  // within the grace
        {{2026, 12, 13, 7, 36, 0}, 10, DateTime{2026, 12, 20, 7, 25, 0}, 11},
        {{2026, 12, 13, 12, 25, 0}, 10, DateTime{2026, 12, 20, 7, 25, 0}, 300},
        {{2026, 12, 13, 7, 26, 0}, 0, DateTime{2026, 12, 20, 7, 25, 0}, 1},
        {{2026, 12, 27, 8, 0, 0}, 10, DateTime{2027, 1, 3, 7, 25, 0}, 20195},  // two weeks on
    };
    int item = 101;
    for (const Case& c : cases) {
        const JobId id = *store.add("7000000000" + std::to_string(item++), "t", at);
        const std::optional<RelistJob> moved = store.move_missed(id, c.now, c.grace);
        ASSERT_EQ(moved.has_value(), c.moved_to.has_value()) << format_date_time(c.now);
        if (!moved) continue;
        EXPECT_EQ(moved->at, *c.moved_to);
        EXPECT_EQ(store.get(id)->at, *c.moved_to);
        EXPECT_EQ(store.get(id)->missed_at, at);
        EXPECT_EQ(store.get(id)->missed_by_minutes, c.late);
        EXPECT_EQ(store.get(id)->state, JobState::planned);
    }
    EXPECT_EQ(duration_words(25), "25 min");
    EXPECT_EQ(duration_words(190), "3 h 10 min");
    EXPECT_EQ(duration_words(3120), "2 d 4 h");
}

// A job written before the reason codes (schema 7) keeps its error and reads with no code; a
// step written now keeps its code, and a done step clears it.
TEST(RelistJobsTest, AJobOfAnOlderFileHasNoReasonCodeAndANewStepKeepsOne) {
    DELIST_SQLITE_ONLY();
    test::TempDir dir;
    const auto path = dir / "reads.sqlite";
    { JobStore fresh(path); }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(
            db,
            "ALTER TABLE relist_jobs DROP COLUMN reason_code; ALTER TABLE "
            "relist_jobs DROP COLUMN shop; ALTER TABLE watches DROP COLUMN shop; "
            "PRAGMA user_version = 7; INSERT INTO relist_jobs (item_id, title, relist_at, state, "
            "last_error, created_at, updated_at) VALUES ('7', '', "
            "'2026-12-18 21:00:00', 'failed', 'old words', 'x', 'x');",
            nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);

    JobStore store(path);
    ASSERT_TRUE(store.ok()) << store.error();
    RelistJob old = store.list().value().at(0);
    EXPECT_EQ(old.last_error, "old words");
    EXPECT_EQ(old.reason_code, "");
    EXPECT_EQ(old.shop, "");  // the only shop

    const JobId id = *store.add("8", "t", kAt);
    const std::string runner = new_runner_name();
    ASSERT_EQ(store.claim(id, runner, 120), ClaimResult::claimed);
    RelistJob job = *store.get(id);
    job.last_error = "the platform did not answer";
    job.reason_code = "no_answer";
    ASSERT_TRUE(store.record(job, runner, 120, ""));
    EXPECT_EQ(store.get(id)->reason_code, "no_answer");
    job.state = JobState::done;
    job.last_error.clear();
    job.reason_code.clear();
    ASSERT_TRUE(store.record(job, runner, 120, ""));
    EXPECT_EQ(store.get(id)->reason_code, "");
}

TEST(RelistJobsTest, GraceComesFromTheEnvironmentWithinItsRange) {
    const struct {
        const char* value;
        int minutes;
        bool problem;
    } cases[] = {{"", 10, false},  {"30", 30, false},  {"0", 0, false},
                 {"-1", 10, true}, {"1441", 10, true}, {"10m", 10, true}};
    for (const auto& c : cases) {
        setenv("DELIST_JOB_GRACE_MINUTES", c.value, 1);
        std::string problem;
        EXPECT_EQ(job_grace_minutes(&problem), c.minutes) << c.value;
        EXPECT_EQ(!problem.empty(), c.problem) << c.value;
    }
    unsetenv("DELIST_JOB_GRACE_MINUTES");
}

// A folder the program may only read: the jobs are listed without a write (and a folder
// without a file yet lists none); writing says why it cannot.
TEST(RelistJobsTest, ListsFromAFolderThatMayOnlyBeRead) {
    DELIST_SQLITE_ONLY();
    if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
    test::TempDir dir;
    {
        JobStore store(dir / "reads.sqlite");
        ASSERT_TRUE(store.add("7000000000101", "t", kAt));
    }
    JobStore none(dir / "none" / "reads.sqlite", JobStore::Access::read_only);
    EXPECT_EQ(none.list()->size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "none"));
    chmod(dir.path().c_str(), 0555);
    {
        JobStore store(dir / "reads.sqlite", JobStore::Access::read_only);
        const auto jobs = store.list();
        ASSERT_TRUE(jobs) << store.error();
        EXPECT_EQ(jobs->size(), 1u);
        JobStore writer(dir / "reads.sqlite");
        std::string why;
        const bool refused = !writer.ok() || writer.cancel(1, why) == CancelResult::failed;
        EXPECT_TRUE(refused);
    }
    chmod(dir.path().c_str(), 0755);
}

}  // namespace
}  // namespace delist
