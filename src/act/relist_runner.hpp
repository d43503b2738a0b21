#pragma once
// Carries out the relisting jobs that are due. First every job that may have left its item off
// sale (a run killed half-way, a call without an answer) is finished: the item is read back and
// put back on sale at once, even when the store cannot be written then. Then each due job: a job
// found later than its grace is moved to the same weekday and time next week instead of running
// at the wrong hour; the others read their item back; one already off sale is left alone, one
// already delisting at the target minute (within 5 minutes) needs nothing, one without a good
// quantity is not touched; otherwise it is taken off sale once and put back on sale with the
// same quantity, and read back again to check that it is on sale from the target time with its
// stock. Each write call is put on record, with the run's claim checked, right before it is sent.

// Clocks and durations; <chrono> itself holds a literal that the GBK execution charset cannot take.
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "act/relist_jobs.hpp"
#include "act/shop_client.hpp"

namespace delist {

// The codes a job's reason_code takes: what went wrong, whatever the English words say.
namespace job_reason {
// The item could not be read back (gone from the shop, or an error of the platform): failed.
inline constexpr char item_unreadable[] = "item_unreadable";
// Off sale before the job came (taken off by hand?): failed, left alone.
inline constexpr char off_sale_already[] = "off_sale_already";
// No good quantity to put it back on sale with: failed, never taken off sale.
inline constexpr char quantity_unknown[] = "quantity_unknown";
// The platform did not answer: still planned, tried again within the grace.
inline constexpr char no_answer[] = "no_answer";
// The session was refused before anything changed: planned, waits for authorization.
inline constexpr char session_refused[] = "session_refused";
// The take-off got no answer: its outcome is read back by later runs.
inline constexpr char take_off_unknown[] = "take_off_unknown";
// The take-off was refused: failed, the item still on sale.
inline constexpr char take_off_refused[] = "take_off_refused";
// The item may be off sale and cannot be read now: the next run puts it back first.
inline constexpr char off_sale_unreadable[] = "off_sale_unreadable";
// Putting the item back on sale failed: it is off sale, the next run tries again first.
inline constexpr char put_on_failed[] = "put_on_failed";
// The session was refused while the item is off sale: it goes back once authorized.
inline constexpr char off_sale_session_refused[] = "off_sale_session_refused";
// Back on sale, but listed before the job's time: failed, the slot did not move.
inline constexpr char listed_early[] = "listed_early";
}  // namespace job_reason

// An item already delisting within this many minutes of the target slot is left as it is.
constexpr int kSlotToleranceMinutes = 5;

// Sleeps in short slices; false as soon as requests_aborted() holds.
bool wait_unless_aborted(std::chrono::milliseconds duration);

struct RunnerOptions {
    bool dry_run = false;  // say what would be done; change nothing
    int lease_seconds = job_lease_seconds();
    int grace_minutes = job_grace_minutes();
    // A take-off that got no answer may still be applied by the platform: the job stays in flight
    // and later runs read the item back. Only once the item was still on sale this long after the
    // call (and its runner no longer waits for the answer) is the call taken as never applied.
    std::chrono::seconds unknown_settle = std::chrono::minutes(5);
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
    // runner there); a write call's step is written right before the call is sent.
    std::function<void(const RelistJob&)> after_step;
    // Called right before the claim is checked for a write call (for tests that pause a runner
    // there).
    std::function<void(const RelistJob&, WriteCall)> before_write;
};

struct RunReport {
    int due = 0;  // jobs due or in flight when the run began
    int done = 0;
    int failed = 0;
    int held = 0;        // held by another runner
    int not_run = 0;     // could not run now (gateway unreachable, store unwritable); tried again
    int refused = 0;     // the session was refused: the jobs wait for authorization within grace
    int moved = 0;       // found later than their grace: moved to next week
    int unknown = 0;     // a call without an answer: the outcome is read back by later runs
    int warnings = 0;    // done, but the quantity read back differs
    int left_alone = 0;  // their shop has no session on this machine: another host's jobs
    std::vector<std::string> lines;           // what happened, one line a job (UTF-8)
    std::vector<std::string> off_sale_items;  // items the jobs leave off sale (or may)
    std::vector<std::string> off_sale_lines;  // "ITEM ... IS OFF SALE ...", one an item
    std::vector<std::string> store_errors;    // what could not be written to the store
};

// The session a job's shop is acted for with: nothing when this runner holds none it can use
// (why_not says why). held_here: the shop is authorized on this machine (its session has expired,
// say); otherwise the job is another host's, or its shop was never authorized here.
struct ShopChoice {
    ShopClient* shop = nullptr;
    std::string why_not;
    bool held_here = false;
};
// A job's shop (empty for jobs of the days of one shop) to the session to act with.
using ShopFor = std::function<ShopChoice(const std::string& shop)>;

// Moves every planned job found later than its grace to next week (no session needed).
RunReport move_missed_jobs(JobStore& store, const RunnerOptions& options = {});

// The jobs in flight (first), the missed ones (moved) and the due ones, by this runner.
RunReport run_relist_jobs(JobStore& store, ShopClient& shop, const RunnerOptions& options = {});
// The same for several shops, each job with its shop's session; a job whose shop has none here
// is left alone (an item it left off sale is said loudly).
RunReport run_relist_jobs(JobStore& store, const ShopFor& shop_for,
                          const RunnerOptions& options = {});

// What a run would do, without a session and without writing: the jobs in flight, the missed
// ones and the due jobs.
RunReport plan_relist_jobs(JobStore& store, const RunnerOptions& options = {});

// The warning for a job whose item is or may be off sale ("ITEM 7000000000101 IS OFF SALE ..."),
// or empty when the job leaves nothing off sale.
std::string off_sale_warning(const RelistJob& job);

// "missed 2026-12-11 07:25 by 3 h 10 min; moved to 2026-12-18 07:25", or empty.
std::string missed_words(const RelistJob& job);

}  // namespace delist
