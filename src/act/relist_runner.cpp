#include "act/relist_runner.hpp"

#include <algorithm>
#include <optional>
#include <thread>

#include "store/saved_reads.hpp"
#include "web/request_abort.hpp"

namespace delist {

namespace {

// The platform's clock and this machine's agree within what the gateway accepts of a timestamp:
// a listing time this much before a written step is surely older than it.
constexpr int kClockMarginMinutes = 10;

std::string at_text(const DateTime& t) {
    return format_date_time(t).substr(0, 16);
}

std::string job_words(const RelistJob& job) {
    return "job " + std::to_string(job.id) + " (item " + job.item_id + ", " + at_text(job.at) + ")";
}

class Run {
  public:
    Run(JobStore& store, ShopClient& shop, const RunnerOptions& options)
        : store_(store), shop_(shop), options_(options), runner_(new_runner_name()) {}

    void job(RelistJob job) {
        bool taken_over = false;
        if (!store_.claim(job.id, runner_, options_.lease_seconds, taken_over)) {
            ++report.held;
            return;
        }
        // The claim may have changed the job under us: work from what is written.
        if (std::optional<RelistJob> fresh = store_.get(job.id)) job = *fresh;
        if (job_finished(job.state)) {
            store_.release(job.id, runner_);
            return;
        }
        if (taken_over) say(job, "taken over from a runner that stopped");
        carry_out(job);
        store_.release(job.id, runner_);
    }

    RunReport report;

  private:
    void say(const RelistJob& job, const std::string& what) {
        report.lines.push_back(job_words(job) + ": " + what);
    }

    // Writes the step; false (and the job left alone) when it could not be written, for acting
    // on an unwritten step could leave an item off sale that no run knows of.
    bool step(RelistJob& job, JobState state, const std::string& note = {}) {
        job.state = state;
        if (!store_.record(job, runner_, options_.lease_seconds, note)) {
            say(job, "stopped: " + store_.error());
            ++report.not_run;
            return false;
        }
        if (options_.after_step) options_.after_step(job);
        return true;
    }

    void finish(RelistJob& job, JobState state, const std::string& note) {
        if (state == JobState::failed) job.last_error = note;
        if (!step(job, state, note)) return;
        if (state == JobState::done) ++report.done;
        if (state == JobState::failed) ++report.failed;
        say(job, std::string(job_state_name(state)) + (note.empty() ? "" : ": " + note));
    }

    // The gateway could not be asked: the job stays as written and the next run tries again.
    void not_now(RelistJob& job, const ShopFailure& failure) {
        ++report.not_run;
        job.last_error = failure.text();
        step(job, job.state, "not now: " + failure.text());
        say(job, "could not run now: " + failure.text());
    }

    void carry_out(RelistJob& job) {
        ShopFailure failure;
        const std::optional<ShopItem> item = shop_.item(job.item_id, failure);
        if (!item) {
            if (failure.no_answer) return not_now(job, failure);
            // The item may be off sale: such a job is never given up.
            if (job_in_flight(job.state)) return recover_unreadable(job, failure);
            if (failure.session_refused) ++report.refused;
            return finish(job, JobState::failed, failure.text());
        }
        if (job_in_flight(job.state)) return recover(job, *item);

        act_on(job, *item);
    }

    // A job due now, its item read back just before.
    void act_on(RelistJob& job, const ShopItem& item) {
        ShopFailure failure;
        if (!item.on_sale)
            return finish(job, JobState::failed,
                          "the item is off sale already (taken off by hand?); left alone");
        if (slot_distance(item.delist_time, job.at) <= kSlotToleranceMinutes)
            return finish(job, JobState::done,
                          "already delisting at " + at_text(item.delist_time) + "; nothing done");

        job.num = item.num;
        if (!step(job, JobState::delisting)) return;
        if (!shop_.take_off_sale(job.item_id, failure)) {
            // A refused session changes nothing on the platform.
            if (failure.session_refused) {
                ++report.refused;
                return finish(job, JobState::failed, "not taken off sale: " + failure.text());
            }
            // Did it go through all the same (the answer was lost)? Only the item can tell.
            ShopFailure again;
            const std::optional<ShopItem> now = shop_.item(job.item_id, again);
            if (!now || now->on_sale) {
                if (!now) return recover_unreadable(job, again);
                return finish(job, JobState::failed,
                              "not taken off sale: " + failure.text() + "; still on sale");
            }
        }
        if (!step(job, JobState::delisted)) return;
        put_back(job);
    }

    void recover_unreadable(RelistJob& job, const ShopFailure& failure) {
        job.last_error = failure.text();
        step(job, job.state, "cannot read the item: " + failure.text());
        report.off_sale_items.push_back(job.item_id);
        ++report.failed;
        say(job, "MAY BE OFF SALE, the item cannot be read: " + failure.text());
    }

    void recover(RelistJob& job, const ShopItem& item) {
        if (item.on_sale) {
            if (job.state == JobState::delisting) {
                // Listed well before the step was written: the call to take it off sale never
                // reached the platform (taking it off and on again would have listed it anew),
                // so acting now is the first time for this job.
                if (const auto written = delisting_written(job);
                    written && item.list_time < add_to_time(*written, 7, -kClockMarginMinutes)) {
                    say(job, "the stopped run never took the item off sale: carrying the job out");
                    return act_on(job, item);
                }
                // Perhaps taken off and put back by hand: it is never taken off twice.
                return finish(job, JobState::failed,
                              "stopped while taking the item off sale; it is on sale, left as "
                              "it is");
            }
            return finish(job, JobState::done,
                          "found on sale again, listed " + at_text(item.list_time));
        }
        say(job, "the item is off sale after a stopped run: putting it back on sale");
        if (job.num <= 0) job.num = item.num > 0 ? item.num : 1;
        if (job.state == JobState::delisting && !step(job, JobState::delisted)) return;
        put_back(job);
    }

    // When the last step into "delisting" was written, on the marketplace's clock.
    std::optional<DateTime> delisting_written(const RelistJob& job) {
        std::optional<DateTime> written;
        const std::string state = job_state_name(JobState::delisting);
        for (const std::string& line : store_.steps(job.id)) {
            // "<YYYY-MM-DD HH:MM:SS> <state>[ <note>]"; only the step itself has no note.
            if (line.size() == 20 + state.size() && line.compare(20, state.size(), state) == 0) {
                const DateTime t = parse_time(line.substr(0, 19));
                if (t != DateTime{}) written = t;
            }
        }
        return written;
    }

    void put_back(RelistJob& job) {
        ShopFailure failure;
        if (!step(job, JobState::listing)) return;
        for (const std::chrono::milliseconds wait : options_.listing_waits) {
            if (wait.count() > 0 && !options_.wait(wait)) {
                failure.code = "stopped";
                failure.message = "the run was stopped";
                break;
            }
            ++job.attempts;
            if (shop_.put_on_sale(job.item_id, job.num, failure)) return check_back(job);
            job.last_error = failure.text();
            if (!step(job, JobState::listing, "put-on-sale failed: " + failure.text())) return;
            // A refused session stays refused; a call that got no answer would hold the run up
            // for a whole time-out per try: the next run tries again, first of all.
            if (failure.session_refused || failure.no_answer) break;
        }
        // The item may have gone on sale all the same (a lost answer): look before saying so.
        ShopFailure again;
        const std::optional<ShopItem> item = shop_.item(job.item_id, again);
        if (item && item->on_sale) return check_back(job);
        report.off_sale_items.push_back(job.item_id);
        ++report.failed;
        say(job, "ITEM " + job.item_id + " IS OFF SALE: put-on-sale failed " +
                     std::to_string(job.attempts) + " times (" + failure.text() +
                     "); the next run tries again first");
    }

    void check_back(RelistJob& job) {
        ShopFailure failure;
        const std::optional<ShopItem> item = shop_.item(job.item_id, failure);
        if (!item)
            return finish(job, JobState::done,
                          "put on sale; could not read it back: " + failure.text());
        if (!item->on_sale) {
            report.off_sale_items.push_back(job.item_id);
            ++report.failed;
            say(job,
                "ITEM " + job.item_id + " IS OFF SALE although put on sale; tried again next run");
            return;
        }
        DateTime target = job.at;
        target.second = 0;
        if (item->list_time < target)
            return finish(
                job, JobState::failed,
                "on sale, but listed " + format_date_time(item->list_time) + ", before its time");
        finish(job, JobState::done,
               "on sale, listed " + format_date_time(item->list_time) + ", delists " +
                   format_date_time(item->delist_time));
    }

    JobStore& store_;
    ShopClient& shop_;
    const RunnerOptions& options_;
    std::string runner_;
};

// The jobs in flight first, then the planned ones that are due, by time.
std::optional<std::vector<RelistJob>> work(JobStore& store, const DateTime& now) {
    std::optional<std::vector<RelistJob>> jobs = store.list();
    if (!jobs) return std::nullopt;
    std::vector<RelistJob> ordered;
    for (const RelistJob& job : *jobs)
        if (job_in_flight(job.state)) ordered.push_back(job);
    for (const RelistJob& job : *jobs)
        if (job.state == JobState::planned && job.at <= now) ordered.push_back(job);
    return ordered;
}

}  // namespace

bool wait_unless_aborted(std::chrono::milliseconds duration) {
    constexpr std::chrono::milliseconds kSlice(50);
    const auto end = std::chrono::steady_clock::now() + duration;
    while (!requests_aborted()) {
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kSlice));
    }
    return false;
}

RunReport run_relist_jobs(JobStore& store, ShopClient& shop, const RunnerOptions& options) {
    if (options.dry_run) return plan_relist_jobs(store, options);
    Run run(store, shop, options);
    const std::optional<std::vector<RelistJob>> jobs = work(store, options.now());
    if (!jobs) {
        run.report.lines.push_back("the jobs cannot be read: " + store.error());
        ++run.report.not_run;
        return run.report;
    }
    run.report.due = static_cast<int>(jobs->size());
    for (const RelistJob& job : *jobs) run.job(job);
    return run.report;
}

RunReport plan_relist_jobs(JobStore& store, const RunnerOptions& options) {
    RunReport report;
    const std::optional<std::vector<RelistJob>> jobs = work(store, options.now());
    if (!jobs) {
        report.lines.push_back("the jobs cannot be read: " + store.error());
        ++report.not_run;
        return report;
    }
    report.due = static_cast<int>(jobs->size());
    for (const RelistJob& job : *jobs) {
        report.lines.push_back(
            job_words(job) + ": would " +
            (job_in_flight(job.state)
                 ? std::string("put the item back on sale if it is off sale (the job stopped ") +
                       job_state_name(job.state) + ")"
                 : std::string("read the item, take it off sale and put it back on sale")));
    }
    return report;
}

}  // namespace delist
