#pragma once
// Relisting jobs: "take item N off sale and put it back on sale at T (Beijing time)", kept in the
// database of the saved reads. Every change of state is written, with a line in the job's steps,
// before the program goes on, so a run that dies at any point leaves what it had done. A runner
// claims a job in a write transaction with a lease naming its process.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "store/saved_reads.hpp"
#include "text/time.hpp"

struct sqlite3;

namespace delist {

using JobId = std::int64_t;

enum class JobState { planned, delisting, delisted, listing, done, failed, cancelled };

const char* job_state_name(JobState state);
std::optional<JobState> job_state_of(const std::string& name);
// The item may be off sale because of the job: it must be put back first of all.
bool job_in_flight(JobState state);
bool job_finished(JobState state);

struct RelistJob {
    JobId id = 0;
    std::string item_id;
    Text title;
    DateTime at;  // Beijing time
    JobState state = JobState::planned;
    int attempts = 0;  // put-on-sale tries
    std::string last_error;
    int num = 0;                   // the quantity read just before taking it off sale
    std::string claim;             // "<host>:<pid>:<runner>" of the runner that holds it, or empty
    std::int64_t lease_until = 0;  // Unix seconds
};

// "<host>:<pid>:<n>", unique to one runner object of this process.
std::string new_runner_name();

class JobStore {
  public:
    explicit JobStore(const std::filesystem::path& path = default_reads_path());
    ~JobStore();
    JobStore(const JobStore&) = delete;
    JobStore& operator=(const JobStore&) = delete;

    bool ok() const { return db_ != nullptr; }
    const std::string& error() const { return error_; }

    std::optional<JobId> add(const std::string& item_id, const Text& title, const DateTime& at);
    // By time, then id.
    std::optional<std::vector<RelistJob>> list();
    std::optional<RelistJob> get(JobId id);
    // Only a planned job can be cancelled: one under way is carried to its end.
    bool cancel(JobId id, std::string& why_not);

    // Claims the job for the runner when no live runner holds it. The holder's process is gone
    // (on this machine) or its lease has run out: the claim is taken over, and taken_over says
    // so. False when it is held, finished or unknown.
    bool claim(JobId id, const std::string& runner, int lease_seconds, bool& taken_over);
    // Writes the job's new state (and a step line) while the runner holds it, renewing the lease.
    bool record(const RelistJob& job, const std::string& runner, int lease_seconds,
                const std::string& note);
    void release(JobId id, const std::string& runner);
    // The steps of a job: "<time> <state> <note>".
    std::vector<std::string> steps(JobId id);

  private:
    bool fail(const std::string& what);

    sqlite3* db_ = nullptr;
    std::string error_;
};

}  // namespace delist
