#pragma once
// Relisting jobs: "take item N off sale and put it back on sale at T (Beijing time)", kept in the
// database of the saved reads. Every change of state is written, with a line in the job's steps,
// before the program goes on, so a run that dies at any point leaves what it had done. A runner
// claims a job in a write transaction with a lease naming its process.
//
// The calls that change the shop are an intent log of their own: before each one, in one write
// transaction, the runner's claim is checked and the call is put on record as sent; its answer
// (applied, refused, or none) is written after it whoever holds the job by then. A call on record
// may have reached the platform, so whatever happens to its runner, later runs read the item
// back before they believe it did not.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/saved_reads.hpp"
#include "text/time.hpp"

namespace delist {

class Database;

using JobId = std::int64_t;
using CallId = std::int64_t;

enum class JobState { planned, delisting, delisted, listing, done, failed, cancelled };

const char* job_state_name(JobState state);
std::optional<JobState> job_state_of(const std::string& name);
// The item may be off sale because of the job: it must be put back first of all.
bool job_in_flight(JobState state);
bool job_finished(JobState state);

// A job may still run this many minutes after its time (DELIST_JOB_GRACE_MINUTES, a whole number
// from 0 to 1440; 10 when unset). A bad value is named in problem and the default is used.
constexpr int kDefaultGraceMinutes = 10;
int job_grace_minutes(std::string* problem = nullptr);
// How long a runner's claim holds without a word from it (DELIST_JOB_LEASE_SECONDS, a whole
// number from 1 to 3600; 120 when unset or bad): a paused or hung runner's job is taken over
// after it.
constexpr int kDefaultLeaseSeconds = 120;
int job_lease_seconds();
// The first time at or after now on the weekday, hour and minute of at (at itself when it has
// not passed).
DateTime next_weekly_time(const DateTime& at, const DateTime& now);
// Whole minutes from a to b (negative when b is before a).
long long minutes_between(const DateTime& a, const DateTime& b);
// "25 min", "3 h 10 min", "2 d 4 h".
std::string duration_words(long long minutes);

struct RelistJob {
    JobId id = 0;
    std::string item_id;
    // The nick of the item's shop; empty for jobs of the days of one shop (the only shop).
    std::string shop;
    Text title;
    DateTime at;  // Beijing time
    JobState state = JobState::planned;
    int attempts = 0;  // put-on-sale tries
    std::string last_error;
    // What last_error is about, one of job_reason's codes (relist_runner.hpp), for words in
    // another language; empty with no error, and for jobs written before the codes.
    std::string reason_code;
    int num = 0;                   // the quantity read just before taking it off sale
    std::string claim;             // "<host>:<pid>:<runner>" of the runner that holds it, or empty
    std::int64_t lease_until = 0;  // Unix seconds
    // A job found too late was moved a week on (or several): the time it missed and by how many
    // minutes it was found late.
    std::optional<DateTime> missed_at;
    long long missed_by_minutes = 0;
};

enum class WriteCall { take_off, put_on };
// sent: on record, no answer yet (its runner may still be waiting for it, or has died);
// applied: answered as done; refused: answered with an error, nothing changed; unknown: the
// answer never came (the platform may still apply it).
enum class CallOutcome { sent, applied, refused, unknown };
const char* call_outcome_name(CallOutcome outcome);

struct CallRecord {
    CallId id = 0;
    JobId job_id = 0;
    WriteCall call = WriteCall::take_off;
    int num = 0;
    std::string runner;
    std::int64_t sent_at = 0;  // Unix seconds
    CallOutcome outcome = CallOutcome::sent;
};

// "<host>:<pid>:<n>", unique to one runner object of this process. The host is the machine's
// name, or DELIST_RUNNER_HOST when set.
std::string new_runner_name();
// True while the runner's process may still act: it runs, or it is not of this host (whose
// processes this one cannot see: its lease alone tells).
bool runner_may_act(const std::string& runner);
// True when the runner is of this host.
bool runner_of_this_host(const std::string& runner);

struct NewJob {
    std::string item_id;
    Text title;
    DateTime at;
    std::string shop = {};  // the shop's nick; empty: the only shop
};

// What adding jobs came to: their ids, or the active jobs of the same items that stand in the
// way (nothing was added then).
struct AddResult {
    std::vector<JobId> ids;
    std::vector<RelistJob> in_the_way;
    bool running = false;  // one of them is under way: not even --replace can cancel it
    std::string error;     // the store failed
    bool added() const { return error.empty() && in_the_way.empty(); }
};

enum class ClaimResult { claimed, taken_over, held, finished, failed };
enum class CancelResult { cancelled, running, not_planned, unknown, failed };
enum class CallPermit { granted, claim_lost, failed };

class JobStore {
  public:
    enum class Access { write, read_only };

    // read_only opens the file without ever writing to it (a folder the program may only read);
    // a file that does not exist yet is an empty list of jobs.
    // At the path, or in the database DELIST_DATABASE_URL names.
    explicit JobStore(const std::filesystem::path& path = default_reads_path(),
                      Access access = Access::write);
    explicit JobStore(const StoreLocation& where, Access access = Access::write);
    ~JobStore();
    JobStore(const JobStore&) = delete;
    JobStore& operator=(const JobStore&) = delete;

    bool ok() const { return db_ != nullptr || empty_; }
    const std::string& error() const { return error_; }
    // How long a write waits for another program's lock before it fails.
    void set_busy_timeout(int milliseconds);

    // An item has at most one planned or running job: a job of an item that has one is refused,
    // or with replace the planned one is cancelled in the same transaction. All or nothing.
    AddResult add(const std::vector<NewJob>& jobs, bool replace = false);
    std::optional<JobId> add(const std::string& item_id, const Text& title, const DateTime& at);
    // By time, then id.
    std::optional<std::vector<RelistJob>> list();
    std::optional<RelistJob> get(JobId id);
    // Only a planned job that no live runner has claimed is cancelled, in one transaction with
    // the claims.
    CancelResult cancel(JobId id, std::string& why_not);
    // A planned job found later than its grace moves to the same weekday and time of the first
    // week still ahead; nothing when it is not planned, not late or held by a live runner other
    // than the one given.
    std::optional<RelistJob> move_missed(JobId id, const DateTime& now, int grace_minutes,
                                         const std::string& runner = {});

    // Claims the job for the runner when no live runner holds it. The holder's process is gone
    // (on this machine) or its lease has run out: the claim is taken over.
    ClaimResult claim(JobId id, const std::string& runner, int lease_seconds);
    // Writes the job's new state (and a step line) while the runner holds it, renewing the lease.
    // A cancelled job is never written over.
    bool record(const RelistJob& job, const std::string& runner, int lease_seconds,
                const std::string& note);
    // Right before a write call: in one transaction, the runner must still hold the job; the job
    // takes the call's state (delisting, or listing with one attempt more), its quantity, and the
    // call goes on record as sent.
    CallPermit begin_call(RelistJob& job, const std::string& runner, int lease_seconds,
                          WriteCall call, CallId& call_id);
    // The call's answer, written whoever holds the job now. An applied take-off of a job still
    // delisting makes it delisted.
    bool end_call(CallId call_id, CallOutcome outcome, const std::string& note);
    std::optional<CallRecord> last_call(JobId id, WriteCall call);
    void release(JobId id, const std::string& runner);
    // The steps of a job: "<time> <state> <note>".
    std::vector<std::string> steps(JobId id);

  private:
    // row: the job stays this transaction's until it ends; row_or_skip: nothing when another
    // transaction holds it.
    enum class Lock { none, row, row_or_skip };

    bool fail(const std::string& what, const std::exception& failure);
    // Throw soci::soci_error when the store fails.
    void step_line(JobId id, const std::string& state, const std::string& note);
    std::optional<RelistJob> read_job(JobId id, Lock lock);

    std::unique_ptr<Database> db_;
    bool empty_ = false;  // read-only, and no file yet
    std::string error_;
};

}  // namespace delist
