/*
 * Sets up two subcommands. The rank path turns the own items (given ids or links, or the shop's
 * links) into ids, reads the keyword's result pages once, and may store the whole read. It then
 * prints each own item's place as JSON or an aligned table and sets the exit status from the pages
 * read and the failures. The effect path picks a done relisting job, finds a keyword from stored
 * rank reads, builds the before and after input from the store, measures it, and writes SVG, JSON
 * or a table. Each subcommand's options live in a shared struct that its callback reads only after
 * CLI11 has filled it.
 */
#include "cli/rank_command.hpp"

#include <charconv>
#include <iostream>
#include <memory>

#include "act/relist_jobs.hpp"
#include "analysis/effect_picture.hpp"
#include "analysis/precise.hpp"
#include "cli/failure_words.hpp"
#include "cli/interrupt_watch.hpp"
#include "cli/number_option.hpp"
#include "cli/output.hpp"
#include "cli/rows_input.hpp"
#include "cli/seller_access.hpp"
#include "market/item_id.hpp"
#include "market/rank_read.hpp"
#include "store/rank_samples.hpp"
#include "text/encoding.hpp"

namespace delist::cli {

namespace {

// Upper bound for --pages. number_from_to checks it at parse time, so run_rank never sees more
// pages than this.
constexpr int kMaxCliRankPages = 20;

// CLI11 fills this from the rank subcommand's options. own and own_shop are alternatives
// (--own-shop excludes --own), and shop is used only when own_shop is set.
struct RankOptions {
    std::string keyword;
    int pages = 2;
    std::vector<std::string> own;
    bool own_shop = false;
    std::string shop;
    bool save = false;
    bool gzip = false;
    std::string format;
    std::string output;
    ClockOptions clock;
};

// An own item as given: its id, or a link that carries one.
Text own_item_id(const std::string& given) {
    // For --own values the validator has already run this and refused any text whose result is not
    // an item id.
    const Text text = text_of_utf8(given);
    // A text that is already an id is kept as it is; any other text is treated as a link and the
    // id is taken out of it.
    return is_item_id(text) ? text : item_id_from_link(text);
}

// Every entry carries the same four keys. An item not found on the pages read gets nulls rather
// than missing keys, so a JSON reader can test for null.
Json place_json(const Text& id, const std::optional<RankPlace>& place) {
    if (!place)
        return {
            {"item_id", utf8_of(id)}, {"rank", nullptr}, {"page", nullptr}, {"position", nullptr}};
    return {{"item_id", utf8_of(id)},
            {"rank", place->rank},
            {"page", place->page},
            {"position", place->position}};
}

void run_rank(const RankOptions& options, CliRun& run) {
    TextList own;
    // Exactly one source is used: the shop's on-sale links when --own-shop is set, else the --own
    // values. The callback has already refused a run that gives neither.
    for (const std::string& given : options.own_shop ? shop_links(options.shop) : options.own)
        own.push_back(own_item_id(given));
    // Taken once, before the read, so the stored read and the JSON read_at share one time, which
    // the clock options may set instead of the real clock.
    const DateTime now = clock_now(options.clock);
    // The watch is armed before the read and its flag is passed to read_ranks. Ctrl-C then stops
    // the page reads rather than the process, and the pages already read are still reported.
    run.interrupt_watch->tell_on_interrupt();
    const RankRead read = read_ranks(text_of_utf8(options.keyword), options.pages, options.gzip,
                                     &run.interrupt_watch->interrupted());
    // Failures go to standard error even when the JSON lists them too, so a table output still
    // shows what went wrong.
    for (const Failure& failure : read.failures)
        std::cerr << "delist-cli: " << utf8_of(failure.what) << ": " << failure_reason(failure)
                  << '\n';
    // Nothing is stored when no page was read. A store that cannot open or save only prints a
    // warning and leaves the exit status to the read.
    if (options.save && read.pages_read > 0) {
        RankStore store;
        // The save is tried only on a store that opened. Either failure prints the store's own
        // error.
        if (!store.ok() || !store.save(read, now))
            std::cerr << "delist-cli: the ranks were not saved: " << store.error() << '\n';
    }

    Output output(options.output);
    // output.format resolves an empty --format (table on a terminal, json otherwise), and both
    // branches write to the same stream.
    if (output.format(options.format) == OutputFormat::kJson) {
        Json ranks = Json::array();
        for (const Text& id : own) ranks.push_back(place_json(id, read.place_of(id)));
        Json failures = Json::array();
        for (const Failure& failure : read.failures)
            failures.push_back(failure_json(failure, failure_reason));
        Json requests = Json::object();
        // Request counts per host, keyed by the host's text.
        for (const auto& [host, count] : read.requests) requests[utf8_of(host)] = count;
        output.stream() << json_text(with_time_zone({{"keyword", options.keyword},
                                                     {"read_at", utf8_of(format_date_time(now))},
                                                     {"pages", options.pages},
                                                     {"pages_read", read.pages_read},
                                                     {"ranks", std::move(ranks)},
                                                     {"failures", std::move(failures)},
                                                     {"requests", std::move(requests)}}),
                                     2)
                        << '\n';
    } else {
        Table table;
        table.columns = {"item_id", "rank", "page", "position"};
        for (const Text& id : own) {
            const auto place = read.place_of(id);
            // A found item shows its rank, page and position. An item not found says how many
            // pages were searched, for example "not in the first 2 pages" with the default
            // --pages.
            if (place)
                table.rows.push_back({{utf8_of(id), false},
                                      {std::to_string(place->rank), true},
                                      {std::to_string(place->page), true},
                                      {std::to_string(place->position), true}});
            else
                table.rows.push_back(
                    {{utf8_of(id), false},
                     {"not in the first " + std::to_string(options.pages) + " pages", false},
                     {"", true},
                     {"", true}});
        }
        write_aligned(table, output.stream());
    }
    output.finish();
    // The summary goes to standard error, so it never mixes into JSON or a table written to
    // standard output.
    std::cerr << "ranks: " << read.pages_read << " of " << options.pages << " pages read, "
              << read.places.size() << " items on them\n";
    // No page read gives kExitNothing, pages read with no failure give kExitOk, and pages read
    // with any failure give kExitPartial, even when every own item was found.
    run.exit_status = read.pages_read == 0    ? kExitNothing
                      : read.failures.empty() ? kExitOk
                                              : kExitPartial;
}

// job and item are alternatives (--item excludes --job). An empty keyword means the store picks
// one, and an empty format means the terminal decides.
struct EffectOptions {
    std::string job;
    std::string item;
    std::string keyword;
    std::string format;
    std::string output;
};

// Returns a job or throws, never an empty optional. With --job the text must parse whole as a
// number, the job must exist, and it must be done. Without --job the latest done job of --item is
// chosen.
std::optional<RelistJob> job_to_measure(const EffectOptions& options) {
    // Opened read only: measuring never changes the jobs.
    JobStore jobs(default_reads_path(), JobStore::Access::read_only);
    if (!jobs.ok())
        throw CliError(store_failure_status(), "the jobs are not available: " + jobs.error());
    if (!options.job.empty()) {
        JobId id = 0;
        const auto [end, error] =
            std::from_chars(options.job.data(), options.job.data() + options.job.size(), id);
        // Both checks are needed. from_chars succeeds on a numeric prefix, so "12x" stops at "x"
        // with no error, and only the end pointer catches the trailing text.
        if (error != std::errc() || end != options.job.data() + options.job.size())
            throw CliError(kExitUsage, "not a job id: " + options.job);
        const auto job = jobs.get(id);
        if (!job) throw CliError(kExitFailure, "there is no job " + options.job);
        if (job->state != JobState::done)
            throw CliError(kExitFailure, "job " + options.job + " is " +
                                             job_state_name(job->state) +
                                             ": only a done job moved its item");
        return job;
    }
    const auto list = jobs.list();
    if (!list) throw CliError(kExitFailure, "the jobs are not available: " + jobs.error());
    std::optional<RelistJob> latest;
    // The <= makes a tie go to the job met later, so two done jobs at the same time resolve to the
    // one listed last.
    for (const RelistJob& job : *list)
        if (job.item_id == options.item && job.state == JobState::done &&
            (!latest || latest->at <= job.at))
            latest = job;
    if (!latest) throw CliError(kExitFailure, "item " + options.item + " has no done job");
    return latest;
}

// Turns minutes since the start of the week into a weekday and a clock time, with Monday at index
// 0. For example, 1530 gives day 1530/1440 = 1 (Tue), hour 1530/60 % 24 = 1 and minute 1530 % 60 =
// 30, so "Tue 01:30". No value gives an empty text.
std::string slot_text(std::optional<int> week_minute) {
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    if (!week_minute) return "";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s %02d:%02d", days[*week_minute / 1440],
                  *week_minute / 60 % 24, *week_minute % 60);
    return buffer;
}

// A figure without a value becomes JSON null, while its count is still written.
Json figure_json(const Figure& figure) {
    return {{"value", figure.value ? Json(*figure.value) : Json()}, {"count", figure.count}};
}

// Builds one object per hour band, keyed by the band's name, plus sales per day. The same shape is
// used for the item and for the control side.
Json side_json(const SideFigures& side) {
    Json rank = Json::object();
    for (int b = 0; b < kHourBands; ++b)
        rank[kHourBandNames[static_cast<std::size_t>(b)]] =
            figure_json(side.rank[static_cast<std::size_t>(b)]);
    return {{"rank", std::move(rank)}, {"sales_per_day", figure_json(side.sales_per_day)}};
}

// Prints one decimal and the count in brackets. A value of 3.46 with count 12 prints "3.5 (12)",
// and no value with count 0 prints "- (0)".
std::string figure_text(const Figure& figure) {
    if (!figure.value) return "- (" + std::to_string(figure.count) + ")";
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.1f (%d)", *figure.value, figure.count);
    return buffer;
}

void run_effect(const EffectOptions& options) {
    // job_to_measure returns a job or throws, so this dereference always meets a value.
    const RelistJob job = *job_to_measure(options);
    const Text item = text_of_utf8(job.item_id);
    RankStore store(default_reads_path(), true);
    if (!store.ok())
        throw CliError(store_failure_status(), "the ranks are not available: " + store.error());
    // A keyword given on the command line is used as it is. Otherwise the store picks one for the
    // item within kEffectDays of the job's time.
    std::optional<Text> keyword;
    if (!options.keyword.empty())
        keyword = text_of_utf8(options.keyword);
    else
        keyword = store.keyword_of(item, job.at, kEffectDays);
    // An empty store error means the search ran and found nothing, which is kExitNothing with
    // advice on gathering reads. A set error means the store failed, which is kExitFailure.
    if (!keyword) {
        if (!store.error().empty()) throw CliError(kExitFailure, store.error());
        throw CliError(kExitNothing, "no rank read found item " + job.item_id +
                                         " within 7 days of its move; save rank reads of its "
                                         "keyword (rank --save, or a watch with --rank-every)");
    }
    // The week minute the item moved to, taken from the job's time. The same value goes to the
    // store and, through slot_text, into the output.
    const int moved_to = week_minute(epoch_minute(job.at));
    const auto input = store.effect_input(*keyword, item, job.at, moved_to);
    if (!input) throw CliError(kExitFailure, "the ranks cannot be read: " + store.error());
    const EffectReport report = measure_effect(*input);

    Output output(options.output);
    // svg is matched on the raw option text first; any other value, including an empty one, goes
    // through output.format.
    if (options.format == "svg") {
        output.stream() << effect_svg(report, *input,
                                      "item " + job.item_id + ", " + utf8_of(*keyword));
    } else if (output.format(options.format) == OutputFormat::kJson) {
        // Empty optionals become JSON null.
        const auto optional_json = [](const std::optional<double>& v) {
            return v ? Json(*v) : Json();
        };
        output.stream() << json_text(with_time_zone(
                                         {{"job_id", job.id},
                                          {"item_id", job.item_id},
                                          {"keyword", utf8_of(*keyword)},
                                          {"moved_at", utf8_of(format_date_time(job.at))},
                                          {"moved_from", input->moved_from
                                                             ? Json(slot_text(input->moved_from))
                                                             : Json()},
                                          {"moved_to", slot_text(moved_to)},
                                          {"before", side_json(report.before)},
                                          {"after", side_json(report.after)},
                                          {"control",
                                           {{"items", report.control_items},
                                            {"before", side_json(report.control_before)},
                                            {"after", side_json(report.control_after)},
                                            {"change", optional_json(report.control_change)},
                                            {"spread", optional_json(report.control_spread)}}},
                                          {"item_change", optional_json(report.item_change)},
                                          {"verdict", effect_verdict_name(report.verdict)},
                                          {"reason", report.reason}}),
                                     2)
                        << '\n';
    } else {
        Table table;
        table.columns = {"figure", "item before", "item after", "control before", "control after"};
        // Each row holds one figure: the item before and after the move, then the control items
        // before and after.
        auto add = [&](const std::string& name, const Figure& a, const Figure& b, const Figure& c,
                       const Figure& d) {
            table.rows.push_back({{name, false},
                                  {figure_text(a), true},
                                  {figure_text(b), true},
                                  {figure_text(c), true},
                                  {figure_text(d), true}});
        };
        // One row per hour band, then one row for sales per day.
        for (int b = 0; b < kHourBands; ++b) {
            const auto i = static_cast<std::size_t>(b);
            add(std::string("rank ") + kHourBandNames[i] + " before delisting",
                report.before.rank[i], report.after.rank[i], report.control_before.rank[i],
                report.control_after.rank[i]);
        }
        add("sales per day", report.before.sales_per_day, report.after.sales_per_day,
            report.control_before.sales_per_day, report.control_after.sales_per_day);
        // A heading line names the job, item and keyword, and the move from slot to slot. An
        // unknown starting slot is written "(unknown)", where the JSON has null.
        output.stream() << "job " << job.id << ", item " << job.item_id << ", keyword "
                        << utf8_of(*keyword) << ": moved from "
                        << (input->moved_from ? slot_text(input->moved_from) : "(unknown)")
                        << " to " << slot_text(moved_to) << " on "
                        << utf8_of(format_date_time(job.at)) << "\n";
        write_aligned(table, output.stream());
        // The verdict and its reason close the table.
        output.stream() << effect_verdict_name(report.verdict) << ": " << report.reason << '\n';
    }
    output.finish();
}

}  // namespace

// CLI11 binds each option to a field of a shared RankOptions. The callback holds the same shared
// pointer, so the fields outlive this function and are filled by the time the callback runs.
void add_rank_command(CLI::App& app, CliRun& run) {
    auto options = std::make_shared<RankOptions>();
    CLI::App* rank = app.add_subcommand(
        "rank", "Where your items stand on a keyword's result pages (the pages alone are read)");
    rank->add_option("--keyword", options->keyword, "The keyword")
        ->required()
        ->check(CLI::Validator(
            [](std::string& keyword) {
                // Invalid UTF-8 is reported first, then an empty keyword. An empty string returned
                // from the validator means the value passed.
                if (!is_valid_utf8(keyword)) return std::string("the keyword is not UTF-8");
                return keyword.empty() ? std::string("the keyword is empty") : std::string();
            },
            "TEXT"));
    rank->add_option("--pages", options->pages, "Result pages to read")
        ->check(number_from_to(1, kMaxCliRankPages))
        ->capture_default_str();
    // The option pointer is kept so --own-shop can exclude it and the callback can check whether
    // it was given.
    CLI::Option* own =
        rank->add_option("--own", options->own, "An own item (its id or link; several allowed)")
            ->check(CLI::Validator(
                [](std::string& given) {
                    if (!is_valid_utf8(given)) return std::string("the link is not UTF-8");
                    // The id must be the given text itself or come from a link's numeric id=.
                    // Anything else fails at parse time, before any page is read.
                    if (!is_item_id(own_item_id(given)))
                        return "not an item id or an item link with a numeric id=: " + given;
                    return std::string{};
                },
                "ID|LINK"));
    CLI::Option* own_shop =
        rank->add_flag("--own-shop", options->own_shop,
                       "Every item your shop has on sale (your session, as for shop)")
            ->excludes(own);
    add_shop_option(*rank, options->shop);
    rank->add_flag("--save", options->save,
                   "Keep the place of every item on the pages, with the read's time");
    rank->add_flag("--gzip", options->gzip, "Read the result pages compressed");
    rank->add_option("--format", options->format,
                     "table (the default on a terminal) or json (otherwise)")
        ->check(CLI::IsMember({"table", "json"}));
    add_output_option(rank, options->output);
    add_clock_options(*rank, options->clock, "The read's day at 00:00 (Beijing time)");
    rank->callback([options, own, own_shop, &run] {
        // With neither option given there is nothing to place. Giving both is already refused by
        // excludes.
        if (own->count() == 0 && own_shop->count() == 0)
            throw CliError(kExitUsage, "name your items: --own ID|LINK ... or --own-shop");
        run_rank(*options, run);
    });
}

void add_effect_command(CLI::App& app, CliRun& run) {
    auto effect_options = std::make_shared<EffectOptions>();
    CLI::App* effect = app.add_subcommand(
        "effect", "Whether a done relisting job moved its item up on its keyword's pages");
    CLI::Option* job = effect->add_option("--job", effect_options->job, "The relisting job");
    CLI::Option* item =
        effect->add_option("--item", effect_options->item, "The item (its latest done job)")
            ->excludes(job);
    effect->add_option("--keyword", effect_options->keyword,
                       "The keyword (default: the one whose rank reads found the item most)");
    effect
        ->add_option("--format", effect_options->format,
                     "table (the default on a terminal), json (otherwise) or svg")
        ->check(CLI::IsMember({"table", "json", "svg"}));
    add_output_option(effect, effect_options->output);
    effect->callback([effect_options, job, item, &run] {
        if (job->count() == 0 && item->count() == 0)
            throw CliError(kExitUsage, "name the move: --job ID or --item ID");
        // run_effect either finishes or throws a CliError, so kExitOk is set only after a complete
        // write.
        run_effect(*effect_options);
        run.exit_status = kExitOk;
    });
}

}  // namespace delist::cli
