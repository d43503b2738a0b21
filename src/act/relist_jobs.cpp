#include "act/relist_jobs.hpp"

#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>

#include "store/sqlite_statement.hpp"
#include "store/table.hpp"
#include "text/encoding.hpp"

namespace delist {

namespace {

constexpr const char* kStateNames[] = {"planned", "delisting", "delisted", "listing",
                                       "done",    "failed",    "cancelled"};
constexpr const char* kOutcomeNames[] = {"sent", "applied", "refused", "unknown"};
constexpr int kMaxGraceMinutes = 1440;

std::string host_name() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "localhost";
    return name;
}

const char* call_name(WriteCall call) {
    return call == WriteCall::take_off ? "take_off" : "put_on";
}

const char* kJobColumns =
    "SELECT id, item_id, title, relist_at, state, attempts, last_error, num, claim, lease_until, "
    "missed_at, missed_by, reason_code FROM relist_jobs";

RelistJob job_of(Statement& query) {
    RelistJob job;
    job.id = query.integer(0);
    job.item_id = query.string(1);
    job.title = text_of_utf8(query.string(2));
    job.at = parse_minute_time(query.string(3)).value_or(DateTime{});
    job.state = job_state_of(query.string(4)).value_or(JobState::failed);
    job.attempts = static_cast<int>(query.integer(5));
    job.last_error = query.string(6);
    job.num = static_cast<int>(query.integer(7));
    job.claim = query.string(8);
    job.lease_until = query.integer(9);
    job.missed_at = parse_minute_time(query.string(10));
    job.missed_by_minutes = query.integer(11);
    job.reason_code = query.string(12);
    return job;
}

std::string now_text() {
    return format_date_time(marketplace_now());
}

bool is_active(JobState state) {
    return state == JobState::planned || job_in_flight(state);
}

// True when another runner holds the job and may still act on it.
bool held_by_other(const RelistJob& job, const std::string& runner, std::int64_t now) {
    return !job.claim.empty() && job.claim != runner && job.lease_until >= now &&
           runner_may_act(job.claim);
}

std::string store_words(sqlite3* db) {
    const int code = sqlite3_extended_errcode(db);
    std::string words = sqlite3_errmsg(db);
    if ((code & 0xFF) == SQLITE_READONLY) words += " (the data folder is read-only)";
    if ((code & 0xFF) == SQLITE_FULL) words += " (the disk is full)";
    if ((code & 0xFF) == SQLITE_BUSY) words += " (another program holds the jobs locked)";
    return words;
}

}  // namespace

const char* job_state_name(JobState state) {
    return kStateNames[static_cast<int>(state)];
}

std::optional<JobState> job_state_of(const std::string& name) {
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

int job_grace_minutes(std::string* problem) {
    const char* value = std::getenv("DELIST_JOB_GRACE_MINUTES");
    if (value == nullptr || *value == '\0') return kDefaultGraceMinutes;
    const std::string text = value;
    int minutes = -1;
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
    return seconds >= 0 ? seconds / 60 : -((-seconds) / 60);
}

DateTime next_weekly_time(const DateTime& at, const DateTime& now) {
    if (at >= now) return at;
    const long long late = minutes_between(at, now);
    const long long weeks = (late + 7 * 1440 - 1) / (7 * 1440);
    DateTime next = add_to_time(at, kDayUnit, static_cast<int>(weeks * 7));
    if (next < now) next = add_to_time(next, kDayUnit, 7);
    return next;
}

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

std::string new_runner_name() {
    static std::atomic<int> serial{0};
    return host_name() + ":" + std::to_string(getpid()) + ":" + std::to_string(++serial);
}

bool runner_may_act(const std::string& runner) {
    const std::size_t first = runner.find(':');
    const std::size_t second = runner.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) return true;
    if (runner.substr(0, first) != host_name()) return true;
    const long pid = std::atol(runner.substr(first + 1, second - first - 1).c_str());
    if (pid <= 0) return true;
    return !(kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
}

JobStore::JobStore(const std::filesystem::path& path, Access access) {
    if (access == Access::read_only) {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) {
            empty_ = true;
            return;
        }
        db_ = open_beside_reads(path, error_, true);
        return;
    }
    db_ = open_beside_reads(path, error_);
    if (db_ == nullptr) return;
    sqlite3_exec(db_, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
}

JobStore::~JobStore() {
    sqlite3_close(db_);
}

void JobStore::set_busy_timeout(int milliseconds) {
    if (db_ != nullptr) sqlite3_busy_timeout(db_, milliseconds);
}

bool JobStore::fail(const std::string& what) {
    error_ = what + ": " + (db_ != nullptr ? store_words(db_) : std::string("no database"));
    return false;
}

bool JobStore::step_line(JobId id, const std::string& state, const std::string& note) {
    Statement step(db_, "INSERT INTO relist_steps (job_id, at, state, note) VALUES (?, ?, ?, ?)");
    step.bind(1, id);
    step.bind(2, now_text());
    step.bind(3, state);
    step.bind(4, note);
    return step.ready() && step.step() == SQLITE_DONE;
}

AddResult JobStore::add(const std::vector<NewJob>& jobs, bool replace) {
    AddResult result;
    if (db_ == nullptr) {
        result.error = error_.empty() ? "the jobs cannot be written" : error_;
        return result;
    }
    Transaction transaction(db_, Transaction::Kind::write);
    if (!transaction.begun()) {
        fail("cannot add the job");
        result.error = error_;
        return result;
    }
    const std::int64_t now = std::time(nullptr);
    std::vector<RelistJob> replaced;
    for (const NewJob& job : jobs) {
        Statement query(db_, (std::string(kJobColumns) + " WHERE item_id = ? ORDER BY id").c_str());
        query.bind(1, job.item_id);
        while (query.ready() && query.step() == SQLITE_ROW) {
            RelistJob existing = job_of(query);
            if (!is_active(existing.state)) continue;
            const bool running =
                existing.state != JobState::planned || held_by_other(existing, std::string(), now);
            result.running = result.running || running;
            if (replace && !running)
                replaced.push_back(existing);
            else
                result.in_the_way.push_back(existing);
        }
    }
    if (!result.in_the_way.empty()) return result;
    const std::string at_now = now_text();
    for (const RelistJob& old : replaced) {
        Statement update(db_,
                         "UPDATE relist_jobs SET state = 'cancelled', claim = '', lease_until = 0, "
                         "updated_at = ? WHERE id = ?");
        update.bind(1, at_now);
        update.bind(2, old.id);
        if (!update.ready() || update.step() != SQLITE_DONE ||
            !step_line(old.id, "cancelled", "replaced by a new job of the item")) {
            fail("cannot replace job " + std::to_string(old.id));
            result.error = error_;
            return result;
        }
    }
    for (const NewJob& job : jobs) {
        Statement insert(db_,
                         "INSERT INTO relist_jobs (item_id, title, relist_at, created_at, "
                         "updated_at) VALUES (?, ?, ?, ?, ?)");
        insert.bind(1, job.item_id);
        insert.bind(2, utf8_of(job.title));
        insert.bind(3, format_date_time(job.at));
        insert.bind(4, at_now);
        insert.bind(5, at_now);
        if (!insert.ready() || insert.step() != SQLITE_DONE) {
            fail("cannot add the job");
            result.error = error_;
            result.ids.clear();
            return result;
        }
        const JobId id = sqlite3_last_insert_rowid(db_);
        if (!step_line(id, "planned", "")) {
            fail("cannot add the job");
            result.error = error_;
            result.ids.clear();
            return result;
        }
        result.ids.push_back(id);
    }
    if (!transaction.commit()) {
        fail("cannot add the job");
        result.error = error_;
        result.ids.clear();
    }
    return result;
}

std::optional<JobId> JobStore::add(const std::string& item_id, const Text& title,
                                   const DateTime& at) {
    const AddResult result = add({{item_id, title, at}});
    if (!result.added()) {
        if (result.error.empty())
            error_ = "item " + item_id + " has job " + std::to_string(result.in_the_way[0].id) +
                     " already";
        return std::nullopt;
    }
    return result.ids.front();
}

std::optional<std::vector<RelistJob>> JobStore::list() {
    if (empty_) return std::vector<RelistJob>{};
    if (!ok()) return std::nullopt;
    Statement query(db_, (std::string(kJobColumns) + " ORDER BY relist_at, id").c_str());
    if (!query.ready()) {
        fail("cannot list the jobs");
        return std::nullopt;
    }
    std::vector<RelistJob> jobs;
    int rc = 0;
    while ((rc = query.step()) == SQLITE_ROW) jobs.push_back(job_of(query));
    if (rc != SQLITE_DONE) {
        fail("cannot list the jobs");
        return std::nullopt;
    }
    return jobs;
}

std::optional<RelistJob> JobStore::get(JobId id) {
    if (db_ == nullptr) return std::nullopt;
    Statement query(db_, (std::string(kJobColumns) + " WHERE id = ?").c_str());
    if (!query.ready()) {
        fail("cannot read the job");
        return std::nullopt;
    }
    query.bind(1, id);
    if (query.step() != SQLITE_ROW) return std::nullopt;
    return job_of(query);
}

CancelResult JobStore::cancel(JobId id, std::string& why_not) {
    if (db_ == nullptr) {
        why_not = error_.empty() ? "the jobs cannot be written" : error_;
        return CancelResult::failed;
    }
    Transaction transaction(db_, Transaction::Kind::write);
    if (!transaction.begun()) {
        fail("cannot cancel the job");
        why_not = error_;
        return CancelResult::failed;
    }
    const std::optional<RelistJob> job = get(id);
    if (!job) {
        why_not = "there is no job " + std::to_string(id);
        return CancelResult::unknown;
    }
    if (job_in_flight(job->state) ||
        (job->state == JobState::planned && held_by_other(*job, {}, std::time(nullptr)))) {
        why_not = "job " + std::to_string(id) + " is running (" + job_state_name(job->state) +
                  "); it is carried to its end";
        return CancelResult::running;
    }
    if (job->state != JobState::planned) {
        why_not = "job " + std::to_string(id) + " is " + job_state_name(job->state) +
                  "; only a planned job can be cancelled";
        return CancelResult::not_planned;
    }
    Statement update(db_,
                     "UPDATE relist_jobs SET state = 'cancelled', claim = '', lease_until = 0, "
                     "updated_at = ? WHERE id = ? AND state = 'planned'");
    update.bind(1, now_text());
    update.bind(2, id);
    if (!update.ready() || update.step() != SQLITE_DONE || !step_line(id, "cancelled", "") ||
        !transaction.commit()) {
        fail("cannot cancel the job");
        why_not = error_;
        return CancelResult::failed;
    }
    return CancelResult::cancelled;
}

std::optional<RelistJob> JobStore::move_missed(JobId id, const DateTime& now, int grace_minutes,
                                               const std::string& runner) {
    if (db_ == nullptr) return std::nullopt;
    Transaction transaction(db_, Transaction::Kind::write);
    if (!transaction.begun()) {
        fail("cannot move the job");
        return std::nullopt;
    }
    std::optional<RelistJob> job = get(id);
    if (!job || job->state != JobState::planned || held_by_other(*job, runner, std::time(nullptr)))
        return std::nullopt;
    const long long late = minutes_between(job->at, now);
    if (late <= grace_minutes) return std::nullopt;
    const DateTime missed = job->at;
    job->at = next_weekly_time(job->at, now);
    job->missed_at = missed;
    job->missed_by_minutes = late;
    Statement update(db_,
                     "UPDATE relist_jobs SET relist_at = ?, missed_at = ?, missed_by = ?, "
                     "claim = '', lease_until = 0, updated_at = ? WHERE id = ?");
    update.bind(1, format_date_time(job->at));
    update.bind(2, format_date_time(missed));
    update.bind(3, static_cast<std::int64_t>(late));
    update.bind(4, now_text());
    update.bind(5, id);
    const std::string note = "missed " + format_date_time(missed).substr(0, 16) + " by " +
                             duration_words(late) + "; moved to " +
                             format_date_time(job->at).substr(0, 16);
    if (!update.ready() || update.step() != SQLITE_DONE || !step_line(id, "planned", note) ||
        !transaction.commit()) {
        fail("cannot move the job");
        return std::nullopt;
    }
    return job;
}

ClaimResult JobStore::claim(JobId id, const std::string& runner, int lease_seconds) {
    if (db_ == nullptr) return ClaimResult::failed;
    Transaction transaction(db_, Transaction::Kind::write);
    if (!transaction.begun()) {
        fail("cannot lock the jobs");
        return ClaimResult::failed;
    }
    const std::optional<RelistJob> job = get(id);
    if (!job || job_finished(job->state)) return ClaimResult::finished;
    const std::int64_t now = std::time(nullptr);
    if (held_by_other(*job, runner, now)) return ClaimResult::held;
    const bool taken_over = !job->claim.empty() && job->claim != runner;
    Statement update(db_, "UPDATE relist_jobs SET claim = ?, lease_until = ? WHERE id = ?");
    update.bind(1, runner);
    update.bind(2, now + lease_seconds);
    update.bind(3, id);
    if (!update.ready() || update.step() != SQLITE_DONE ||
        (taken_over &&
         !step_line(id, job_state_name(job->state), "claim of " + job->claim + " taken over")) ||
        !transaction.commit()) {
        fail("cannot claim the job");
        return ClaimResult::failed;
    }
    return taken_over ? ClaimResult::taken_over : ClaimResult::claimed;
}

bool JobStore::record(const RelistJob& job, const std::string& runner, int lease_seconds,
                      const std::string& note) {
    if (db_ == nullptr) return false;
    Transaction transaction(db_, Transaction::Kind::write);
    if (!transaction.begun()) return fail("cannot write the job");
    Statement update(db_,
                     "UPDATE relist_jobs SET state = ?, attempts = ?, last_error = ?, num = ?, "
                     "relist_at = ?, lease_until = ?, updated_at = ?, reason_code = NULLIF(?, '') "
                     "WHERE id = ? AND claim = ? AND state != 'cancelled'");
    update.bind(1, std::string(job_state_name(job.state)));
    update.bind(2, static_cast<std::int64_t>(job.attempts));
    update.bind(3, job.last_error);
    update.bind(4, static_cast<std::int64_t>(job.num));
    update.bind(5, format_date_time(job.at));
    update.bind(6, static_cast<std::int64_t>(std::time(nullptr)) + lease_seconds);
    update.bind(7, now_text());
    update.bind(8, job.reason_code);
    update.bind(9, job.id);
    update.bind(10, runner);
    if (!update.ready() || update.step() != SQLITE_DONE) return fail("cannot write the job");
    if (sqlite3_changes(db_) != 1) {
        error_ = "the job's claim was taken by another runner";
        return false;
    }
    if (!step_line(job.id, job_state_name(job.state), note)) return fail("cannot write the job");
    // Written through to the disk before the program acts on it.
    return transaction.commit() || fail("cannot write the job");
}

CallPermit JobStore::begin_call(RelistJob& job, const std::string& runner, int lease_seconds,
                                WriteCall call, CallId& call_id) {
    if (db_ == nullptr) return CallPermit::failed;
    Transaction transaction(db_, Transaction::Kind::write);
    if (!transaction.begun()) {
        fail("cannot put the call on record");
        return CallPermit::failed;
    }
    const std::optional<RelistJob> stored = get(job.id);
    if (!stored || stored->claim != runner || job_finished(stored->state)) {
        error_ = "the job is no longer this run's: another runner took it over";
        return CallPermit::claim_lost;
    }
    const std::int64_t now = std::time(nullptr);
    RelistJob next = job;
    next.state = call == WriteCall::take_off ? JobState::delisting : JobState::listing;
    if (call == WriteCall::put_on) ++next.attempts;
    Statement update(db_,
                     "UPDATE relist_jobs SET state = ?, attempts = ?, num = ?, lease_until = ?, "
                     "updated_at = ? WHERE id = ?");
    update.bind(1, std::string(job_state_name(next.state)));
    update.bind(2, static_cast<std::int64_t>(next.attempts));
    update.bind(3, static_cast<std::int64_t>(next.num));
    update.bind(4, now + lease_seconds);
    update.bind(5, now_text());
    update.bind(6, job.id);
    Statement insert(db_,
                     "INSERT INTO relist_calls (job_id, call, num, runner, sent_at) "
                     "VALUES (?, ?, ?, ?, ?)");
    insert.bind(1, job.id);
    insert.bind(2, std::string(call_name(call)));
    insert.bind(3, static_cast<std::int64_t>(next.num));
    insert.bind(4, runner);
    insert.bind(5, now);
    const std::string note = std::string(call == WriteCall::take_off ? "take-off" : "put-on-sale") +
                             " sent (num " + std::to_string(next.num) + ")";
    if (!update.ready() || update.step() != SQLITE_DONE || !insert.ready() ||
        insert.step() != SQLITE_DONE) {
        fail("cannot put the call on record");
        return CallPermit::failed;
    }
    call_id = sqlite3_last_insert_rowid(db_);
    if (!step_line(job.id, job_state_name(next.state), note) || !transaction.commit()) {
        fail("cannot put the call on record");
        return CallPermit::failed;
    }
    job = next;
    return CallPermit::granted;
}

bool JobStore::end_call(CallId call_id, CallOutcome outcome, const std::string& note) {
    if (db_ == nullptr) return false;
    Transaction transaction(db_, Transaction::Kind::write);
    if (!transaction.begun()) return fail("cannot record the call's answer");
    Statement query(db_, "SELECT job_id, call FROM relist_calls WHERE id = ?");
    query.bind(1, call_id);
    if (!query.ready() || query.step() != SQLITE_ROW) return fail("cannot find the call");
    const JobId job_id = query.integer(0);
    const bool take_off = query.string(1) == call_name(WriteCall::take_off);
    Statement update(db_, "UPDATE relist_calls SET outcome = ?, answered_at = ? WHERE id = ?");
    update.bind(1, std::string(call_outcome_name(outcome)));
    update.bind(2, static_cast<std::int64_t>(std::time(nullptr)));
    update.bind(3, call_id);
    if (!update.ready() || update.step() != SQLITE_DONE) return fail("cannot record the answer");
    if (take_off && outcome == CallOutcome::applied) {
        Statement off(db_,
                      "UPDATE relist_jobs SET state = 'delisted', updated_at = ? WHERE id = ? AND "
                      "state = 'delisting'");
        off.bind(1, now_text());
        off.bind(2, job_id);
        if (!off.ready() || off.step() != SQLITE_DONE) return fail("cannot record the answer");
    }
    const std::string what = std::string(take_off ? "take-off " : "put-on-sale ") +
                             call_outcome_name(outcome) + (note.empty() ? "" : ": " + note);
    const std::optional<RelistJob> job = get(job_id);
    if (!step_line(job_id, job ? job_state_name(job->state) : "", what))
        return fail("cannot record the answer");
    return transaction.commit() || fail("cannot record the answer");
}

std::optional<CallRecord> JobStore::last_call(JobId id, WriteCall call) {
    if (db_ == nullptr) return std::nullopt;
    Statement query(db_,
                    "SELECT id, num, runner, sent_at, outcome FROM relist_calls WHERE job_id = ? "
                    "AND call = ? ORDER BY id DESC LIMIT 1");
    query.bind(1, id);
    query.bind(2, std::string(call_name(call)));
    if (!query.ready() || query.step() != SQLITE_ROW) return std::nullopt;
    CallRecord record;
    record.id = query.integer(0);
    record.job_id = id;
    record.call = call;
    record.num = static_cast<int>(query.integer(1));
    record.runner = query.string(2);
    record.sent_at = query.integer(3);
    const std::string outcome = query.string(4);
    for (int i = 0; i < 4; ++i)
        if (outcome == kOutcomeNames[i]) record.outcome = static_cast<CallOutcome>(i);
    return record;
}

void JobStore::release(JobId id, const std::string& runner) {
    if (db_ == nullptr) return;
    Statement update(db_,
                     "UPDATE relist_jobs SET claim = '', lease_until = 0 WHERE id = ? AND "
                     "claim = ?");
    update.bind(1, id);
    update.bind(2, runner);
    if (update.ready()) update.step();
}

std::vector<std::string> JobStore::steps(JobId id) {
    std::vector<std::string> lines;
    if (db_ == nullptr) return lines;
    Statement query(db_,
                    "SELECT at, state, note FROM relist_steps WHERE job_id = ? ORDER BY rowid");
    query.bind(1, id);
    while (query.ready() && query.step() == SQLITE_ROW) {
        // Appended piece by piece: GCC 12 at -O2 takes " " + text for an overlapping copy.
        std::string line = query.string(0);
        line.append(" ").append(query.string(1));
        const std::string note = query.string(2);
        if (!note.empty()) line.append(" ").append(note);
        lines.push_back(line);
    }
    return lines;
}

}  // namespace delist
