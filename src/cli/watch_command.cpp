/*
 * Registers watch add, list, remove and run. add turns the options into a Watch, checks a named
 * shop against the authorized ones unless sessions come from the environment, and stores it; list
 * prints the stored watches as a table or JSON; remove deletes one by its numeric id. run reads
 * the due watches and then the due rank watches, reports each problem on standard error, derives
 * the exit status from how many runs failed or were incomplete, and prints the digest. Each
 * subcommand gets its own WatchOptions, shared with its callback.
 */
#include "cli/watch_command.hpp"

#include <charconv>
#include <iostream>
#include <memory>

#include "analysis/precise.hpp"
#include "cli/failure_words.hpp"
#include "cli/interrupt_watch.hpp"
#include "cli/number_option.hpp"
#include "cli/output.hpp"
#include "cli/read_command.hpp"
#include "cli/rows_input.hpp"
#include "cli/seller_access.hpp"
#include "market/item_id.hpp"
#include "store/digest_page.hpp"
#include "store/rank_watch.hpp"
#include "store/watch_run.hpp"
#include "text/display_text.hpp"
#include "text/encoding.hpp"

namespace delist::cli {

namespace {

// One options struct serves all four subcommands, and each uses only the fields its own options
// fill.
struct WatchOptions {
    std::string keyword;
    std::string link;
    // 2 is also the lowest value that --pages accepts.
    int pages = 2;
    int every = kDefaultWatchHours;
    // 0 means no rank reads; --rank-every accepts only 1 and up, and list shows 0 as an empty cell
    // or null.
    int rank_every = 0;
    std::vector<std::string> own_links;
    // -1 means --own-sales was not given; run_add copies only values of 0 or more.
    std::int64_t own_sales = -1;
    std::string shop;
    std::string id;
    bool all = false;
    bool gzip = false;
    std::string report;
    std::string format;
    ClockOptions clock;
};

// The store reports through ok and error; a store that did not open ends the command with
// store_failure_status.
std::unique_ptr<WatchStore> open_store() {
    auto store = std::make_unique<WatchStore>();
    if (!store->ok())
        throw CliError(store_failure_status(), "the watches are not available: " + store->error());
    return store;
}

// An own item as given: its id, or a link that carries one.
Text own_item_id(const std::string& given) {
    // A text that already is an item id is kept; anything else goes to item_id_from_link, whose
    // result the --own-link validator checks again with is_item_id.
    const Text text = text_of_utf8(given);
    return is_item_id(text) ? text : item_id_from_link(text);
}

void run_add(const WatchOptions& options) {
    Watch watch;
    // An empty keyword makes the search link the entry.
    watch.entry = text_of_utf8(options.keyword.empty() ? options.link : options.keyword);
    watch.pages = options.pages;
    watch.every_hours = options.every;
    watch.rank_every_hours = options.rank_every;
    for (const std::string& link : options.own_links) watch.own_ids.push_back(own_item_id(link));
    // At the default of -1, own_sales stays unset.
    if (options.own_sales >= 0) watch.own_sales = options.own_sales;
    // When sessions come from the environment, the shop name is stored without this check.
    if (!options.shop.empty() && !SellerSessions::from_environment()) {
        // Only a shop that is authorized here: a typing error would name no shop at all.
        const std::unique_ptr<SecretStore> secrets = open_secrets();
        SellerSessions sessions(*secrets, own_application(secrets.get()));
        std::string why;
        const std::optional<std::vector<std::string>> shops = sessions.shops(why);
        if (!shops) throw CliError(kExitFailure, "the shops cannot be read: " + why);
        // choose_shop fills why with the reason, and a name that is not among the authorized shops
        // ends as a usage error.
        if (!choose_shop(*shops, options.shop, why)) throw CliError(kExitUsage, why);
    }
    watch.shop = options.shop;
    auto store = open_store();
    const auto id = store->add(watch);
    if (!id) throw CliError(kExitFailure, store->error());
    // The new id is printed alone on its line, as the help text of add promises.
    std::cout << *id << '\n';
}

std::string last_run_text(const Watch& watch) {
    // A watch that has never run gives an empty text.
    return watch.last_run ? utf8_of(format_date_time(*watch.last_run)) : std::string();
}

// Ids are joined by single spaces, and a set own_sales replaces them: ids 1 and 2 with sales 30
// print as "sales 30".
std::string own_text(const Watch& watch) {
    std::string text;
    for (const std::string& id : watch.own_ids) {
        if (!text.empty()) text += ' ';
        text += id;
    }
    if (watch.own_sales) text = "sales " + std::to_string(*watch.own_sales);
    return text;
}

void run_list(const WatchOptions& options) {
    auto store = open_store();
    const auto watches = store->list();
    if (!watches) throw CliError(kExitFailure, store->error());
    Output output("");
    // Only json takes this branch; table and any other format result give the aligned table.
    if (output.format(options.format) == OutputFormat::kJson) {
        Json list = Json::array();
        for (const Watch& watch : *watches) {
            // Unset or zero values become JSON null: a rank_every_hours of 0, a missing own_sales
            // or last_run, and a last_read_id of 0 or less.
            list.push_back(
                {{"id", watch.id},
                 {"keyword", utf8_of(watch.entry)},
                 {"pages", watch.pages},
                 {"every_hours", watch.every_hours},
                 {"rank_every_hours",
                  watch.rank_every_hours > 0 ? Json(watch.rank_every_hours) : Json()},
                 {"own_items", watch.own_ids},
                 {"own_sales", watch.own_sales ? Json(*watch.own_sales) : Json()},
                 {"last_run", watch.last_run ? Json(last_run_text(watch)) : Json()},
                 {"last_read_id", watch.last_read_id > 0 ? Json(watch.last_read_id) : Json()},
                 {"shop", watch.shop}});
        }
        output.stream() << json_text(with_time_zone(Json{{"watches", std::move(list)}}), 2) << '\n';
    } else {
        Table table;
        table.columns = {"id",  "keyword",  "pages",     "every", "rank",
                         "own", "last_run", "last_read", "shop"};
        // In the table the same unset values are empty cells, and hour counts get an h suffix, so
        // an every of 6 shows as 6h.
        for (const Watch& watch : *watches)
            table.rows.push_back(
                {{std::to_string(watch.id), true},
                 {utf8_of(watch.entry), false},
                 {std::to_string(watch.pages), true},
                 {std::to_string(watch.every_hours) + "h", true},
                 {watch.rank_every_hours > 0 ? std::to_string(watch.rank_every_hours) + "h" : "",
                  true},
                 {own_text(watch), false},
                 {last_run_text(watch), false},
                 {watch.last_read_id > 0 ? std::to_string(watch.last_read_id) : "", true},
                 {watch.shop, false}});
        write_aligned(table, output.stream());
    }
    output.finish();
}

void run_remove(const WatchOptions& options) {
    // from_chars must consume the whole id: "12" parses, while "12x" or an empty id is not a
    // number and ends with the no-watch message.
    WatchId id = 0;
    const auto [end, error] =
        std::from_chars(options.id.data(), options.id.data() + options.id.size(), id);
    const bool number = error == std::errc() && end == options.id.data() + options.id.size();
    auto store = open_store();
    // The store is opened even for a text that is not a number, so a store that cannot open is
    // reported before any "no watch".
    if (number && store->remove(id)) return;
    // A failed remove that left an error text ends with that text; one that left none means there
    // was no such watch.
    if (!store->error().empty()) throw CliError(kExitFailure, store->error());
    throw CliError(kExitFailure, "there is no watch " + options.id);
}

void run_watch_run(const WatchOptions& options, CliRun& run) {
    // Interrupts are watched from the start, and settings.cancel points at the same flag, so the
    // runs below can see an interrupt.
    run.interrupt_watch->tell_on_interrupt();
    WatchRunOptions settings;
    settings.all = options.all;
    settings.now = clock_now(options.clock);
    settings.gzip = options.gzip;
    settings.cancel = &run.interrupt_watch->interrupted();
    settings.words = failure_reason;
    settings.starting = [](const Watch& watch) {
        std::cerr << "reading watch " << watch.id << " (" << utf8_of(watch.entry) << ")\n";
    };
    settings.sampling_ranks = [](const Watch& watch) {
        std::cerr << "reading the ranks of watch " << watch.id << " (" << utf8_of(watch.entry)
                  << ")\n";
    };
    WatchRunReport report;
    std::string error;
    // Plain watches are read first, and their problems are printed before the rank watches start.
    if (!run_watches(default_reads_path(), settings, report, error))
        throw CliError(store_failure_status(), "the watches are not available: " + error);
    for (const WatchDigest& digest : report.digests)
        if (!digest.problem.empty())
            std::cerr << "delist-cli: watch " << digest.id << ": " << visible_text(digest.problem)
                      << '\n';
    std::vector<RankWatchResult> ranks;
    // The same error string is used again; it is read only when a call returns false.
    if (!run_rank_watches(default_reads_path(), settings, ranks, error))
        throw CliError(store_failure_status(), "the watches are not available: " + error);
    int rank_failed = 0;
    int rank_incomplete = 0;
    for (const RankWatchResult& result : ranks) {
        std::cerr << "ranks of watch " << result.id << ": " << result.pages_read << " of "
                  << result.pages << " pages" << (result.saved ? ", kept" : "") << '\n';
        if (!result.problem.empty())
            std::cerr << "delist-cli: watch " << result.id << ": " << visible_text(result.problem)
                      << '\n';
        // A rank run that was not kept counts as failed, a kept one with a problem as incomplete,
        // and a kept one without a problem as neither.
        if (!result.saved)
            ++rank_failed;
        else if (!result.problem.empty())
            ++rank_incomplete;
    }

    // Every digest and every rank result counts as one run.
    const int run_count = static_cast<int>(report.digests.size() + ranks.size());
    const int failed = report.failed + rank_failed;
    // If all runs failed, as with 3 digests and 1 rank result and failed at 4, the status is
    // kExitNothing; any failure or incomplete run short of that gives kExitPartial, else kExitOk.
    // With no runs at all, failed is 0 and the status is kExitOk.
    if (failed > 0 && failed == run_count)
        run.exit_status = kExitNothing;
    else if (failed > 0 || report.incomplete > 0 || rank_incomplete > 0)
        run.exit_status = kExitPartial;
    else
        run.exit_status = kExitOk;

    // The page is written after the exit status is set, and it uses the same now as the reads, so
    // both carry one time.
    if (!options.report.empty()) {
        const auto page = write_digest_page(options.report, report.digests, settings.now, error);
        if (!page) throw CliError(kExitFailure, error);
        std::cerr << "digest page: " << page->string() << '\n';
    }
    // Any format other than json, including the unset default, prints the text digest.
    if (options.format == "json") {
        Json document = digest_json(report.digests);
        Json rank_list = Json::array();
        for (const RankWatchResult& result : ranks)
            rank_list.push_back({{"id", result.id},
                                 {"keyword", utf8_of(result.entry)},
                                 {"pages", result.pages},
                                 {"pages_read", result.pages_read},
                                 {"kept", result.saved},
                                 {"problem", result.problem}});
        // Only a run with rank reads adds them: the digest of plain watches stays as it was.
        if (!rank_list.empty()) document["ranks"] = std::move(rank_list);
        std::cout << json_text(document, 2) << '\n';
    } else
        std::cout << digest_text(report.digests);
    // Flushing before the check lets a failed write to standard output show up here and end the
    // command with kExitFailure.
    std::cout.flush();
    if (!std::cout) throw CliError(kExitFailure, "cannot write the digest");
}

}  // namespace

void add_watch_command(CLI::App& app, CliRun& run) {
    CLI::App* watch = app.add_subcommand(
        "watch", "Keywords read again every few hours and compared with their previous read");
    // A bare watch with no subcommand is rejected while parsing.
    watch->require_subcommand(1);

    auto add_options = std::make_shared<WatchOptions>();
    CLI::App* add = watch->add_subcommand("add", "Watch a keyword or a search link; prints its id");
    add_search_entry(add, add_options->keyword, add_options->link, "A search link");
    // --pages accepts 2 to 6, and capture_default_str shows the default of 2 in the help.
    add->add_option("--pages", add_options->pages, "Result pages to read")
        ->check(number_from_to(2, 6))
        ->capture_default_str();
    // The bound of 24 * 366 is 8784 hours.
    add->add_option("--every", add_options->every, "Hours between two reads")
        ->check(number_from_to(1, 24 * 366))
        ->capture_default_str();
    // Excluding --link means rank reads need a keyword; without this option rank_every stays 0.
    add->add_option("--rank-every", add_options->rank_every,
                    "Hours between two rank reads of the pages (a keyword only; default none)")
        ->check(number_from_to(1, 24 * 366))
        ->excludes("--link");
    // The validator accepts by returning an empty string and rejects with a message; UTF-8 is
    // checked first, so own_item_id only sees valid UTF-8 text.
    CLI::Option* own_links =
        add->add_option("--own-link", add_options->own_links,
                        "An own item (its link or id; several allowed): its slot is watched")
            ->check(CLI::Validator(
                [](std::string& link) {
                    if (!is_valid_utf8(link)) return std::string("the link is not UTF-8");
                    if (!is_item_id(own_item_id(link)))
                        return "not an item id or an item link with a numeric id=: " + link;
                    return std::string{};
                },
                "URL"));
    // Since --own-sales and --own-link exclude each other, a watch gets either own ids or a sales
    // figure.
    add->add_option("--own-sales", add_options->own_sales,
                    "The own item's sales, when it is not named by --own-link")
        ->check(number_from_to(0, kMaxCount))
        ->excludes(own_links);
    // run_add checks this name against the authorized shops.
    add->add_option("--shop", add_options->shop,
                    "The shop the own items are in (its nick, as auth status lists it)");
    add->callback([add_options, &run] {
        run_add(*add_options);
        run.exit_status = kExitOk;
    });

    auto list_options = std::make_shared<WatchOptions>();
    CLI::App* list = watch->add_subcommand("list", "Every watch, with its last run");
    list->add_option("--format", list_options->format,
                     "table (the default on a terminal) or json (otherwise)")
        ->check(CLI::IsMember({"table", "json"}));
    list->callback([list_options, &run] {
        run_list(*list_options);
        run.exit_status = kExitOk;
    });

    auto remove_options = std::make_shared<WatchOptions>();
    CLI::App* remove = watch->add_subcommand("remove", "Stop watching (its saved reads stay)");
    // The id is taken as text and parsed in run_remove, so a text that is not a number ends with
    // the no-watch message instead of a parse error.
    remove->add_option("ID", remove_options->id, "The watch")->required();
    remove->callback([remove_options, &run] {
        run_remove(*remove_options);
        run.exit_status = kExitOk;
    });

    auto run_options = std::make_shared<WatchOptions>();
    CLI::App* run_command = watch->add_subcommand(
        "run", "Read the watches that are due, save the reads and write the digest");
    run_command->add_flag("--all", run_options->all, "Every watch, due or not");
    run_command->add_flag("--gzip", run_options->gzip, "Read the result pages compressed");
    run_command->add_option("--report", run_options->report,
                            "Also write the digest as a web page into DIR");
    run_command->add_option("--format", run_options->format, "text (the default) or json")
        ->check(CLI::IsMember({"text", "json"}));
    add_clock_options(*run_command, run_options->clock,
                      "Count from this day at 00:00 (Beijing time)");
    // Unlike the other subcommands, run sets the exit status itself from how the run went.
    run_command->callback([run_options, &run] { run_watch_run(*run_options, run); });
}

}  // namespace delist::cli
