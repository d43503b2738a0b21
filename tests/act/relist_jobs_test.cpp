// The jobs' store: claims between runners, takeover of a dead or expired claim, cancelling.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "act/relist_jobs.hpp"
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
    for (const Case& c : cases) {
        const JobId id = *store.add("7000000000101", "t", kAt);
        bool taken_over = false;
        ASSERT_TRUE(store.claim(id, c.holder, c.holder_lease, taken_over)) << c.what;
        const std::string other = new_runner_name();
        EXPECT_EQ(store.claim(id, other, 120, taken_over), c.taken) << c.what;
        EXPECT_EQ(taken_over, c.taken) << c.what;
        // Only the holder writes steps.
        RelistJob job = *store.get(id);
        job.state = JobState::delisting;
        EXPECT_EQ(store.record(job, other, 120, ""), c.taken) << c.what;
        EXPECT_EQ(store.record(job, c.holder, 120, ""), !c.taken) << c.what;
    }
}

TEST(RelistJobsTest, OnlyPlannedJobsCanBeCancelledAndFinishedOnesAreNotClaimed) {
    test::TempDir dir;
    JobStore store(dir / "reads.sqlite");
    const JobId planned = *store.add("7000000000101", "t", kAt);
    const JobId running = *store.add("7000000000102", "t", kAt);
    const std::string runner = new_runner_name();
    bool taken_over = false;
    ASSERT_TRUE(store.claim(running, runner, 120, taken_over));
    RelistJob job = *store.get(running);
    job.state = JobState::delisted;
    ASSERT_TRUE(store.record(job, runner, 120, ""));

    std::string why;
    EXPECT_FALSE(store.cancel(running, why));
    EXPECT_NE(why.find("delisted"), std::string::npos) << why;
    EXPECT_FALSE(store.cancel(999, why));
    EXPECT_TRUE(store.cancel(planned, why)) << why;
    EXPECT_EQ(store.get(planned)->state, JobState::cancelled);
    EXPECT_FALSE(store.claim(planned, runner, 120, taken_over));
    EXPECT_EQ(store.steps(running).size(), 2u);  // planned, delisted
    // Another program opening the same file sees the same jobs.
    JobStore again(dir / "reads.sqlite");
    EXPECT_EQ(again.list()->size(), 2u);
}

}  // namespace
}  // namespace delist
