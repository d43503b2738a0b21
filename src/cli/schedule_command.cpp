/*
 * Registers the `schedule` subcommand and its four actions: add, list, cancel and run. Every
 * action's options land in one shared ScheduleOptions, and each callback reads only the fields its
 * own options fill. `add` builds jobs from --item/--at or from recommend's plan JSON, checks each
 * item with the shop, and writes them all through the writable JobStore. `list` and `run
 * --dry-run` open their own read-only store instead. `run` first moves missed jobs, then plans the
 * due ones, then runs them with each job's shop session, and turns the report counts into an exit
 * status.
 */
#include "cli/schedule_command.hpp"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iostream>

#include "act/relist_runner.hpp"
#include "analysis/precise.hpp"
#include "cli/output.hpp"
#include "cli/seller_access.hpp"
#include "market/bounded_json.hpp"
#include "text/encoding.hpp"

namespace delist::cli {

namespace {

// Filled by the CLI11 options below; an empty string means the option was not given, and each
// action reads only the fields its own options fill.
struct ScheduleOptions {
    std::string item;
    std::string at;
    std::string plan;
    std::vector<std::string> own;
    std::string format;
    std::string id;
    std::string now;
    std::string shop;
    bool dry_run = false;
    bool replace = false;
};

// The times a job may take: the years the marketplace's clock can sensibly show.
constexpr int kFirstYear = 2000;
constexpr int kLastYear = 2100;

// The store is built once, on the first call, and is reused by every later call in the process.
// Its ok() is checked on each call, so a store that cannot be written throws every time, with
// store_failure_status() as the exit status.
JobStore& open_jobs() {
    static JobStore store;
    if (!store.ok())
        throw CliError(store_failure_status(), "the jobs cannot be written: " + store.error());
    return store;
}

// "YYYY-MM-DD HH:MM" (Beijing time) from 2000 to 2100, or nothing.
std::optional<DateTime> job_time_of(const std::string& text) {
    const std::optional<DateTime> t = parse_minute_time(text);
    // The year bounds keep a job's time where the marketplace's clock can reach it, so a stored
    // job can still become due.
    if (!t || t->year < kFirstYear || t->year > kLastYear) return std::nullopt;
    return t;
}

// extra names one literal word accepted besides a time ("now" for --at); left empty, only times
// pass.
CLI::Validator job_time_validator(const std::string& extra = {}) {
    return CLI::Validator(
        [extra](std::string& text) {
            // Checked before parsing, because the word itself would not parse as a time.
            if (!extra.empty() && text == extra) return std::string{};
            return job_time_of(text) ? std::string{}
                                     : "not a time from " + std::to_string(kFirstYear) + " to " +
                                           std::to_string(kLastYear) +
                                           " (\"YYYY-MM-DD HH:MM\", Beijing time): " + text;
        },
        "\"YYYY-MM-DD HH:MM\"");
}

DateTime clock_of(const ScheduleOptions& options) {
    // The dereference relies on --now having passed job_time_validator, which accepts only what
    // job_time_of reads.
    return options.now.empty() ? marketplace_now() : *job_time_of(options.now);
}

std::string minute_text(const DateTime& t) {
    // Keeps the first 16 characters of format_date_time, so seconds are left out of every message
    // and listing.
    return format_date_time(t).substr(0, 16);
}

void warn_grace() {
    std::string problem;
    // Called only for the problem it may report; the minutes it returns are not used here.
    job_grace_minutes(&problem);
    if (!problem.empty()) std::cerr << "delist-cli: " << problem << '\n';
}

// An item id, or the id in an item link.
std::string item_id_of(const std::string& given) {
    // A string of digits only is taken as the id itself. Anything else, the empty string included,
    // is read as a link and must yield digits, or it throws.
    if (!given.empty() && given.find_first_not_of("0123456789") == std::string::npos) return given;
    const std::string id = utf8_of(item_id_from_link(text_of_utf8(given)));
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos)
        throw CliError(kExitUsage, "not an item id or item link: " + given);
    return id;
}

// A job at a time that has passed would run at the wrong hour: only "now" is now.
DateTime job_time(const std::string& at, const DateTime& now) {
    if (at == "now") return now;
    const DateTime t = *job_time_of(at);
    // Comparing against the current minute with its seconds zeroed lets --at name the minute that
    // is running. For example, at 10:30:45 `--at "… 10:30"` is kept, while 10:29 is refused.
    DateTime minute = now;
    minute.second = 0;
    if (t < minute)
        throw CliError(kExitUsage, "--at " + at + " has passed (it is " + minute_text(now) +
                                       " Beijing time); give a time to come, or now");
    return t;
}

// The item's title from the shop when a session is at hand; an item the shop refuses is no job.
Text checked_title(SellerShop& shop, const std::string& item_id) {
    // Without a session the job is still added, with an empty title. The same holds when the shop
    // gives no answer or refuses the session. Any other failure throws, and since titles are
    // checked before store.add, no job of the batch is written.
    if (!shop.shop) {
        std::cerr << "delist-cli: item " << item_id << " is not checked now (" << shop.why_not
                  << ")\n";
        return {};
    }
    ShopFailure failure;
    const std::optional<ShopItem> item = shop.shop->item(item_id, failure);
    if (item) return item->title;
    if (failure.no_answer || failure.session_refused) {
        std::cerr << "delist-cli: item " << item_id << " is not checked now (" << failure.text()
                  << ")\n";
        return {};
    }
    throw CliError(kExitFailure, "item " + item_id + " cannot be scheduled: " + failure.text());
}

struct PlannedJob {
    std::string item_id;
    DateTime at;
};

// recommend's JSON: each planned item's relist_at, the item given by its --own (by position).
std::vector<PlannedJob> plan_jobs(const ScheduleOptions& options, const DateTime& now) {
    std::ifstream file(options.plan, std::ios::binary);
    if (!file) throw CliError(kExitFailure, "cannot read " + options.plan);
    // One byte past the bound is enough to tell a file that is too large.
    std::string text(kMaxJsonBytes + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    const JsonReading<Json> reading = read_json<Json>(text);
    if (!reading.ok()) throw CliError(kExitFailure, options.plan + ": " + reading.reason);
    const Json& json = reading.value;
    if (!json.is_object() || !json.contains("plan") || !json["plan"].is_array())
        throw CliError(kExitFailure, options.plan + ": not the JSON of recommend with a plan");
    std::vector<PlannedJob> jobs;
    for (const Json& entry : json["plan"]) {
        // "item" is recommend's 1-based position of the own item, not an id.
        const Json position = entry.value("item", Json());
        if (!position.is_number_integer())
            throw CliError(kExitFailure, options.plan + ": a plan entry names no item");
        const int n = position.get<int>();
        const Json slot = entry.value("slot", Json());
        // An entry without a slot is skipped with a warning, so a plan may add fewer jobs than it
        // has entries.
        if (!slot.is_object()) {
            std::cerr << "delist-cli: own item " << n << " has no slot in the plan ("
                      << entry.value("reason", std::string()) << ")\n";
            continue;
        }
        // The items given with --own, else the ids the plan names (own items looked up).
        const Json named = entry.value("item_id", Json());
        std::string item_id;
        // The plan's own item_id is used only when no --own is given. With --own, position n picks
        // own[n-1]: n = 2 with two --own values takes the second one, and n = 3 is refused.
        if (options.own.empty() && named.is_string()) {
            item_id = item_id_of(named.get<std::string>());
        } else if (n < 1 || static_cast<std::size_t>(n) > options.own.size()) {
            throw CliError(kExitUsage, "the plan places own item " + std::to_string(n) +
                                           ": give it with --own (in recommend's order)");
        } else {
            item_id = item_id_of(options.own[static_cast<std::size_t>(n - 1)]);
        }
        // A slot without relist_at yields the empty string, which job_time_of rejects.
        const std::optional<DateTime> at = job_time_of(slot.value("relist_at", std::string()));
        if (!at)
            throw CliError(kExitFailure, options.plan + ": a slot has no relist_at from " +
                                             std::to_string(kFirstYear) + " to " +
                                             std::to_string(kLastYear));
        // A plan of days gone by still names the weekday and hour to keep.
        const DateTime next = next_weekly_time(*at, now);
        // Where the weekly time differs from the plan's relist_at, the job goes in at the later
        // time with a warning rather than being refused.
        if (next != *at)
            std::cerr << "delist-cli: item " << item_id << ": relist_at " << minute_text(*at)
                      << " has passed; added at " << minute_text(next)
                      << ", the next time that weekday and hour comes round\n";
        jobs.push_back({item_id, next});
    }
    return jobs;
}

void run_add(const ScheduleOptions& options) {
    const DateTime now = clock_of(options);
    std::vector<PlannedJob> jobs;
    if (!options.plan.empty()) {
        // --plan and --item/--at are exclusive, and one of the two forms is required.
        if (!options.item.empty() || !options.at.empty())
            throw CliError(kExitUsage, "--plan goes without --item and --at");
        jobs = plan_jobs(options, now);
    } else {
        if (options.item.empty() || options.at.empty())
            throw CliError(kExitUsage, "give --item and --at, or --plan");
        jobs.push_back({item_id_of(options.item), job_time(options.at, now)});
    }
    // Duplicates are refused before the shop is contacted or the store opened, so a bad batch
    // writes nothing and costs no shop calls.
    for (std::size_t i = 0; i < jobs.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (jobs[i].item_id == jobs[j].item_id)
                throw CliError(kExitUsage, "item " + jobs[i].item_id + " is planned twice");
    // The jobs name their shop, so that a runner acts on each with its shop's session.
    SellerShop shop = open_shop(options.shop);
    std::vector<NewJob> adding;
    for (const PlannedJob& job : jobs)
        adding.push_back({job.item_id, checked_title(shop, job.item_id), job.at, shop.nick});
    // The writable store is opened only after every item is checked.
    JobStore& store = open_jobs();
    const AddResult added = store.add(adding, options.replace);
    if (!added.error.empty()) throw CliError(kExitFailure, added.error);
    // Existing jobs for the same items block the whole batch. The message lists each of them, and
    // it tells apart a running job, which --replace cannot cancel, from a planned one.
    if (!added.in_the_way.empty()) {
        std::string message;
        for (const RelistJob& job : added.in_the_way) {
            if (!message.empty()) message += "; ";
            message += "item " + job.item_id + " has job " + std::to_string(job.id) + " (" +
                       job_state_name(job.state) + ", " + minute_text(job.at) + ")";
        }
        message += added.running ? "; a running job is carried to its end, nothing was added"
                                 : "; nothing was added (--replace cancels the planned job)";
        throw CliError(kExitUsage, message);
    }
    // added.ids is read by the same index as jobs.
    for (std::size_t i = 0; i < jobs.size(); ++i)
        std::cout << "job " << added.ids[i] << ": item " << jobs[i].item_id
                  << " off and on sale at " << minute_text(jobs[i].at) << " (Beijing time)\n";
}

// What the list says of a job found late: moved already, or to be moved by the next run.
std::string missed_note(const RelistJob& job, const DateTime& now, int grace) {
    // A planned job more than grace minutes late gets a note computed here, with the time the next
    // run will move it to. For example, at 10:00 with now 10:45 and grace 30, 45 > 30, so the note
    // says it missed 10:00. Every other job uses missed_words.
    if (job.state == JobState::planned && minutes_between(job.at, now) > grace)
        return "missed " + minute_text(job.at) + " by " +
               duration_words(minutes_between(job.at, now)) + "; the next run moves it to " +
               minute_text(next_weekly_time(job.at, now));
    return missed_words(job);
}

void run_list(const ScheduleOptions& options) {
    warn_grace();
    // Listing writes nothing: it works in a folder the program may only read.
    JobStore store(default_reads_path(), JobStore::Access::read_only);
    // An empty optional means the store could not be read; an empty vector is simply no jobs.
    const std::optional<std::vector<RelistJob>> jobs = store.list();
    if (!jobs) throw CliError(store_failure_status(), "the jobs cannot be read: " + store.error());
    const DateTime now = clock_of(options);
    const int grace = job_grace_minutes();
    Output output({});
    // Output decides the format when --format is empty (table on a terminal, json otherwise).
    if (output.format(options.format) == OutputFormat::kJson) {
        Json list = Json::array();
        for (const RelistJob& job : *jobs) {
            Json entry = {{"id", job.id},
                          {"item_id", job.item_id},
                          {"title", utf8_of(job.title)},
                          {"at", minute_text(job.at)},
                          {"state", job_state_name(job.state)},
                          {"attempts", job.attempts},
                          {"last_error", job.last_error},
                          {"reason_code", job.reason_code.empty() ? Json() : Json(job.reason_code)},
                          {"missed", missed_note(job, now, grace)},
                          {"shop", job.shop}};
            // The missed_at fields appear only on jobs that carry a recorded miss.
            if (job.missed_at) {
                entry["missed_at"] = minute_text(*job.missed_at);
                entry["missed_by_minutes"] = job.missed_by_minutes;
            }
            list.push_back(entry);
        }
        output.stream() << json_text(with_time_zone({{"jobs", list}}), 2) << '\n';
    } else {
        Table table;
        table.columns = {"id",       "item_id",    "title",  "at",  "state",
                         "attempts", "last_error", "missed", "shop"};
        for (const RelistJob& job : *jobs)
            table.rows.push_back({{std::to_string(job.id), true},
                                  {job.item_id, false},
                                  {utf8_of(job.title), false},
                                  {minute_text(job.at), false},
                                  {job_state_name(job.state), false},
                                  {std::to_string(job.attempts), true},
                                  {job.last_error, false},
                                  {missed_note(job, now, grace), false},
                                  {job.shop, false}});
        write_aligned(table, output.stream());
    }
    // Finishing the output before the warnings keeps stderr lines from interleaving with the table
    // or JSON.
    output.finish();
    // Whatever the format, an item a job left (or may have left) off sale is said where a
    // person looks.
    for (const RelistJob& job : *jobs)
        if (const std::string warning = off_sale_warning(job); !warning.empty())
            std::cerr << "delist-cli: " << warning << '\n';
}

void run_cancel(const ScheduleOptions& options) {
    JobId id = 0;
    // from_chars must consume the whole argument, so "12x", "" or a value JobId cannot hold are
    // all reported as no such job.
    const auto [end, error] =
        std::from_chars(options.id.data(), options.id.data() + options.id.size(), id);
    if (error != std::errc() || end != options.id.data() + options.id.size())
        throw CliError(kExitFailure, "there is no job " + options.id);
    std::string why;
    switch (open_jobs().cancel(id, why)) {
        case CancelResult::cancelled:
            std::cout << "job " << id << " cancelled\n";
            return;
        // A running job is not cancelled; exit status kExitPartial is the "exit 3" the command's
        // help promises.
        case CancelResult::running:
            throw CliError(kExitPartial, why);
        default:
            throw CliError(kExitFailure, why);
    }
}

void say_report(const RunReport& report) {
    // Done lines go to standard output; anything a person must act on goes to standard error.
    for (const std::string& line : report.lines) std::cout << line << '\n';
    for (const std::string& error : report.store_errors)
        std::cerr << "delist-cli: not recorded: " << error << '\n';
    for (const std::string& line : report.off_sale_lines)
        std::cerr << "delist-cli: " << line << '\n';
    if (report.refused > 0)
        std::cerr << "delist-cli: the session was refused: authorize again (delist-cli auth "
                     "login); the jobs wait for it within their grace\n";
}

void run_jobs(const ScheduleOptions& options, CliRun& run) {
    warn_grace();
    RunnerOptions runner;
    // The dry run writes nothing and contacts no shop. Only store errors change the exit status,
    // and they do not throw.
    if (options.dry_run) {
        // Nothing is written: the jobs are read as a read-only folder would let them be.
        JobStore store(default_reads_path(), JobStore::Access::read_only);
        const RunReport plan = plan_relist_jobs(store, runner);
        for (const std::string& line : plan.lines) std::cout << line << '\n';
        if (plan.lines.empty()) std::cout << "no job is due\n";
        if (!plan.store_errors.empty()) run.exit_status = kExitFailure;
        return;
    }
    JobStore& store = open_jobs();
    // Missed jobs move to next week whether or not the shop can be reached.
    const RunReport moved = move_missed_jobs(store, runner);
    say_report(moved);
    const RunReport plan = plan_relist_jobs(store, runner);
    // A store error while moving already makes the run partial, whatever follows.
    int status = moved.store_errors.empty() ? kExitOk : kExitPartial;
    if (plan.due == 0) {
        if (!plan.store_errors.empty()) throw CliError(kExitFailure, plan.store_errors.front());
        // "no job is due" is printed only when nothing was moved either, since a move already
        // reported its own lines.
        if (moved.moved == 0) std::cout << "no job is due\n";
        run.exit_status = status;
        return;
    }
    // The shop sessions are looked up in the folder that holds the reads path.
    SellerShops shops(default_reads_path().parent_path());
    if (!shops.notice().empty()) std::cerr << "delist-cli: " << shops.notice() << '\n';
    // With no usable sessions, nothing due can run. Exit status is kExitNothing, but the off-sale
    // warnings are still printed.
    if (!shops.problem().empty()) {
        std::cerr << "delist-cli: " << plan.due << " job(s) due, none can run: " << shops.problem()
                  << '\n';
        // A job that may have left its item off sale says so on every path.
        const std::optional<std::vector<RelistJob>> jobs = store.list();
        for (const RelistJob& job : jobs.value_or(std::vector<RelistJob>{}))
            if (const std::string warning = off_sale_warning(job); !warning.empty())
                std::cerr << "delist-cli: " << warning << '\n';
        run.exit_status = kExitNothing;
        return;
    }
    // Each job with its shop's session; another shop's job is left for the host that holds it.
    const RunReport report = run_relist_jobs(
        store, [&shops](const std::string& shop) { return shops.shop_for(shop); }, runner);
    say_report(report);
    const bool trouble = report.failed > 0 || report.not_run > 0 || report.refused > 0 ||
                         report.unknown > 0 || report.warnings > 0 ||
                         !report.off_sale_items.empty() || !report.store_errors.empty() ||
                         status != kExitOk;
    // none_ran needs more jobs due than were held or left alone, so some job should have run and
    // none did. For example, due 3, held 1, left_alone 0, refused 1, and no done, failed, unknown
    // or moved: none_ran is true and the status is kExitNothing. Otherwise any trouble makes the
    // status kExitPartial.
    const bool none_ran = report.done == 0 && report.failed == 0 && report.unknown == 0 &&
                          report.moved == 0 && report.due > report.held + report.left_alone &&
                          report.off_sale_items.empty();
    if (none_ran && (report.not_run > 0 || report.refused > 0))
        status = kExitNothing;
    else if (trouble)
        status = kExitPartial;
    run.exit_status = status;
}

}  // namespace

void add_schedule_command(CLI::App& app, CliRun& run) {
    // Held by shared_ptr because the callbacks run after this function returns, when CLI11 parses
    // the command line.
    auto options = std::make_shared<ScheduleOptions>();
    CLI::App* schedule = app.add_subcommand(
        "schedule", "Take your items off sale and back on sale at chosen times (Beijing time)");
    // `schedule` alone does nothing: exactly one action must follow it.
    schedule->require_subcommand(1);

    CLI::App* add = schedule->add_subcommand("add", "Add a job, or one per item of a plan");
    add->add_option("--item", options->item, "The item's id or link");
    add->add_option("--at", options->at,
                    "\"YYYY-MM-DD HH:MM\" (Beijing time, not passed, 2000 to 2100) or now")
        ->check(job_time_validator("now"));
    add->add_flag("--replace", options->replace,
                  "Cancel the item's planned job and add this one instead");
    add->add_option("--now", options->now, "The time to count from (default the marketplace's)")
        ->check(job_time_validator());
    add->add_option("--plan", options->plan, "The JSON of recommend with a plan")
        ->check(CLI::ExistingFile);
    add->add_option("--own", options->own,
                    "The plan's own items by id or link, in recommend's order (repeat); "
                    "without it, the item ids the plan names");
    add_shop_option(*add, options->shop);
    add->callback([options] { run_add(*options); });

    CLI::App* list = schedule->add_subcommand("list", "Every job with its state");
    list->add_option("--format", options->format,
                     "table (the default on a terminal) or json (otherwise)")
        ->check(CLI::IsMember({"table", "json"}));
    list->add_option("--now", options->now,
                     "The time to count from (default the marketplace's), for missed jobs")
        ->check(job_time_validator());
    list->callback([options] { run_list(*options); });

    CLI::App* cancel =
        schedule->add_subcommand("cancel", "Cancel a planned job (exit 3 when it is running)");
    cancel->add_option("id", options->id, "The job's id")->required();
    cancel->callback([options] { run_cancel(*options); });

    CLI::App* run_command = schedule->add_subcommand(
        "run",
        "Carry out every due job (items left off sale first; missed jobs move to next week); exit "
        "0 all done, 3 some failed or an item is (or may be) off sale, 4 none could run");
    run_command->add_flag("--dry-run", options->dry_run, "Say what would be done; change nothing");
    // run is captured by reference, so the caller's CliRun must outlive the parse that triggers
    // this callback; run_jobs reports its exit status through it.
    run_command->callback([options, &run] { run_jobs(*options, run); });
}

}  // namespace delist::cli
