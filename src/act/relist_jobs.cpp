#include "act/relist_jobs.hpp"

#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "store/sqlite_statement.hpp"
#include "store/table.hpp"
#include "text/encoding.hpp"

namespace delist {

namespace {

constexpr const char* kStateNames[] = {"planned", "delisting", "delisted", "listing",
                                       "done",    "failed",    "cancelled"};

std::string host_name() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "localhost";
    return name;
}

// True when the claim names a process of this machine that no longer runs.
bool claim_process_gone(const std::string& claim) {
    const std::size_t first = claim.find(':');
    const std::size_t second = claim.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) return false;
    if (claim.substr(0, first) != host_name()) return false;
    const long pid = std::atol(claim.substr(first + 1, second - first - 1).c_str());
    if (pid <= 0) return false;
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

const char* kJobColumns =
    "SELECT id, item_id, title, relist_at, state, attempts, last_error, num, claim, lease_until "
    "FROM relist_jobs";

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
    return job;
}

std::string now_text() {
    return format_date_time(marketplace_now());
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

bool job_in_flight(JobState state) {
    return state == JobState::delisting || state == JobState::delisted ||
           state == JobState::listing;
}

bool job_finished(JobState state) {
    return state == JobState::done || state == JobState::failed || state == JobState::cancelled;
}

std::string new_runner_name() {
    static std::atomic<int> serial{0};
    return host_name() + ":" + std::to_string(getpid()) + ":" + std::to_string(++serial);
}

JobStore::JobStore(const std::filesystem::path& path) {
    db_ = open_beside_reads(path, error_);
    if (db_ == nullptr) return;
    sqlite3_exec(db_, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
}

JobStore::~JobStore() {
    sqlite3_close(db_);
}

bool JobStore::fail(const std::string& what) {
    error_ = what + ": " + sqlite3_errmsg(db_);
    return false;
}

std::optional<JobId> JobStore::add(const std::string& item_id, const Text& title,
                                   const DateTime& at) {
    if (!ok()) return std::nullopt;
    Transaction transaction(db_, Transaction::Kind::write);
    Statement insert(db_,
                     "INSERT INTO relist_jobs (item_id, title, relist_at, created_at, updated_at) "
                     "VALUES (?, ?, ?, ?, ?)");
    if (!transaction.begun() || !insert.ready()) {
        fail("cannot add the job");
        return std::nullopt;
    }
    const std::string now = now_text();
    insert.bind(1, item_id);
    insert.bind(2, utf8_of(title));
    insert.bind(3, format_date_time(at));
    insert.bind(4, now);
    insert.bind(5, now);
    if (insert.step() != SQLITE_DONE) {
        fail("cannot add the job");
        return std::nullopt;
    }
    const JobId id = sqlite3_last_insert_rowid(db_);
    Statement step(db_, "INSERT INTO relist_steps (job_id, at, state, note) VALUES (?, ?, ?, '')");
    step.bind(1, id);
    step.bind(2, now);
    step.bind(3, std::string("planned"));
    if (!step.ready() || step.step() != SQLITE_DONE || !transaction.commit()) {
        fail("cannot add the job");
        return std::nullopt;
    }
    return id;
}

std::optional<std::vector<RelistJob>> JobStore::list() {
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
    if (!ok()) return std::nullopt;
    Statement query(db_, (std::string(kJobColumns) + " WHERE id = ?").c_str());
    if (!query.ready()) {
        fail("cannot read the job");
        return std::nullopt;
    }
    query.bind(1, id);
    if (query.step() != SQLITE_ROW) return std::nullopt;
    return job_of(query);
}

bool JobStore::cancel(JobId id, std::string& why_not) {
    if (!ok()) {
        why_not = error_;
        return false;
    }
    Transaction transaction(db_, Transaction::Kind::write);
    if (!transaction.begun()) {
        why_not = "cannot lock the jobs";
        return false;
    }
    const std::optional<RelistJob> job = get(id);
    if (!job) {
        why_not = "there is no job " + std::to_string(id);
        return false;
    }
    if (job->state != JobState::planned) {
        why_not = "job " + std::to_string(id) + " is " + job_state_name(job->state) +
                  "; only a planned job can be cancelled";
        return false;
    }
    Statement update(db_,
                     "UPDATE relist_jobs SET state = 'cancelled', updated_at = ? WHERE id = ?");
    Statement step(db_,
                   "INSERT INTO relist_steps (job_id, at, state, note) VALUES (?, ?, "
                   "'cancelled', '')");
    const std::string now = now_text();
    update.bind(1, now);
    update.bind(2, id);
    step.bind(1, id);
    step.bind(2, now);
    if (!update.ready() || !step.ready() || update.step() != SQLITE_DONE ||
        step.step() != SQLITE_DONE || !transaction.commit()) {
        why_not = "cannot cancel the job: " + std::string(sqlite3_errmsg(db_));
        return false;
    }
    return true;
}

bool JobStore::claim(JobId id, const std::string& runner, int lease_seconds, bool& taken_over) {
    taken_over = false;
    if (!ok()) return false;
    Transaction transaction(db_, Transaction::Kind::write);
    if (!transaction.begun()) return fail("cannot lock the jobs");
    const std::optional<RelistJob> job = get(id);
    if (!job || job_finished(job->state)) return false;
    const std::int64_t now = std::time(nullptr);
    if (!job->claim.empty() && job->claim != runner) {
        if (!claim_process_gone(job->claim) && job->lease_until >= now) return false;
        taken_over = true;
    }
    Statement update(db_, "UPDATE relist_jobs SET claim = ?, lease_until = ? WHERE id = ?");
    update.bind(1, runner);
    update.bind(2, now + lease_seconds);
    update.bind(3, id);
    if (!update.ready() || update.step() != SQLITE_DONE) return fail("cannot claim the job");
    if (taken_over) {
        Statement step(db_,
                       "INSERT INTO relist_steps (job_id, at, state, note) VALUES (?, ?, ?, ?)");
        step.bind(1, id);
        step.bind(2, now_text());
        step.bind(3, std::string(job_state_name(job->state)));
        step.bind(4, "claim of " + job->claim + " taken over");
        if (!step.ready() || step.step() != SQLITE_DONE) return fail("cannot claim the job");
    }
    return transaction.commit() || fail("cannot claim the job");
}

bool JobStore::record(const RelistJob& job, const std::string& runner, int lease_seconds,
                      const std::string& note) {
    if (!ok()) return false;
    Transaction transaction(db_, Transaction::Kind::write);
    if (!transaction.begun()) return fail("cannot lock the jobs");
    Statement update(db_,
                     "UPDATE relist_jobs SET state = ?, attempts = ?, last_error = ?, num = ?, "
                     "lease_until = ?, updated_at = ? WHERE id = ? AND claim = ?");
    const std::string now = now_text();
    update.bind(1, std::string(job_state_name(job.state)));
    update.bind(2, static_cast<std::int64_t>(job.attempts));
    update.bind(3, job.last_error);
    update.bind(4, static_cast<std::int64_t>(job.num));
    update.bind(5, static_cast<std::int64_t>(std::time(nullptr)) + lease_seconds);
    update.bind(6, now);
    update.bind(7, job.id);
    update.bind(8, runner);
    if (!update.ready() || update.step() != SQLITE_DONE) return fail("cannot write the job");
    if (sqlite3_changes(db_) != 1) {
        error_ = "the job's claim was taken by another runner";
        return false;
    }
    Statement step(db_, "INSERT INTO relist_steps (job_id, at, state, note) VALUES (?, ?, ?, ?)");
    step.bind(1, job.id);
    step.bind(2, now);
    step.bind(3, std::string(job_state_name(job.state)));
    step.bind(4, note);
    if (!step.ready() || step.step() != SQLITE_DONE) return fail("cannot write the job");
    // Written through to the disk before the program acts on it.
    return transaction.commit() || fail("cannot write the job");
}

void JobStore::release(JobId id, const std::string& runner) {
    if (!ok()) return;
    Statement update(db_,
                     "UPDATE relist_jobs SET claim = '', lease_until = 0 WHERE id = ? AND "
                     "claim = ?");
    update.bind(1, id);
    update.bind(2, runner);
    if (update.ready()) update.step();
}

std::vector<std::string> JobStore::steps(JobId id) {
    std::vector<std::string> lines;
    if (!ok()) return lines;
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
