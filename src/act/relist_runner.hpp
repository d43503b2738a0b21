#pragma once
// Carries out the relisting jobs that are due. First every job that may have left its item off
// sale (a run killed half-way) is finished: the item is put back on sale at once. Then each due
// job: the item is read back; one already off sale is left alone, one already delisting at the
// target minute (within 5 minutes) needs nothing; otherwise it is taken off sale once and put
// back on sale, and read back again to check that it is on sale from the target time.

// Clocks and durations; <chrono> itself holds a literal that the GBK execution charset cannot take.
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "act/relist_jobs.hpp"
#include "act/shop_client.hpp"

namespace delist {

// An item already delisting within this many minutes of the target slot is left as it is.
constexpr int kSlotToleranceMinutes = 5;

// Sleeps in short slices; false as soon as requests_aborted() holds.
bool wait_unless_aborted(std::chrono::milliseconds duration);

struct RunnerOptions {
    bool dry_run = false;  // say what would be done; change nothing
    int lease_seconds = 120;
    // Waits before each put-on-sale try within one run; a job still off sale after them is
    // tried again by the next run, first of all, and so on every run (the timer's every
    // minute) until the item is back on sale: it is never given up.
    std::vector<std::chrono::milliseconds> listing_waits = {
        std::chrono::seconds(0), std::chrono::seconds(2), std::chrono::seconds(4),
        std::chrono::seconds(8), std::chrono::seconds(16)};
    // Waits that long; false when the wait was cut short (the run is to stop: its item stays as
    // written for the next run). By default it ends early once this thread's requests are
    // aborted (web/request_abort.hpp), as the window's jobs are when it closes.
    std::function<bool(std::chrono::milliseconds)> wait = wait_unless_aborted;
    std::function<DateTime()> now = marketplace_now;
    // Called after each step is written (for the window's progress, and for tests that stop a
    // runner there).
    std::function<void(const RelistJob&)> after_step;
};

struct RunReport {
    int due = 0;  // jobs due or in flight when the run began
    int done = 0;
    int failed = 0;
    int held = 0;     // held by another runner
    int not_run = 0;  // could not run now (gateway unreachable); tried again next run
    int refused = 0;  // of the failed: the session was refused
    std::vector<std::string> lines;           // what happened, one line a job (UTF-8)
    std::vector<std::string> off_sale_items;  // items left off sale because put-on-sale failed
};

// The due jobs (time at or before now) and the jobs in flight, by this runner.
RunReport run_relist_jobs(JobStore& store, ShopClient& shop, const RunnerOptions& options = {});

// What a dry run would do, without a session: the jobs in flight and the due jobs.
RunReport plan_relist_jobs(JobStore& store, const RunnerOptions& options = {});

}  // namespace delist
