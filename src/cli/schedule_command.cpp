#include "cli/schedule_command.hpp"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iostream>

#include "act/relist_runner.hpp"
#include "analysis/precise.hpp"
#include "cli/output.hpp"
#include "cli/seller_access.hpp"
#include "text/encoding.hpp"

namespace delist::cli {

namespace {

struct ScheduleOptions {
    std::string item;
    std::string at;
    std::string plan;
    std::vector<std::string> own;
    std::string format;
    std::string id;
    bool dry_run = false;
};

JobStore& open_jobs() {
    static JobStore store;
    if (!store.ok()) throw CliError(kExitFailure, "the jobs are not available: " + store.error());
    return store;
}

// An item id, or the id in an item link.
std::string item_id_of(const std::string& given) {
    if (!given.empty() && given.find_first_not_of("0123456789") == std::string::npos) return given;
    const std::string id = utf8_of(item_id_from_link(text_of_utf8(given)));
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos)
        throw CliError(kExitUsage, "not an item id or item link: " + given);
    return id;
}

DateTime job_time(const std::string& at) {
    if (at == "now") return marketplace_now();
    const std::optional<DateTime> t = parse_minute_time(at);
    if (!t) throw CliError(kExitUsage, "--at must be \"YYYY-MM-DD HH:MM\" (Beijing time) or now");
    return *t;
}

// The item's title from the shop when a session is at hand; an item the shop refuses is no job.
Text checked_title(const std::string& item_id) {
    std::string why;
    std::optional<ShopClient> shop = shop_client(why);
    if (!shop) {
        std::cerr << "delist-cli: item " << item_id << " is not checked now (" << why << ")\n";
        return {};
    }
    ShopFailure failure;
    const std::optional<ShopItem> item = shop->item(item_id, failure);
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
std::vector<PlannedJob> plan_jobs(const ScheduleOptions& options) {
    std::ifstream file(options.plan, std::ios::binary);
    if (!file) throw CliError(kExitFailure, "cannot read " + options.plan);
    const Json json = Json::parse(file, nullptr, false);
    if (!json.is_object() || !json.contains("plan") || !json["plan"].is_array())
        throw CliError(kExitFailure, options.plan + ": not the JSON of recommend with a plan");
    std::vector<PlannedJob> jobs;
    for (const Json& entry : json["plan"]) {
        const Json position = entry.value("item", Json());
        if (!position.is_number_integer())
            throw CliError(kExitFailure, options.plan + ": a plan entry names no item");
        const int n = position.get<int>();
        const Json slot = entry.value("slot", Json());
        if (!slot.is_object()) {
            std::cerr << "delist-cli: own item " << n << " has no slot in the plan ("
                      << entry.value("reason", std::string()) << ")\n";
            continue;
        }
        // The items given with --own, else the ids the plan names (own items looked up).
        const Json named = entry.value("item_id", Json());
        std::string item_id;
        if (options.own.empty() && named.is_string()) {
            item_id = item_id_of(named.get<std::string>());
        } else if (n < 1 || static_cast<std::size_t>(n) > options.own.size()) {
            throw CliError(kExitUsage, "the plan places own item " + std::to_string(n) +
                                           ": give it with --own (in recommend's order)");
        } else {
            item_id = item_id_of(options.own[static_cast<std::size_t>(n - 1)]);
        }
        const std::optional<DateTime> at =
            parse_minute_time(slot.value("relist_at", std::string()));
        if (!at) throw CliError(kExitFailure, options.plan + ": a slot has no relist_at");
        jobs.push_back({item_id, *at});
    }
    return jobs;
}

void run_add(const ScheduleOptions& options) {
    std::vector<PlannedJob> jobs;
    if (!options.plan.empty()) {
        if (!options.item.empty() || !options.at.empty())
            throw CliError(kExitUsage, "--plan goes without --item and --at");
        jobs = plan_jobs(options);
    } else {
        if (options.item.empty() || options.at.empty())
            throw CliError(kExitUsage, "give --item and --at, or --plan");
        jobs.push_back({item_id_of(options.item), job_time(options.at)});
    }
    std::vector<Text> titles;
    for (const PlannedJob& job : jobs) titles.push_back(checked_title(job.item_id));
    JobStore& store = open_jobs();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const std::optional<JobId> id = store.add(jobs[i].item_id, titles[i], jobs[i].at);
        if (!id) throw CliError(kExitFailure, store.error());
        std::cout << "job " << *id << ": item " << jobs[i].item_id << " off and on sale at "
                  << format_date_time(jobs[i].at).substr(0, 16) << " (Beijing time)\n";
    }
}

void run_list(const ScheduleOptions& options) {
    const std::optional<std::vector<RelistJob>> jobs = open_jobs().list();
    if (!jobs) throw CliError(kExitFailure, open_jobs().error());
    Output output({});
    if (output.format(options.format) == OutputFormat::kJson) {
        Json list = Json::array();
        for (const RelistJob& job : *jobs)
            list.push_back({{"id", job.id},
                            {"item_id", job.item_id},
                            {"title", utf8_of(job.title)},
                            {"at", format_date_time(job.at).substr(0, 16)},
                            {"state", job_state_name(job.state)},
                            {"attempts", job.attempts},
                            {"last_error", job.last_error}});
        output.stream() << json_text(with_time_zone({{"jobs", list}}), 2) << '\n';
    } else {
        Table table;
        table.columns = {"id", "item_id", "title", "at", "state", "attempts", "last_error"};
        for (const RelistJob& job : *jobs)
            table.rows.push_back({{std::to_string(job.id), true},
                                  {job.item_id, false},
                                  {utf8_of(job.title), false},
                                  {format_date_time(job.at).substr(0, 16), false},
                                  {job_state_name(job.state), false},
                                  {std::to_string(job.attempts), true},
                                  {job.last_error, false}});
        write_aligned(table, output.stream());
    }
    output.finish();
    // Whatever the format, an item a job left off sale is said where a person looks.
    for (const RelistJob& job : *jobs) {
        if (job.state != JobState::delisted && job.state != JobState::listing) continue;
        std::cerr << "delist-cli: ITEM " << job.item_id << " IS OFF SALE because of job " << job.id
                  << " (put on sale tried " << job.attempts << " times";
        if (!job.last_error.empty()) std::cerr << ": " << job.last_error;
        std::cerr << "); schedule run puts it back first\n";
    }
}

void run_cancel(const ScheduleOptions& options) {
    JobId id = 0;
    const auto [end, error] =
        std::from_chars(options.id.data(), options.id.data() + options.id.size(), id);
    if (error != std::errc() || end != options.id.data() + options.id.size())
        throw CliError(kExitFailure, "there is no job " + options.id);
    std::string why;
    if (!open_jobs().cancel(id, why)) throw CliError(kExitFailure, why);
    std::cout << "job " << id << " cancelled\n";
}

void run_jobs(const ScheduleOptions& options, CliRun& run) {
    JobStore& store = open_jobs();
    RunnerOptions runner;
    RunReport report = plan_relist_jobs(store, runner);
    if (options.dry_run || report.due == 0) {
        for (const std::string& line : report.lines) std::cout << line << '\n';
        if (report.due == 0) std::cout << "no job is due\n";
        return;
    }
    std::string why;
    std::optional<ShopClient> shop = shop_client(why);
    if (!shop) {
        std::cerr << "delist-cli: " << report.due << " job(s) due, none can run: " << why << '\n';
        run.exit_status = kExitNothing;
        return;
    }
    report = run_relist_jobs(store, *shop, runner);
    for (const std::string& line : report.lines) std::cout << line << '\n';
    for (const std::string& item : report.off_sale_items)
        std::cerr << "delist-cli: ITEM " << item
                  << " IS OFF SALE because of a job; the next run puts it back first\n";
    if (report.done == 0 && report.due > report.held &&
        (report.not_run > 0 || report.refused == report.failed))
        run.exit_status = kExitNothing;
    else if (report.failed > 0 || report.not_run > 0)
        run.exit_status = kExitPartial;
}

}  // namespace

void add_schedule_command(CLI::App& app, CliRun& run) {
    auto options = std::make_shared<ScheduleOptions>();
    CLI::App* schedule = app.add_subcommand(
        "schedule", "Take your items off sale and back on sale at chosen times (Beijing time)");
    schedule->require_subcommand(1);

    CLI::App* add = schedule->add_subcommand("add", "Add a job, or one per item of a plan");
    add->add_option("--item", options->item, "The item's id or link");
    add->add_option("--at", options->at, "\"YYYY-MM-DD HH:MM\" (Beijing time) or now");
    add->add_option("--plan", options->plan, "The JSON of recommend with a plan")
        ->check(CLI::ExistingFile);
    add->add_option("--own", options->own,
                    "The plan's own items by id or link, in recommend's order (repeat); "
                    "without it, the item ids the plan names");
    add->callback([options] { run_add(*options); });

    CLI::App* list = schedule->add_subcommand("list", "Every job with its state");
    list->add_option("--format", options->format,
                     "table (the default on a terminal) or json (otherwise)")
        ->check(CLI::IsMember({"table", "json"}));
    list->callback([options] { run_list(*options); });

    CLI::App* cancel = schedule->add_subcommand("cancel", "Cancel a planned job");
    cancel->add_option("id", options->id, "The job's id")->required();
    cancel->callback([options] { run_cancel(*options); });

    CLI::App* run_command = schedule->add_subcommand(
        "run",
        "Carry out every due job (items left off sale first); exit 0 all done, 3 some "
        "failed, 4 none could run");
    run_command->add_flag("--dry-run", options->dry_run, "Say what would be done; change nothing");
    run_command->callback([options, &run] { run_jobs(*options, run); });
}

}  // namespace delist::cli
