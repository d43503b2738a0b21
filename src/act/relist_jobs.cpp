/*
 * Keeps relist jobs, their claims by runners and the calls each job sends in three tables:
 * relist_jobs, relist_steps (a log line per change) and relist_calls. A job goes from planned
 * through delisting, delisted and listing to done, failed or cancelled, and each change runs in
 * one write transaction together with its step line. A runner must claim a job, and hold the
 * claim, before begin_call or record will touch it; begin_call puts the call on record before it
 * is sent, end_call stores its answer, and release or the running out of the lease frees the job.
 * The runner names built by new_runner_name let held_by_other treat a claim whose process is known
 * dead on this host as free.
 */
#include "act/relist_jobs.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>

#include "store/database.hpp"
#include "store/table.hpp"
#include "text/encoding.hpp"

namespace delist {

namespace {

// Indexed by the JobState value, so this order must match the enum's; job_state_of searches the
// same seven names back.
constexpr const char* kStateNames[] = {"planned", "delisting", "delisted", "listing",
                                       "done",    "failed",    "cancelled"};
// Indexed by the CallOutcome value, as in call_outcome_name and last_call.
constexpr const char* kOutcomeNames[] = {"sent", "applied", "refused", "unknown"};
// One day, the upper bound job_grace_minutes accepts.
constexpr int kMaxGraceMinutes = 1440;

// DELIST_RUNNER_HOST stands in for the machine's name, so that tests can run two "hosts" on one
// machine.
std::string host_name() {
    // Only a non-empty value replaces the machine's name.
    if (const char* host = std::getenv("DELIST_RUNNER_HOST"); host != nullptr && *host != '\0')
        return host;
    char name[256] = {};
    // One byte fewer than the buffer is passed so the zeroed last byte always ends the name.
    if (gethostname(name, sizeof name - 1) != 0) return "localhost";
    return name;
}

const char* call_name(WriteCall call) {
    // Any call other than take_off is written as "put_on"; end_call and last_call compare against
    // these same texts.
    return call == WriteCall::take_off ? "take_off" : "put_on";
}

// The column order must match the order of the into() calls in JobRow::bind, which soci fills by
// position.
const char* kJobColumns =
    "SELECT id, item_id, title, relist_at, state, attempts, last_error, num, claim, lease_until, "
    "missed_at, missed_by, reason_code, shop FROM relist_jobs";

// One row of the jobs as the store reads it.
struct JobRow {
    // Columns that map straight onto the job land here; the texts below need converting in read().
    RelistJob job;
    std::string title, at, state, missed_at, reason_code;
    // With this indicator a NULL reason_code reads as an empty code rather than failing the fetch.
    soci::indicator reason_given = soci::i_null;  // older rows keep no code

    // Binds every output before any input, as jobs_of relies on when it adds its values
    // afterwards.
    void bind(soci::statement& query) {
        query.exchange(soci::into(job.id));
        query.exchange(soci::into(job.item_id));
        query.exchange(soci::into(title));
        query.exchange(soci::into(at));
        query.exchange(soci::into(state));
        query.exchange(soci::into(job.attempts));
        query.exchange(soci::into(job.last_error));
        query.exchange(soci::into(job.num));
        query.exchange(soci::into(job.claim));
        query.exchange(soci::into(job.lease_until));
        query.exchange(soci::into(missed_at));
        query.exchange(soci::into(job.missed_by_minutes));
        query.exchange(soci::into(reason_code, reason_given));
        query.exchange(soci::into(job.shop));
    }
    // The bound row is refilled on each fetch, so each call returns a fresh copy.
    RelistJob read() const {
        RelistJob out = job;
        out.title = text_of_utf8(title);
        // A relist time that does not parse becomes a default DateTime instead of failing the
        // read.
        out.at = parse_minute_time(at).value_or(DateTime{});
        // An unknown state text is read as failed, which job_finished treats as an end state.
        out.state = job_state_of(state).value_or(JobState::failed);
        out.missed_at = parse_minute_time(missed_at);
        // A NULL or absent code gives an empty string, which record writes back as NULL again.
        out.reason_code = reason_given == soci::i_ok ? reason_code : std::string();
        return out;
    }
};

// The jobs the query (kJobColumns and what follows) finds, with the values it uses.
template <typename... Values>
std::vector<RelistJob> jobs_of(soci::session& sql, const std::string& rest,
                               const Values&... values) {
    // One JobRow is bound once and reused for every fetched row; read() copies it out each time.
    JobRow row;
    soci::statement query(sql);
    row.bind(query);
    (query.exchange(soci::use(values)), ...);
    // The explicit steps (alloc, prepare, define_and_bind, execute) let outputs and a variable
    // number of inputs be bound before the text is prepared; the values must follow the order of
    // the placeholders in `rest`.
    query.alloc();
    query.prepare(std::string(kJobColumns) + rest);
    query.define_and_bind();
    query.execute();
    std::vector<RelistJob> jobs;
    while (query.fetch()) jobs.push_back(row.read());
    return jobs;
}

std::string now_text() {
    return format_date_time(marketplace_now());
}

// Active jobs are the ones that block a new job of the same item in add.
bool is_active(JobState state) {
    return state == JobState::planned || job_in_flight(state);
}

// True when another runner holds the job and may still act on it.
bool held_by_other(const RelistJob& job, const std::string& runner, std::int64_t now) {
    // A lease ending exactly at `now` still counts as held. Passing an empty `runner`, as add and
    // cancel do, makes any live claim count as another's.
    return !job.claim.empty() && job.claim != runner && job.lease_until >= now &&
           runner_may_act(job.claim);
}

}  // namespace

const char* job_state_name(JobState state) {
    // No bounds check: the state must be one of the seven enum values.
    return kStateNames[static_cast<int>(state)];
}

std::optional<JobState> job_state_of(const std::string& name) {
    // Seven is the length of kStateNames; a name outside it gives nothing.
    for (int i = 0; i < 7; ++i)
        if (name == kStateNames[i]) return static_cast<JobState>(i);
    return std::nullopt;
}

const char* call_outcome_name(CallOutcome outcome) {
    return kOutcomeNames[static_cast<int>(outcome)];
}

bool job_in_flight(JobState state) {
    return state == JobState::delisting || state == JobState::delisted ||
           state == JobState::listing;
}

bool job_finished(JobState state) {
    return state == JobState::done || state == JobState::failed || state == JobState::cancelled;
}

// Unset or empty gives the default silently; a bad value gives the default and, when `problem` is
// given, a message. For example "90" gives 90, while "1500", "-5" or "30m" give the default.
int job_grace_minutes(std::string* problem) {
    const char* value = std::getenv("DELIST_JOB_GRACE_MINUTES");
    if (value == nullptr || *value == '\0') return kDefaultGraceMinutes;
    const std::string text = value;
    int minutes = -1;
    // Demanding that the parse end at the text's end rejects trailing characters such as "30m".
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), minutes);
    if (error == std::errc() && end == text.data() + text.size() && minutes >= 0 &&
        minutes <= kMaxGraceMinutes)
        return minutes;
    if (problem != nullptr)
        *problem = "DELIST_JOB_GRACE_MINUTES must be a whole number from 0 to " +
                   std::to_string(kMaxGraceMinutes) + "; " + std::to_string(kDefaultGraceMinutes) +
                   " is used";
    return kDefaultGraceMinutes;
}

// Unlike the grace, an empty value is not skipped here: it fails to parse and falls back to the
// default. Accepted values run from 1 to 3600 seconds; anything else is replaced without a
// message.
int job_lease_seconds() {
    const char* value = std::getenv("DELIST_JOB_LEASE_SECONDS");
    if (value == nullptr) return kDefaultLeaseSeconds;
    const std::string text = value;
    int seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    return error == std::errc() && end == text.data() + text.size() && seconds >= 1 &&
                   seconds <= 3600
               ? seconds
               : kDefaultLeaseSeconds;
}

long long minutes_between(const DateTime& a, const DateTime& b) {
    // Whole seconds first: the minute unit of time_difference rounds spans of its own.
    const auto seconds = static_cast<long long>(time_difference(b, a, kSecondUnit));
    // Truncates toward zero on both sides: 150 seconds gives 2 and -150 seconds gives -2, so a job
    // late by 1 min 59 s counts as 1 minute late.
    return seconds >= 0 ? seconds / 60 : -((-seconds) / 60);
}

// Moves a past time forward by whole weeks to the first one not before `now`, keeping weekday and
// time of day. At Monday 10:00 with now Wednesday 12:00, late is 3000 minutes, weeks rounds up to
// 1, and the result is the next Monday 10:00.
DateTime next_weekly_time(const DateTime& at, const DateTime& now) {
    if (at >= now) return at;
    const long long late = minutes_between(at, now);
    // Rounds the late minutes up to whole weeks; a late of exactly 10080 minutes gives one week.
    const long long weeks = (late + 7 * 1440 - 1) / (7 * 1440);
    DateTime next = add_to_time(at, kDayUnit, static_cast<int>(weeks * 7));
    // Whole minutes drop seconds, so a job 10080 min 30 s late lands 30 seconds before now after
    // one week; this adds a second week.
    if (next < now) next = add_to_time(next, kDayUnit, 7);
    return next;
}

// Rounds down to two units at most: 59 gives "59 min", 90 gives "1 h 30 min", 1500 gives "1 d 1
// h", and 1441 gives "1 d" because leftovers under an hour are dropped once days are shown.
std::string duration_words(long long minutes) {
    if (minutes < 60) return std::to_string(minutes) + " min";
    if (minutes < 1440) {
        std::string words = std::to_string(minutes / 60) + " h";
        if (minutes % 60 != 0) words += " " + std::to_string(minutes % 60) + " min";
        return words;
    }
    std::string words = std::to_string(minutes / 1440) + " d";
    if (minutes % 1440 >= 60) words += " " + std::to_string(minutes % 1440 / 60) + " h";
    return words;
}

// Builds "host:pid:serial", e.g. "box:4242:1"; the serial keeps several runners of one process
// apart, and runner_may_act reads the host and pid back out of this form.
std::string new_runner_name() {
    static std::atomic<int> serial{0};
    return host_name() + ":" + std::to_string(getpid()) + ":" + std::to_string(++serial);
}

// Compares only the text before the first colon; a name with no colon is never this host's.
bool runner_of_this_host(const std::string& runner) {
    const std::size_t first = runner.find(':');
    return first != std::string::npos && runner.substr(0, first) == host_name();
}

// Answers false only when the runner ran on this host and its process is known to be gone; every
// other case, including a name it cannot read, is taken as possibly alive.
bool runner_may_act(const std::string& runner) {
    const std::size_t first = runner.find(':');
    const std::size_t second = runner.find(':', first + 1);
    // A name not of the host:pid:serial form cannot be checked, so the claim is respected.
    if (first == std::string::npos || second == std::string::npos) return true;
    // A process on another machine cannot be probed from here.
    if (runner.substr(0, first) != host_name()) return true;
    const long pid = std::atol(runner.substr(first + 1, second - first - 1).c_str());
    if (pid <= 0) return true;
    // Signal 0 only probes the pid; ESRCH means no such process, while other failures such as
    // EPERM mean it exists under another user.
    return !(kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
}

JobStore::JobStore(const std::filesystem::path& path, Access access)
    : JobStore(store_location(path), access) {}

// For read-only access to a local file that does not yet exist, the store stays empty instead of
// creating anything; db_ stays null, so list returns no jobs and the other methods report nothing
// or fail.
JobStore::JobStore(const StoreLocation& where, Access access) {
    if (access == Access::read_only) {
        std::error_code ec;
        // A store reached by URL is always opened, whatever the file path holds.
        if (where.url.empty() && !std::filesystem::exists(where.file, ec)) {
            empty_ = true;
            return;
        }
        // Read-only access passes true as the third argument of open_beside_reads.
        db_ = open_beside_reads(where, error_, true);
        return;
    }
    db_ = open_beside_reads(where, error_);
}

JobStore::~JobStore() = default;

// Does nothing without an open store; a failure only leaves its message in error_.
void JobStore::set_busy_timeout(int milliseconds) {
    if (db_ == nullptr) return;
    try {
        db_->set_busy_timeout(milliseconds);
    } catch (const std::exception& e) {
        fail("cannot set the time-out", e);
    }
}

// Needs db_ open, since it asks the store to word the exception. Returns false so callers can
// write `return fail(...)`.
bool JobStore::fail(const std::string& what, const std::exception& failure) {
    error_ = what + ": " + db_->words(failure);
    return false;
}

// Stamped with the marketplace's current time; it runs in the caller's open transaction, so the
// step line is committed or dropped with the change it describes.
void JobStore::step_line(JobId id, const std::string& state, const std::string& note) {
    const std::string at = now_text();
    db_->sql() << "INSERT INTO relist_steps (job_id, at, state, note) "
                  "VALUES (:job, :at, :state, :note)",
        soci::use(id), soci::use(at), soci::use(state), soci::use(note);
}

// Lock::row waits for and locks the row until the transaction ends; Lock::row_or_skip returns
// nothing instead of waiting when another transaction holds the row, which claim tells apart from
// a missing job.
std::optional<RelistJob> JobStore::read_job(JobId id, Lock lock) {
    const char* clause = lock == Lock::none  ? ""
                         : lock == Lock::row ? db_->lock_row()
                                             : db_->lock_row_or_skip();
    std::vector<RelistJob> found = jobs_of(db_->sql(), std::string(" WHERE id = :id") + clause, id);
    if (found.empty()) return std::nullopt;
    return found.front();
}

// Either every new job is added or none is: one active job of the item that cannot be replaced
// stops the whole list. With `replace`, planned jobs nobody else holds are cancelled in favour of
// the new ones; in-flight jobs and live-claimed planned jobs are never replaced.
AddResult JobStore::add(const std::vector<NewJob>& jobs, bool replace) {
    AddResult result;
    if (db_ == nullptr) {
        result.error = error_.empty() ? "the jobs cannot be written" : error_;
        return result;
    }
    try {
        Transaction transaction(*db_, Transaction::Kind::write);
        // One job per item: no other program adds a job between the look and the insert.
        db_->lock_table("relist_jobs");
        const std::int64_t now = db_->now_seconds();
        std::vector<RelistJob> replaced;
        for (const NewJob& job : jobs) {
            for (const RelistJob& existing :
                 jobs_of(db_->sql(), " WHERE item_id = :item ORDER BY id", job.item_id)) {
                // Finished jobs never block a new one.
                if (!is_active(existing.state)) continue;
                // A planned job with a live claim counts as running because its runner may be
                // about to act on it.
                const bool running = existing.state != JobState::planned ||
                                     held_by_other(existing, std::string(), now);
                result.running = result.running || running;
                if (replace && !running)
                    replaced.push_back(existing);
                else
                    result.in_the_way.push_back(existing);
            }
        }
        // Nothing has been written yet, so returning without commit leaves the store as it was.
        if (!result.in_the_way.empty()) return result;
        const std::string at_now = now_text();
        // The replaced jobs are cancelled before the inserts, in the same transaction, so no item
        // is left with two active jobs.
        for (const RelistJob& old : replaced) {
            db_->sql() << "UPDATE relist_jobs SET state = 'cancelled', claim = '', "
                          "lease_until = 0, updated_at = :at WHERE id = :id",
                soci::use(at_now), soci::use(old.id);
            step_line(old.id, "cancelled", "replaced by a new job of the item");
        }
        // New jobs start as planned through the table's own column defaults and carry no claim.
        for (const NewJob& job : jobs) {
            JobId id = 0;
            const std::string title = utf8_of(job.title), at = format_date_time(job.at);
            db_->sql() << "INSERT INTO relist_jobs (item_id, title, relist_at, created_at, "
                          "updated_at, shop) VALUES (:item, :title, :at, :created, :updated, "
                          ":shop) RETURNING id",
                soci::use(job.item_id), soci::use(title), soci::use(at), soci::use(at_now),
                soci::use(at_now), soci::use(job.shop), soci::into(id);
            step_line(id, "planned", "");
            result.ids.push_back(id);
        }
        transaction.commit();
    } catch (const std::exception& e) {
        fail("cannot add the job", e);
        result.error = error_;
        // Dropping the ids keeps the caller from seeing jobs that were rolled back.
        result.ids.clear();
    }
    return result;
}

// Adds one job without replacing and with the shop left at its default; returns nothing when the
// add fails, with the reason in error_.
std::optional<JobId> JobStore::add(const std::string& item_id, const Text& title,
                                   const DateTime& at) {
    const AddResult result = add({{item_id, title, at}});
    if (!result.added()) {
        // No error text means an existing active job of the item stood in the way; its id goes
        // into the message.
        if (result.error.empty())
            error_ = "item " + item_id + " has job " + std::to_string(result.in_the_way[0].id) +
                     " already";
        return std::nullopt;
    }
    return result.ids.front();
}

std::optional<std::vector<RelistJob>> JobStore::list() {
    // A read-only store whose file does not exist lists no jobs rather than failing.
    if (empty_) return std::vector<RelistJob>{};
    if (!ok()) return std::nullopt;
    try {
        // The read transaction gives the listing one consistent view of the table.
        Transaction snapshot(*db_, Transaction::Kind::read);
        return jobs_of(db_->sql(), " ORDER BY relist_at, id");
    } catch (const std::exception& e) {
        fail("cannot list the jobs", e);
        return std::nullopt;
    }
}

// Returns nothing both for a missing job and on failure; error_ tells them apart.
std::optional<RelistJob> JobStore::get(JobId id) {
    if (db_ == nullptr) return std::nullopt;
    try {
        Transaction snapshot(*db_, Transaction::Kind::read);
        return read_job(id, Lock::none);
    } catch (const std::exception& e) {
        fail("cannot read the job", e);
        return std::nullopt;
    }
}

// Only a planned job that no live claim holds is cancelled; each other outcome has its own result
// and a sentence in why_not.
CancelResult JobStore::cancel(JobId id, std::string& why_not) {
    if (db_ == nullptr) {
        why_not = error_.empty() ? "the jobs cannot be written" : error_;
        return CancelResult::failed;
    }
    try {
        Transaction transaction(*db_, Transaction::Kind::write);
        const std::optional<RelistJob> job = read_job(id, Lock::row);
        if (!job) {
            why_not = "there is no job " + std::to_string(id);
            return CancelResult::unknown;
        }
        // A job already sending calls is left to finish, so the store never claims a cancel that a
        // runner may still overtake.
        if (job_in_flight(job->state) ||
            (job->state == JobState::planned && held_by_other(*job, {}, db_->now_seconds()))) {
            why_not = "job " + std::to_string(id) + " is running (" + job_state_name(job->state) +
                      "); it is carried to its end";
            return CancelResult::running;
        }
        // Here the job is done, failed or cancelled already.
        if (job->state != JobState::planned) {
            why_not = "job " + std::to_string(id) + " is " + job_state_name(job->state) +
                      "; only a planned job can be cancelled";
            return CancelResult::not_planned;
        }
        const std::string at = now_text();
        // The state check in the WHERE repeats the one above; the locked row keeps both in
        // agreement.
        db_->sql() << "UPDATE relist_jobs SET state = 'cancelled', claim = '', lease_until = 0, "
                      "updated_at = :at WHERE id = :id AND state = 'planned'",
            soci::use(at), soci::use(id);
        step_line(id, "cancelled", "");
        transaction.commit();
        return CancelResult::cancelled;
    } catch (const std::exception& e) {
        fail("cannot cancel the job", e);
        why_not = error_;
        return CancelResult::failed;
    }
}

// Only a planned job that nobody else holds and that is more than grace_minutes late moves; it
// goes to the same time in the first later week and loses any claim. With grace 30, a job due at
// 10:00 and now 10:45 is 45 minutes late and moves to 10:00 a week on.
std::optional<RelistJob> JobStore::move_missed(JobId id, const DateTime& now, int grace_minutes,
                                               const std::string& runner) {
    if (db_ == nullptr) return std::nullopt;
    try {
        Transaction transaction(*db_, Transaction::Kind::write);
        std::optional<RelistJob> job = read_job(id, Lock::row);
        // A claim by this same runner does not stop the move.
        if (!job || job->state != JobState::planned ||
            held_by_other(*job, runner, db_->now_seconds()))
            return std::nullopt;
        const long long late = minutes_between(job->at, now);
        // Being late by exactly the grace still runs the job in its time; `late` is also at least
        // 1 here, so the relist time is strictly past.
        if (late <= grace_minutes) return std::nullopt;
        const DateTime missed = job->at;
        // The missed time, the minutes late and the new time go into the returned job as well as
        // the row.
        job->at = next_weekly_time(job->at, now);
        job->missed_at = missed;
        job->missed_by_minutes = late;
        const std::string at = format_date_time(job->at), missed_text = format_date_time(missed);
        const std::string updated = now_text();
        db_->sql() << "UPDATE relist_jobs SET relist_at = :at, missed_at = :missed, "
                      "missed_by = :late, claim = '', lease_until = 0, updated_at = :now "
                      "WHERE id = :id",
            soci::use(at), soci::use(missed_text), soci::use(late), soci::use(updated),
            soci::use(id);
        // The first 16 characters of the formatted times are used in the note.
        const std::string note = "missed " + format_date_time(missed).substr(0, 16) + " by " +
                                 duration_words(late) + "; moved to " +
                                 format_date_time(job->at).substr(0, 16);
        step_line(id, "planned", note);
        transaction.commit();
        return job;
    } catch (const std::exception& e) {
        fail("cannot move the job", e);
        return std::nullopt;
    }
}

// Succeeds when the job is unfinished and either free, already this runner's, or held by a claim
// that has lapsed or whose process is gone; the last case is reported as taken_over and logged.
// Re-claiming by the holder only extends the lease.
ClaimResult JobStore::claim(JobId id, const std::string& runner, int lease_seconds) {
    if (db_ == nullptr) return ClaimResult::failed;
    // Changed once the transaction has begun, so a failure to start it is reported as a lock
    // failure.
    const char* doing = "cannot lock the jobs";
    try {
        Transaction transaction(*db_, Transaction::Kind::write);
        doing = "cannot claim the job";
        // A job another runner is writing right now is that runner's: not waited for.
        const std::optional<RelistJob> job = read_job(id, Lock::row_or_skip);
        // Locked by another transaction means held; absent altogether is reported as finished, so
        // the caller stops on it either way.
        if (!job) return read_job(id, Lock::none) ? ClaimResult::held : ClaimResult::finished;
        if (job_finished(job->state)) return ClaimResult::finished;
        const std::int64_t now = db_->now_seconds();
        if (held_by_other(*job, runner, now)) return ClaimResult::held;
        // A lapsed or dead claim of another runner is what gets taken over here.
        const bool taken_over = !job->claim.empty() && job->claim != runner;
        // Leases count in the database's seconds, the same clock held_by_other compares against.
        const std::int64_t until = now + lease_seconds;
        db_->sql() << "UPDATE relist_jobs SET claim = :runner, lease_until = :until WHERE id = :id",
            soci::use(runner), soci::use(until), soci::use(id);
        if (taken_over)
            step_line(id, job_state_name(job->state), "claim of " + job->claim + " taken over");
        transaction.commit();
        return taken_over ? ClaimResult::taken_over : ClaimResult::claimed;
    } catch (const std::exception& e) {
        fail(doing, e);
        return ClaimResult::failed;
    }
}

// Writes the caller's job state, counters, time and reason, and renews the lease, only while this
// runner still holds the claim and the job is not cancelled; the caller must have claimed the job
// first.
bool JobStore::record(const RelistJob& job, const std::string& runner, int lease_seconds,
                      const std::string& note) {
    if (db_ == nullptr) return false;
    try {
        Transaction transaction(*db_, Transaction::Kind::write);
        const std::string state = job_state_name(job.state);
        const std::string at = format_date_time(job.at);
        const std::int64_t until = db_->now_seconds() + lease_seconds;
        const std::string updated = now_text();
        // NULLIF stores an empty reason_code as NULL, which JobRow reads back as empty.
        soci::statement update =
            (db_->sql().prepare << "UPDATE relist_jobs SET state = :state, attempts = :attempts, "
                                   "last_error = :error, num = :num, relist_at = :at, "
                                   "lease_until = :until, updated_at = :updated, "
                                   "reason_code = NULLIF(:reason, '') WHERE id = :id "
                                   "AND claim = :runner AND state != 'cancelled'",
             soci::use(state), soci::use(job.attempts), soci::use(job.last_error),
             soci::use(job.num), soci::use(at), soci::use(until), soci::use(updated),
             soci::use(job.reason_code), soci::use(job.id), soci::use(runner));
        update.execute(true);
        // Zero rows means the claim changed hands or the job was cancelled; nothing is committed
        // then.
        if (update.get_affected_rows() != 1) {
            error_ = "the job's claim was taken by another runner";
            return false;
        }
        // The step takes the note only after the update has proved the claim.
        step_line(job.id, state, note);
        // Written through to the disk before the program acts on it.
        transaction.commit();
        return true;
    } catch (const std::exception& e) {
        return fail("cannot write the job", e);
    }
}

// Must follow a successful claim: the job is moved to delisting or listing and the call is written
// down before it is sent, so a crash after sending still leaves a record with no answer. On
// success call_id and `job` are updated; on any other result the caller's job is left untouched.
CallPermit JobStore::begin_call(RelistJob& job, const std::string& runner, int lease_seconds,
                                WriteCall call, CallId& call_id) {
    if (db_ == nullptr) return CallPermit::failed;
    try {
        Transaction transaction(*db_, Transaction::Kind::write);
        const std::optional<RelistJob> stored = read_job(job.id, Lock::row);
        // A finished job or a claim held by someone else, including a missing job, forbids the
        // call.
        if (!stored || stored->claim != runner || job_finished(stored->state)) {
            error_ = "the job is no longer this run's: another runner took it over";
            return CallPermit::claim_lost;
        }
        const std::int64_t now = db_->now_seconds();
        RelistJob next = job;
        next.state = call == WriteCall::take_off ? JobState::delisting : JobState::listing;
        // Only put-on-sale calls count as attempts; num is taken as the caller set it.
        if (call == WriteCall::put_on) ++next.attempts;
        const std::string state = job_state_name(next.state);
        const std::int64_t until = now + lease_seconds;
        const std::string updated = now_text(), call_text = call_name(call);
        db_->sql() << "UPDATE relist_jobs SET state = :state, attempts = :attempts, num = :num, "
                      "lease_until = :until, updated_at = :updated WHERE id = :id",
            soci::use(state), soci::use(next.attempts), soci::use(next.num), soci::use(until),
            soci::use(updated), soci::use(job.id);
        // The call row's sent_at and the lease share the database clock's `now`.
        CallId id = 0;
        db_->sql() << "INSERT INTO relist_calls (job_id, call, num, runner, sent_at) "
                      "VALUES (:job, :call, :num, :runner, :sent) RETURNING id",
            soci::use(job.id), soci::use(call_text), soci::use(next.num), soci::use(runner),
            soci::use(now), soci::into(id);
        const std::string note =
            std::string(call == WriteCall::take_off ? "take-off" : "put-on-sale") + " sent (num " +
            std::to_string(next.num) + ")";
        step_line(job.id, state, note);
        transaction.commit();
        // Handed back only after the commit, so the caller never holds the id of a call that was
        // rolled back.
        call_id = id;
        job = next;
        return CallPermit::granted;
    } catch (const std::exception& e) {
        fail("cannot put the call on record", e);
        return CallPermit::failed;
    }
}

// Marks the answer of a call recorded by begin_call, without checking the claim. An applied
// take-off also moves the job from delisting to delisted; every other answer leaves the state for
// the caller to record.
bool JobStore::end_call(CallId call_id, CallOutcome outcome, const std::string& note) {
    if (db_ == nullptr) return false;
    const char* doing = "cannot record the call's answer";
    try {
        Transaction transaction(*db_, Transaction::Kind::write);
        doing = "cannot find the call";
        // A missing call row leaves got_data false and is reported rather than thrown.
        JobId job_id = 0;
        std::string call;
        db_->sql() << "SELECT job_id, call FROM relist_calls WHERE id = :id", soci::use(call_id),
            soci::into(job_id), soci::into(call);
        if (!db_->sql().got_data()) {
            error_ = "cannot find the call " + std::to_string(call_id);
            return false;
        }
        doing = "cannot record the answer";
        const bool take_off = call == call_name(WriteCall::take_off);
        const std::string outcome_text = call_outcome_name(outcome), updated = now_text();
        const auto answered_at = db_->now_seconds();
        db_->sql() << "UPDATE relist_calls SET outcome = :outcome, answered_at = :at "
                      "WHERE id = :id",
            soci::use(outcome_text), soci::use(answered_at), soci::use(call_id);
        // The state guard keeps a late answer from pulling a job back that has already moved on.
        if (take_off && outcome == CallOutcome::applied) {
            db_->sql() << "UPDATE relist_jobs SET state = 'delisted', updated_at = :at "
                          "WHERE id = :id AND state = 'delisting'",
                soci::use(updated), soci::use(job_id);
        }
        const std::string what = std::string(take_off ? "take-off " : "put-on-sale ") +
                                 call_outcome_name(outcome) + (note.empty() ? "" : ": " + note);
        // Read after the update so the step shows the state the answer left; a job gone from the
        // table gives an empty state.
        const std::optional<RelistJob> job = read_job(job_id, Lock::none);
        step_line(job_id, job ? job_state_name(job->state) : "", what);
        transaction.commit();
        return true;
    } catch (const std::exception& e) {
        return fail(doing, e);
    }
}

// The newest call of that kind for the job, by id; used to learn whether an earlier call was
// answered.
std::optional<CallRecord> JobStore::last_call(JobId id, WriteCall call) {
    if (db_ == nullptr) return std::nullopt;
    try {
        CallRecord record;
        std::string outcome;
        const std::string call_text = call_name(call);
        db_->sql() << "SELECT id, num, runner, sent_at, outcome FROM relist_calls "
                      "WHERE job_id = :job AND call = :call ORDER BY id DESC LIMIT 1",
            soci::use(id), soci::use(call_text), soci::into(record.id), soci::into(record.num),
            soci::into(record.runner), soci::into(record.sent_at), soci::into(outcome);
        if (!db_->sql().got_data()) return std::nullopt;
        record.job_id = id;
        record.call = call;
        // An outcome text not among the four names leaves record.outcome as CallRecord starts it.
        for (int i = 0; i < 4; ++i)
            if (outcome == kOutcomeNames[i]) record.outcome = static_cast<CallOutcome>(i);
        return record;
    } catch (const std::exception& e) {
        fail("cannot read the job's calls", e);
        return std::nullopt;
    }
}

// Frees the job at once instead of waiting for the lease; no transaction is needed for the single
// update.
void JobStore::release(JobId id, const std::string& runner) {
    if (db_ == nullptr) return;
    try {
        // Only this runner's own claim is cleared, so a runner that lost the job cannot free
        // another's claim.
        db_->sql() << "UPDATE relist_jobs SET claim = '', lease_until = 0 WHERE id = :id AND "
                      "claim = :runner",
            soci::use(id), soci::use(runner);
    } catch (const std::exception& e) {
        // The lease runs out on its own.
        fail("cannot release the job", e);
    }
}

// Each line is "at state", followed by " note" when the note is not empty, in the order the store
// gives as written_order; any failure returns the lines read so far and leaves its message in
// error_.
std::vector<std::string> JobStore::steps(JobId id) {
    std::vector<std::string> lines;
    if (db_ == nullptr) return lines;
    try {
        std::string at, state, note;
        soci::statement query =
            (db_->sql().prepare << std::string("SELECT at, state, note FROM relist_steps "
                                               "WHERE job_id = :job ORDER BY ") +
                                       db_->written_order(),
             soci::use(id), soci::into(at), soci::into(state), soci::into(note));
        query.execute();
        while (query.fetch()) {
            // Appended piece by piece: GCC 12 at -O2 takes " " + text for an overlapping copy.
            std::string line = at;
            line.append(" ").append(state);
            if (!note.empty()) line.append(" ").append(note);
            lines.push_back(line);
        }
    } catch (const std::exception& e) {
        fail("cannot read the job's steps", e);
    }
    return lines;
}

}  // namespace delist
