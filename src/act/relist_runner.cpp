/*
 * Carries out due relisting jobs against a shop client and records each step in the JobStore, so a
 * later run can pick up where an earlier one stopped. A run lists the jobs once and sorts them
 * into in-flight, missed and due. In-flight jobs go first, then missed ones are moved a week on,
 * then due ones are claimed and carried out. For each claimed job a Run reads the item, puts every
 * write call on record with begin_call before sending it and answers it with end_call after, and
 * ends in check_back, which reads the item again to decide done or failed. What happened is
 * gathered in the Run's RunReport, whose off-sale lists hold each item at most once.
 */
#include "act/relist_runner.hpp"

#include <algorithm>
#include <ctime>
#include <optional>
#include <thread>

#include "store/saved_reads.hpp"
#include "web/request_abort.hpp"

namespace delist {

namespace {

// The platform's clock and this machine's agree within what the gateway accepts of a timestamp:
// a listing time this much before a call was sent is surely older than it.
constexpr int kClockMarginMinutes = 10;

// Keeps the first 16 characters of the formatted time; every report line that names a job's time
// goes through here.
std::string at_text(const DateTime& t) {
    return format_date_time(t).substr(0, 16);
}

// Gives the prefix of every report line about a job, e.g. "job 7 (shop s1, item 42, <time>)"; the
// shop part appears only when the job names a shop.
std::string job_words(const RelistJob& job) {
    return "job " + std::to_string(job.id) + " (" +
           (job.shop.empty() ? "" : "shop " + job.shop + ", ") + "item " + job.item_id + ", " +
           at_text(job.at) + ")";
}

// A quantity outside 1..kMaxQuantity, such as the 0 of a job whose quantity was never read, counts
// as unknown, and callers fall back to the item's current quantity.
bool good_quantity(int num) {
    return num >= 1 && num <= kMaxQuantity;
}

// Carries out jobs for one runner. The runner name is made once per object, so every claim, step
// and call record of a run carries the same name; shop_ is switched to the job's client at the
// start of each job.
class Run {
  public:
    Run(JobStore& store, ShopFor shop_for, const RunnerOptions& options)
        : store_(store),
          shop_for_(std::move(shop_for)),
          options_(options),
          runner_(new_runner_name()) {}

    void job(RelistJob job) {
        // The shop is chosen before claiming, so a job whose shop has no client here is never
        // claimed and stays free for a runner that has one.
        const ShopChoice choice = shop_for_(job.shop);
        if (choice.shop == nullptr) return leave_alone(job, choice);
        shop_ = choice.shop;
        const ClaimResult claimed = store_.claim(job.id, runner_, options_.lease_seconds);
        // Another live runner holds the job; only an in-flight job gets a line, since only its
        // item may be off sale.
        if (claimed == ClaimResult::held) {
            ++report.held;
            if (job_in_flight(job.state)) say(job, "held by another runner, which carries it on");
            return;
        }
        if (claimed == ClaimResult::finished) return;
        // The claim could not be written. An in-flight job's item may be off sale, so it is put
        // back without a record; a job that has not begun is left for a later run.
        if (claimed == ClaimResult::failed) {
            store_failed(job, "cannot claim it");
            if (job_in_flight(job.state)) return recover_unrecorded(job);
            ++report.not_run;
            say(job, "not run now: the jobs cannot be written (" + store_.error() + ")");
            return;
        }
        // The claim may have changed the job under us: work from what is written.
        if (std::optional<RelistJob> fresh = store_.get(job.id)) job = *fresh;
        // The job may have been finished or cancelled between the listing and the claim; the claim
        // is still released so no lease is left standing.
        if (job_finished(job.state)) {
            store_.release(job.id, runner_);
            return;
        }
        if (claimed == ClaimResult::taken_over) say(job, "taken over from a runner that stopped");
        // Release follows every path out of carry_out, including those that leave the item off
        // sale, so the next run can claim the job at once instead of waiting out the lease.
        carry_out(job);
        store_.release(job.id, runner_);
    }

    // A planned job found after its grace: moved to next week, never run at the wrong hour.
    bool move_if_missed(const RelistJob& job, const DateTime& now) {
        // True is returned for every late planned job, even when move_missed moved nothing, so
        // callers never carry out a job past its grace.
        if (job.state != JobState::planned ||
            minutes_between(job.at, now) <= options_.grace_minutes)
            return false;
        const std::optional<RelistJob> moved =
            store_.move_missed(job.id, now, options_.grace_minutes, runner_);
        if (moved) {
            ++report.moved;
            say(*moved, missed_words(*moved) + " (the same weekday and time next week)");
        } else if (!store_.error().empty()) {
            store_failed(job, "cannot move the missed job");
            ++report.not_run;
            say(job, "missed its time; not moved (" + store_.error() + ")");
        }
        return true;
    }

    RunReport report;

  private:
    // No session for the job's shop here: nothing is claimed, failed or taken off sale. An item
    // the job left off sale stays so until a runner with the shop's session comes: said loudly.
    void leave_alone(const RelistJob& job, const ShopChoice& choice) {
        if (choice.held_here)
            ++report.not_run;
        else
            ++report.left_alone;
        say(job, "left alone: " + choice.why_not);
        // Only jobs in delisting, delisted or listing get a warning from off_sale_warning; a
        // planned job of an unserved shop produces only the line above.
        if (const std::string warning = off_sale_warning(job); !warning.empty())
            off_sale(job, warning + "; THIS MACHINE CANNOT ACT FOR ITS SHOP: " + choice.why_not);
    }

    void say(const RelistJob& job, const std::string& what) {
        report.lines.push_back(job_words(job) + ": " + what);
    }

    void store_failed(const RelistJob& job, const std::string& what) {
        report.store_errors.push_back("job " + std::to_string(job.id) + ": " + what + ": " +
                                      store_.error());
    }

    // Keeps one line per item, the first one given, however many paths report the same item off
    // sale.
    void off_sale(const RelistJob& job, const std::string& line) {
        if (std::find(report.off_sale_items.begin(), report.off_sale_items.end(), job.item_id) ==
            report.off_sale_items.end()) {
            report.off_sale_items.push_back(job.item_id);
            report.off_sale_lines.push_back(line);
        }
    }

    // Writes the step; a step that cannot be written is said, and the run goes on: nothing it
    // does after a step depends on the step being written, for every write call is on record
    // before it is sent.
    bool step(RelistJob& job, JobState state, const std::string& note = {}) {
        // The state is set in memory before the write, so the rest of this run acts on the new
        // state even when the write fails.
        job.state = state;
        if (!store_.record(job, runner_, options_.lease_seconds, note)) {
            store_failed(job, "cannot write the step " + std::string(job_state_name(state)));
            return false;
        }
        // The after_step hook sees only steps that were written.
        if (options_.after_step) options_.after_step(job);
        return true;
    }

    void finish(RelistJob& job, JobState state, const std::string& note, const char* reason = "") {
        // A done job carries no error of an earlier try.
        job.last_error = state == JobState::failed ? note : std::string();
        job.reason_code = state == JobState::failed ? reason : "";
        step(job, state, note);
        if (state == JobState::done) ++report.done;
        if (state == JobState::failed) ++report.failed;
        say(job, std::string(job_state_name(state)) + (note.empty() ? "" : ": " + note));
    }

    // The gateway could not be asked: the job stays as written and the next run tries again.
    void not_now(RelistJob& job, const ShopFailure& failure) {
        // The job's state is written back unchanged with the error, so the next run finds it again
        // as due or in flight.
        ++report.not_run;
        job.last_error = failure.text();
        job.reason_code = job_reason::no_answer;
        step(job, job.state, "not now: " + failure.text());
        say(job, "could not run now: " + failure.text());
    }

    // A refused session changes nothing on the platform: the job waits for authorization
    // within its grace, then moves to next week.
    void wait_for_authorization(RelistJob& job, const ShopFailure& failure) {
        ++report.refused;
        job.last_error = "the session was refused (" + failure.text() + "): authorize again";
        job.reason_code = job_reason::session_refused;
        // Written as planned even after a refused take-off, which begin_call had made delisting,
        // so later runs do not treat the item as possibly off sale.
        step(job, JobState::planned, job.last_error);
        say(job, "waits: the session was refused (" + failure.text() +
                     "); authorize again (delist-cli auth login) within " +
                     std::to_string(options_.grace_minutes) +
                     " minutes of its time, or it moves to next week");
    }

    // Right before a write call: the claim is checked and the call put on record.
    CallPermit begin(RelistJob& job, WriteCall call, CallId& id) {
        // before_write runs ahead of the claim check, so it also runs for calls that are then not
        // granted.
        if (options_.before_write) options_.before_write(job, call);
        const CallPermit permit = store_.begin_call(job, runner_, options_.lease_seconds, call, id);
        if (permit == CallPermit::granted) {
            // A granted begin_call has changed the job's state, quantity and attempts as a step
            // would, so the hook is called as for a step.
            if (options_.after_step) options_.after_step(job);
        } else if (permit == CallPermit::claim_lost) {
            ++report.held;
            say(job, "stopped before " +
                         std::string(call == WriteCall::take_off ? "taking the item off sale"
                                                                 : "putting the item on sale") +
                         ": another runner took the job over and carries it on");
        } else {
            store_failed(job, call == WriteCall::take_off ? "cannot record the take-off"
                                                          : "cannot record the put-on-sale");
        }
        return permit;
    }

    void end(CallId id, CallOutcome outcome, const RelistJob& job, const std::string& note) {
        // A call id of 0 means nothing is on record, as for a put-on-sale sent after a failed
        // begin_call, so there is no answer to write.
        if (id != 0 && !store_.end_call(id, outcome, note))
            store_failed(job, "cannot record the call's answer");
    }

    void carry_out(RelistJob& job) {
        ShopFailure failure;
        // Read ahead of the in-flight check because both the recovery path and the due path need
        // the item.
        const std::optional<ShopItem> item = shop_->item(job.item_id, failure);
        // The item may be off sale: such a job is never given up nor left waiting.
        if (job_in_flight(job.state))
            return item ? recover(job, *item) : recover_unreadable(job, failure);
        // Checked again with the clock of this moment: a due job may have waited behind earlier
        // jobs of this run until past its grace.
        if (move_if_missed(job, options_.now())) return;
        if (!item) {
            if (failure.session_refused) return wait_for_authorization(job, failure);
            if (failure.no_answer) return not_now(job, failure);
            // Any other read failure fails the job at once; the take-off has not begun, so the
            // item is untouched.
            return finish(job, JobState::failed, failure.text(), job_reason::item_unreadable);
        }
        act_on(job, *item);
    }

    // A job due now, its item read back just before.
    void act_on(RelistJob& job, const ShopItem& item) {
        // The item was off sale before this job did anything, so relisting would bring back an
        // item someone took down; the job fails instead.
        if (!item.on_sale)
            return finish(job, JobState::failed,
                          "the item is off sale already (taken off by hand?); left alone",
                          job_reason::off_sale_already);
        // The item already delists within kSlotToleranceMinutes of the wanted slot, so the job is
        // done without any write call.
        if (slot_distance(item.delist_time, job.at) <= kSlotToleranceMinutes)
            return finish(job, JobState::done,
                          "already delisting at " + at_text(item.delist_time) + "; nothing done");
        // With no known quantity the later put-on-sale could not restore the stock, so the item is
        // not taken off sale at all.
        if (!item.num_problem.empty())
            return finish(job, JobState::failed,
                          "not taken off sale: " + item.num_problem +
                              ", so it could not be put back on sale with its stock",
                          job_reason::quantity_unknown);
        // The quantity read now goes on record with the call, so put_back and any later run relist
        // with it.
        job.num = item.num;
        CallId call = 0;
        // begin has already reported a lost claim, so only a failed record gets a line here.
        const CallPermit permit = begin(job, WriteCall::take_off, call);
        if (permit != CallPermit::granted) {
            // Nothing was sent: a take-off is never sent unless it is on record.
            if (permit == CallPermit::failed) {
                ++report.not_run;
                say(job, "not taken off sale: the call cannot be put on record (" + store_.error() +
                             ")");
            }
            return;
        }
        ShopFailure failure;
        if (shop_->take_off_sale(job.item_id, failure)) {
            end(call, CallOutcome::applied, job, {});
            // Set only in memory: the applied answer given to end_call already writes delisted for
            // a job still delisting.
            job.state = JobState::delisted;
            if (options_.after_step) options_.after_step(job);
            return put_back(job);
        }
        // With no answer the platform may still apply the take-off, so it is recorded as unknown;
        // an error answer is refused.
        end(call, failure.no_answer ? CallOutcome::unknown : CallOutcome::refused, job,
            failure.text());
        // A refused session changes nothing, so the job goes back to planned without reading the
        // item.
        if (failure.session_refused) return wait_for_authorization(job, failure);
        // Did it go through all the same (the answer was lost), or did another take it off?
        // Only the item can tell.
        ShopFailure again;
        const std::optional<ShopItem> now = shop_->item(job.item_id, again);
        if (!now) return recover_unreadable(job, again);
        // Off sale although the call failed: a lost answer hid a success, or another took it off;
        // either way it is put back with the saved quantity.
        if (!now->on_sale) {
            step(job, JobState::delisted, "off sale when read back");
            return put_back(job);
        }
        if (failure.no_answer) return outcome_unknown(job, failure.text());
        return finish(job, JobState::failed,
                      "not taken off sale: " + failure.text() + "; still on sale",
                      job_reason::take_off_refused);
    }

    void outcome_unknown(RelistJob& job, const std::string& why) {
        ++report.unknown;
        job.last_error = "no answer to the take-off (" + why + "); the item is on sale for now";
        job.reason_code = job_reason::take_off_unknown;
        // Staying delisting keeps the job in flight, so the next run goes through recover, which
        // compares the item's listing time with the call's send time.
        step(job, JobState::delisting, job.last_error);
        say(job, "the take-off got no answer (" + why +
                     "): the platform may still apply it; later runs read the item back");
    }

    void recover_unreadable(RelistJob& job, const ShopFailure& failure) {
        job.last_error = failure.text();
        job.reason_code = failure.session_refused ? job_reason::off_sale_session_refused
                                                  : job_reason::off_sale_unreadable;
        // The state is kept, so the job stays in flight and the next run reads the item again
        // before anything else.
        step(job, job.state, "cannot read the item: " + failure.text());
        ++report.failed;
        const std::string line = "ITEM " + job.item_id + " IS OFF SALE as far as job " +
                                 std::to_string(job.id) + " knows: it cannot be read now (" +
                                 failure.text() + ")" +
                                 (failure.session_refused ? "; authorize again" : "") +
                                 "; the next run puts it back first";
        off_sale(job, line);
        say(job, line);
    }

    // The store cannot be written: the item is put back on sale all the same (a put-on-sale of
    // an item that is off sale is always safe), and what could not be recorded is said.
    void recover_unrecorded(RelistJob& job) {
        // A live runner within its lease carries its job on itself.
        if (!job.claim.empty() && job.lease_until >= std::time(nullptr) &&
            runner_may_act(job.claim)) {
            ++report.held;
            return say(job, "held by another runner, which carries it on");
        }
        ShopFailure failure;
        const std::optional<ShopItem> item = shop_->item(job.item_id, failure);
        if (!item) return recover_unreadable(job, failure);
        if (item->on_sale) {
            say(job, "the item is on sale; the job's end could not be recorded");
            return;
        }
        // The quantity saved before the take-off comes first; the item's current quantity is used
        // only when none was saved.
        const int num = good_quantity(job.num) ? job.num : item->num;
        if (!good_quantity(num)) return quantity_unknown(job, item->num_problem);
        // No begin_call here, as the store cannot be written; the sub-code answer means the item
        // is on sale already and counts as put back.
        if (shop_->put_on_sale(job.item_id, num, failure) ||
            failure.sub_code == "isv.item-is-onsale") {
            say(job, "put back on sale; this could not be recorded (" + store_.error() + ")");
            return;
        }
        ++report.failed;
        const std::string line = "ITEM " + job.item_id + " IS OFF SALE because of job " +
                                 std::to_string(job.id) + ": put-on-sale failed (" +
                                 failure.text() + "); the next run tries again first";
        off_sale(job, line);
        say(job, line);
    }

    void quantity_unknown(RelistJob& job, const std::string& problem) {
        ++report.failed;
        const std::string line = "ITEM " + job.item_id + " IS OFF SALE because of job " +
                                 std::to_string(job.id) + ": its quantity is not known (" +
                                 problem + "); put it on sale by hand";
        off_sale(job, line);
        say(job, line);
    }

    // Beijing time of a moment of this machine's clock.
    DateTime beijing(std::int64_t unix_seconds) const {
        // Example: a moment 300 seconds ago by this machine's clock, with options_.now() at
        // 12:00:00, gives 11:55:00 Beijing time; only the difference is used, so this machine's
        // time zone never enters.
        const auto ago = static_cast<int>(std::time(nullptr) - unix_seconds);
        return add_to_time(options_.now(), kSecondUnit, -ago);
    }

    void recover(RelistJob& job, const ShopItem& item) {
        // The item is off sale while the job is in flight, in whatever state, so the job left it
        // so and it is put back first.
        if (!item.on_sale) {
            say(job, "the item is off sale after a stopped run: putting it back on sale");
            if (!good_quantity(job.num)) job.num = item.num;
            if (!good_quantity(job.num)) return quantity_unknown(job, item.num_problem);
            // Only a delisting job is stepped to delisted; a listing job keeps its state and goes
            // straight to put_back.
            if (job.state == JobState::delisting) step(job, JobState::delisted, "found off sale");
            return put_back(job);
        }
        // A delisted or listing job whose item is on sale was taken off and is back on sale, so
        // only check_back is left.
        if (job.state != JobState::delisting) return check_back(job);
        const std::optional<CallRecord> call = store_.last_call(job.id, WriteCall::take_off);
        if (call && call->outcome == CallOutcome::applied) return check_back(job);
        // Reached with a sent or unknown take-off; a refused one or none at all skips to planned
        // below.
        if (call && call->outcome != CallOutcome::refused) {
            // Listed after the call went out: it went through, and the item is on sale again.
            if (item.list_time >=
                add_to_time(beijing(call->sent_at), kMinuteUnit, -kClockMarginMinutes))
                return check_back(job);
            // A live runner of this host may still be waiting for the answer. Another host's
            // runner cannot be seen: its lease ran out (the job was taken over), and the
            // settling time below stands for its answer.
            if (call->outcome == CallOutcome::sent && runner_of_this_host(call->runner) &&
                runner_may_act(call->runner)) {
                ++report.unknown;
                return say(job, "a take-off sent by " + call->runner +
                                    " has no answer yet; the item is on sale; read again next run");
            }
            // Example: with unknown_settle counting 600, a call sent 300 seconds ago is left for a
            // later run, and one sent 700 seconds ago is taken as never applied.
            if (std::time(nullptr) - call->sent_at < options_.unknown_settle.count()) {
                ++report.unknown;
                return say(job,
                           "the take-off's outcome is unknown and the item is on sale; read again "
                           "next run");
            }
        }
        // The take-off never went through: the job is as good as planned.
        step(job, JobState::planned,
             call ? "the take-off never went through; the item stayed on sale"
                  : "no take-off is on record; the item is on sale");
        // A recovered job gets the same grace check as a due one, since it may be long past its
        // time.
        if (move_if_missed(job, options_.now())) return;
        say(job, "the take-off never went through: carrying the job out");
        act_on(job, item);
    }

    void put_back(RelistJob& job) {
        ShopFailure failure;
        // Each entry of listing_waits is one try, preceded by its wait; with no entries nothing is
        // sent and the item is only read back.
        for (const std::chrono::milliseconds wait : options_.listing_waits) {
            // A wait that returns false means the run was aborted; the tries stop with a failure
            // saying so.
            if (wait.count() > 0 && !options_.wait(wait)) {
                failure.code = "stopped";
                failure.message = "the run was stopped";
                break;
            }
            CallId call = 0;
            const CallPermit permit = begin(job, WriteCall::put_on, call);
            // Another runner holds the job now and carries the put-on-sale on itself.
            if (permit == CallPermit::claim_lost) return;
            // Putting an item back on sale never waits on the store: an unrecorded try is sent.
            if (permit == CallPermit::failed) ++job.attempts;
            if (shop_->put_on_sale(job.item_id, job.num, failure)) {
                end(call, CallOutcome::applied, job, {});
                return check_back(job);
            }
            end(call, failure.no_answer ? CallOutcome::unknown : CallOutcome::refused, job,
                failure.text());
            // The item is on sale already, e.g. through an earlier try whose answer was lost, so
            // it is checked as if this call had succeeded.
            if (failure.sub_code == "isv.item-is-onsale") return check_back(job);
            job.last_error = failure.text();
            job.reason_code = failure.session_refused ? job_reason::off_sale_session_refused
                                                      : job_reason::put_on_failed;
            step(job, JobState::listing, "put-on-sale failed: " + failure.text());
            // A refused session stays refused; a call that got no answer would hold the run up
            // for a whole time-out per try: the next run tries again, first of all.
            if (failure.session_refused || failure.no_answer || failure.code == "bad_quantity")
                break;
        }
        // The item may have gone on sale all the same (a lost answer): look before saying so.
        ShopFailure again;
        const std::optional<ShopItem> item = shop_->item(job.item_id, again);
        if (item && item->on_sale) return check_back(job);
        ++report.failed;
        // The job is not finished: it stays in flight, so the next run's first pass puts the item
        // back.
        const std::string line = "ITEM " + job.item_id + " IS OFF SALE: put-on-sale failed " +
                                 std::to_string(job.attempts) + " times (" + failure.text() + ")" +
                                 (failure.session_refused ? "; authorize again" : "") +
                                 "; the next run tries again first";
        off_sale(job, line);
        say(job, line);
    }

    void check_back(RelistJob& job) {
        ShopFailure failure;
        const std::optional<ShopItem> item = shop_->item(job.item_id, failure);
        // Every caller comes here after a put-on-sale answered as done or with the item seen on
        // sale, so an unreadable item still ends the job done.
        if (!item)
            return finish(job, JobState::done,
                          "put on sale; could not read it back: " + failure.text());
        // Neither done nor failed: the job stays in flight and the next run tries again.
        if (!item->on_sale) {
            ++report.failed;
            const std::string line =
                "ITEM " + job.item_id + " IS OFF SALE although put on sale; tried again next run";
            off_sale(job, line);
            say(job, line);
            return;
        }
        std::string stock;
        // Compared only when the saved quantity is known; a difference adds a warning but does not
        // fail the job.
        if (good_quantity(job.num) && item->num != job.num) {
            ++report.warnings;
            stock = "; WARNING: its quantity was " + std::to_string(job.num) + " before, " +
                    (item->num_problem.empty() ? std::to_string(item->num) : item->num_problem) +
                    " now";
        }
        DateTime target = job.at;
        // Seconds are dropped from the wanted time: with at 09:30:45 the bound is 09:30:00, so a
        // listing at 09:29:59 fails as early and one at 09:30:00 is done.
        target.second = 0;
        if (item->list_time < target)
            return finish(job, JobState::failed,
                          "on sale, but listed " + format_date_time(item->list_time) +
                              ", before its time" + stock,
                          job_reason::listed_early);
        finish(job, JobState::done,
               "on sale, listed " + format_date_time(item->list_time) + ", delists " +
                   format_date_time(item->delist_time) + stock);
    }

    JobStore& store_;
    ShopFor shop_for_;
    // Set by job() for each job; move_if_missed never uses it, so a Run built with no ShopFor can
    // still move jobs.
    ShopClient* shop_ = nullptr;
    // Held by reference: the options must outlive the Run, as they do in the functions below,
    // where the Run is local.
    const RunnerOptions& options_;
    std::string runner_;
};

struct Work {
    std::vector<RelistJob> in_flight;
    std::vector<RelistJob> missed;
    std::vector<RelistJob> due;
};

// The jobs in flight first, then the planned ones found after their grace, then the due ones.
std::optional<Work> work(JobStore& store, const RunnerOptions& options) {
    std::optional<std::vector<RelistJob>> jobs = store.list();
    if (!jobs) return std::nullopt;
    const DateTime now = options.now();
    Work work;
    for (const RelistJob& job : *jobs) {
        // In-flight jobs are taken whatever their time, as their items may be off sale.
        if (job_in_flight(job.state)) {
            work.in_flight.push_back(job);
        } else if (job.state == JobState::planned && job.at <= now) {
            if (minutes_between(job.at, now) > options.grace_minutes)
                work.missed.push_back(job);
            else
                work.due.push_back(job);
        }
    }
    return work;
}

// A failed listing counts as one job not run and is named both in the lines and in store_errors.
void unreadable(RunReport& report, JobStore& store) {
    report.lines.push_back("the jobs cannot be read: " + store.error());
    report.store_errors.push_back("the jobs cannot be read: " + store.error());
    ++report.not_run;
}

}  // namespace

// Sleeps in slices of at most 50 ms so an abort is seen quickly; true when the whole duration
// passed, false as soon as requests are aborted, even for a zero duration if the abort came first.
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

RunReport move_missed_jobs(JobStore& store, const RunnerOptions& options) {
    // An empty ShopFor is enough, as this path only calls move_if_missed, which never chooses a
    // shop.
    Run run(store, {}, options);
    const std::optional<Work> jobs = work(store, options);
    if (!jobs) {
        unreadable(run.report, store);
        return run.report;
    }
    const DateTime now = options.now();
    for (const RelistJob& job : jobs->missed) run.move_if_missed(job, now);
    return run.report;
}

RunReport run_relist_jobs(JobStore& store, ShopClient& shop, const RunnerOptions& options) {
    return run_relist_jobs(
        store,
        [&shop](const std::string&) {
            // Every job, whatever shop it names, goes to the one client given, marked as held
            // here.
            return ShopChoice{&shop, {}, true};
        },
        options);
}

RunReport run_relist_jobs(JobStore& store, const ShopFor& shop_for, const RunnerOptions& options) {
    // A dry run writes nothing and only words what would be done.
    if (options.dry_run) return plan_relist_jobs(store, options);
    Run run(store, shop_for, options);
    const std::optional<Work> jobs = work(store, options);
    if (!jobs) {
        unreadable(run.report, store);
        return run.report;
    }
    // Missed jobs are not counted as due; they are only moved.
    run.report.due = static_cast<int>(jobs->in_flight.size() + jobs->due.size());
    for (const RelistJob& job : jobs->in_flight) run.job(job);
    // Read after the in-flight jobs, which may have spent a while waiting between put-on-sale
    // tries.
    const DateTime now = options.now();
    for (const RelistJob& job : jobs->missed) run.move_if_missed(job, now);
    // Each due job's lateness is checked again inside carry_out with the clock of that moment.
    for (const RelistJob& job : jobs->due) run.job(job);
    return run.report;
}

// Sorts the jobs as a run would and words each one's action, including the time a missed job would
// move to, without claiming or writing anything.
RunReport plan_relist_jobs(JobStore& store, const RunnerOptions& options) {
    RunReport report;
    const std::optional<Work> jobs = work(store, options);
    if (!jobs) {
        unreadable(report, store);
        return report;
    }
    report.due = static_cast<int>(jobs->in_flight.size() + jobs->due.size());
    for (const RelistJob& job : jobs->in_flight)
        report.lines.push_back(job_words(job) +
                               ": would read the item back and put it on sale if it is off sale "
                               "(the job stopped " +
                               job_state_name(job.state) + ")");
    const DateTime now = options.now();
    for (const RelistJob& job : jobs->missed)
        report.lines.push_back(job_words(job) + ": would move to " +
                               at_text(next_weekly_time(job.at, now)) + ": missed by " +
                               duration_words(minutes_between(job.at, now)));
    for (const RelistJob& job : jobs->due)
        report.lines.push_back(job_words(job) +
                               ": would read the item, take it off sale and put it back on sale");
    return report;
}

std::string off_sale_warning(const RelistJob& job) {
    const std::string head = "ITEM " + job.item_id;
    const std::string because = " because of job " + std::to_string(job.id);
    // A delisting job may have a take-off on record with no known outcome, so the item only may be
    // off sale.
    if (job.state == JobState::delisting)
        return head + " MAY BE OFF SALE" + because +
               " (taking it off sale, the outcome is not known yet" +
               (job.last_error.empty() ? "" : ": " + job.last_error) +
               "); schedule run reads it back first";
    // Only delisted and listing jobs have surely left their item off sale; any other state gives
    // an empty warning.
    if (job.state != JobState::delisted && job.state != JobState::listing) return {};
    std::string line = head + " IS OFF SALE" + because + " (put on sale tried " +
                       std::to_string(job.attempts) + " times";
    if (!job.last_error.empty()) line += ": " + job.last_error;
    return line + "); schedule run puts it back first";
}

std::string missed_words(const RelistJob& job) {
    // Empty for a job that has no missed time.
    if (!job.missed_at) return {};
    return "missed " + at_text(*job.missed_at) + " by " + duration_words(job.missed_by_minutes) +
           "; moved to " + at_text(job.at);
}

}  // namespace delist
