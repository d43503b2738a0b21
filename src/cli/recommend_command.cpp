/*
 * Sets up the recommend subcommand. Rows from a saved read, own items (sales figures, looked-up
 * links or the shop's links), excluded hours, a minimum gap, optional traffic and a clock become
 * the inputs to recommend. Its result holds a scored slot table, a ranking of indices into that
 * table, and a plan that may be empty. run_recommend warns on standard error about the rows,
 * excluded hours and unplaced items. It then writes xlsx to a file, an SVG heat map, CSV, a table
 * or JSON, naming each own item by the 1-based position it was given at.
 */
#include "cli/recommend_command.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "analysis/heat_map_picture.hpp"
#include "analysis/precise.hpp"
#include "analysis/recommend.hpp"
#include "cli/failure_words.hpp"
#include "cli/grid_output.hpp"
#include "cli/number_option.hpp"
#include "cli/output.hpp"
#include "cli/rows_input.hpp"
#include "cli/seller_access.hpp"
#include "store/recommendation_table.hpp"
#include "store/xlsx_export.hpp"
#include "text/display_text.hpp"
#include "text/encoding.hpp"

namespace delist::cli {

namespace {

// A traffic file is 24 numbers: anything much longer is not one.
constexpr std::streamsize kMaxTrafficFile = 64 * 1024;

// The option group requires exactly one of own_sales, own_links and own_shop. shop matters only
// with own_shop.
struct RecommendCliOptions {
    std::string rows;
    std::vector<std::int64_t> own_sales;
    std::vector<std::string> own_links;
    bool own_shop = false;
    std::string shop;
    std::string exclude_hours;
    int min_gap = 1;
    int top = 5;
    std::string traffic;
    ClockOptions clock;
    std::string format;
    std::string output;
};

// The own items with the position (from 1) each was given at.
struct OwnItems {
    // items and positions run in step: positions[i] is the number item i was given at. failed
    // counts the links that were left out.
    std::vector<OwnItemSales> items;
    std::vector<int> positions;
    int failed = 0;
};

// Reads at most kMaxTrafficFile + 1 bytes. The one extra byte tells an over-long file from one
// that just fits, without reading all of it: a 65536-byte file passes and a 65537-byte one is
// refused. A shorter file stops at end of file, which does not set bad(), so gcount tells how much
// arrived.
TrafficCurve load_traffic(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw CliError(kExitFailure, "cannot read " + path + ": " + std::strerror(errno));
    std::string content(kMaxTrafficFile + 1, '\0');
    file.read(content.data(), kMaxTrafficFile + 1);
    if (file.bad()) throw CliError(kExitFailure, "cannot read " + path);
    if (file.gcount() > kMaxTrafficFile)
        throw CliError(kExitFailure, path + ": too long for 24 numbers");
    // Drops the buffer's unused zero bytes before parsing.
    content.resize(static_cast<std::size_t>(file.gcount()));
    std::string error;
    const auto curve = parse_traffic_curve(content, error);
    if (!curve) throw CliError(kExitFailure, path + ": " + error);
    return *curve;
}

// The links of every item the seller's shop has on sale, through the seller's session.
OwnItems own_items(const RecommendCliOptions& options) {
    // Sales figures and links are numbered separately, each from 1. The option group lets only one
    // kind in, so the positions never clash.
    OwnItems own;
    const std::vector<std::string> links =
        options.own_shop ? shop_links(options.shop) : options.own_links;
    for (std::size_t i = 0; i < options.own_sales.size(); ++i) {
        const int position = static_cast<int>(i) + 1;
        // A sales figure is used as given, with the three middle arguments left empty and its
        // position attached.
        own.items.push_back(OwnItemSales(options.own_sales[i], {}, {}, {}, position));
        own.positions.push_back(position);
    }
    for (std::size_t i = 0; i < links.size(); ++i) {
        const int position = static_cast<int>(i) + 1;
        const std::string& link = links[i];
        const Text id = item_id_from_link(text_of_utf8(link));
        // Each link is looked up. A failed lookup is reported and skipped, and the positions keep
        // the given numbers: if links 1 and 3 are found and link 2 fails, positions are {1, 3}.
        const OwnItemVerdict verdict = own_item_verdict(id, lookup_own_item(id, false), position);
        if (!verdict.item) {
            std::cerr << "delist-cli: own item " << position << " (" << visible_text(link)
                      << ") is left out: "
                      << visible_text(own_item_failure_reason(verdict.failures)) << '\n';
            ++own.failed;
            continue;
        }
        own.items.push_back(*verdict.item);
        own.positions.push_back(position);
    }
    return own;
}

// rank is the slot's place in the listing, counted from 1. The strongest_* keys are always present
// and stay null unless the slot has a strongest competitor, so every slot object has the same
// keys.
Json slot_json(const SlotScore& slot, int rank) {
    Json json = {
        {"rank", rank},
        {"date", format_date(slot.relist_at)},
        {"weekday", utf8_of(weekday_text(slot.weekday))},
        {"hour", slot.hour},
        {"score", rounded(slot.score, 4)},
        {"traffic_share", rounded(slot.traffic_share, 2)},
        {"weekday_factor", rounded(slot.weekday_factor, 2)},
        {"competition", rounded(slot.competition, 4)},
        {"stronger", slot.stronger},
        {"weaker", slot.weaker},
        {"unknown", slot.unknown},
        {"strongest_nick", nullptr},
        {"strongest_sales", nullptr},
        {"strongest_own_item", nullptr},
        {"relist_at", format_date_time(slot.relist_at)},
        {"reason", utf8_of(slot_reason(slot))},
    };
    if (slot.strongest) {
        json["strongest_nick"] = utf8_of(competitor_name(*slot.strongest));
        json["strongest_sales"] = *slot.strongest->sales;
        // strongest_own_item is filled only when own_item is above zero.
        if (slot.strongest->own_item > 0) json["strongest_own_item"] = slot.strongest->own_item;
    }
    return json;
}

// Where the own item delists now, and what the recommended slot gains over it (score points).
void add_current(Json& json, const std::optional<CurrentSlot>& current,
                 const std::optional<SlotScore>& recommended) {
    if (!current) return;
    // A current rank of zero or below is written as null.
    json["current"] = {{"weekday", utf8_of(weekday_text(current->score.weekday))},
                       {"hour", current->score.hour},
                       {"rank", current->rank > 0 ? Json(current->rank) : Json()},
                       {"score", rounded(current->score.score, 4)}};
    // The gain is the recommended score minus the current one, so 0.8123 against 0.6 gives 0.2123.
    // With no recommended slot there is no gain key.
    if (recommended) json["gain"] = rounded(recommended->score - current->score.score, 4);
}

Json plan_json(const Recommendation& r, const OwnItems& own) {
    Json plan = Json::array();
    for (const PlanEntry& entry : r.plan) {
        // entry.item is a 1-based index into own.items and own.positions. index = item - 1 picks
        // both the item's data and the number it was given at.
        const auto index = static_cast<std::size_t>(entry.item - 1);
        Json item = {{"item", own.positions[index]},
                     {"own_sales", entry.own_sales},
                     {"slot", entry.slot ? slot_json(*entry.slot, entry.rank) : Json()}};
        add_current(item, entry.current, entry.slot);
        // A looked-up item is known by its id, so the plan can become jobs without the links.
        if (!own.items[index].item_id.empty()) item["item_id"] = utf8_of(own.items[index].item_id);
        // An entry without a slot gets a null slot plus the reason it was not placed.
        if (!entry.slot) item["reason"] = utf8_of(entry.unplaced_reason);
        plan.push_back(std::move(item));
    }
    return plan;
}

// {"time_zone", "now", "rows": {"placed", "own", "unplaced"}, "slots": [the top slots],
//  "current", "gain"}
Json recommendation_json(const Recommendation& r, int top, const DateTime& now) {
    Json slots = Json::array();
    // Lists at most top slots, fewer when the ranking is shorter. ranking holds indices into
    // table, and the slots are numbered from 1 in ranking order.
    for (std::size_t i = 0; i < r.ranking.size() && i < static_cast<std::size_t>(top); ++i) {
        slots.push_back(
            slot_json(r.table[static_cast<std::size_t>(r.ranking[i])], static_cast<int>(i) + 1));
    }
    Json json = with_time_zone({{"now", format_date_time(now)},
                                {"rows",
                                 {{"placed", r.placement.placed},
                                  {"own", r.placement.own},
                                  {"unplaced", r.placement.unplaced}}},
                                {"slots", std::move(slots)}});
    // The current slot and gain appear at the top level only when there is no plan and at least
    // one slot is ranked; they are measured against the first-ranked slot. A plan carries them per
    // item instead.
    if (r.plan.empty() && !r.ranking.empty())
        add_current(json, r.current, r.table[static_cast<std::size_t>(r.ranking.front())]);
    return json;
}

// What the seller should know about the rows before trusting the answer.
void tell_about_rows(const Recommendation& r, const ItemRows& rows, const DateTime& now) {
    if (r.placement.unplaced > 0) {
        std::cerr << "delist-cli: " << r.placement.unplaced
                  << " rows have no readable delisting time and were left out\n";
    }
    // When the newest listing is more than kSlotDays old, the warning gives its age in days.
    if (const auto listed = latest_listing(rows)) {
        const int age = read_age_days(*listed, now);
        if (age > kSlotDays)
            std::cerr << "delist-cli: the rows were read about " << age
                      << " days ago; competitors may have moved since\n";
    }
}

void run_recommend(const RecommendCliOptions& options, CliRun& run) {
    // A workbook is written by its own writer, to a file only.
    const bool workbook = options.format == "xlsx";
    // Checked before the rows are loaded, so a wrong call fails before any work.
    if (workbook && is_standard_output(options.output))
        throw CliError(kExitUsage, "--format xlsx needs --output FILE");
    const ReadDocument document = load_rows_file(options.rows);
    RecommendOptions settings;
    // The --exclude-hours validator has already parsed any text given for it.
    settings.excluded_hours = *parse_hour_list(options.exclude_hours);
    settings.min_gap_hours = options.min_gap;
    if (!options.traffic.empty()) settings.traffic = load_traffic(options.traffic);
    const DateTime now = clock_now(options.clock);

    const OwnItems own = own_items(options);
    // When every own item fails lookup, the run ends with kExitNothing before recommend runs.
    if (own.items.empty()) throw CliError(kExitNothing, "no own item could be used");
    const Recommendation r = recommend(document.rows, own.items, settings, now);
    // An empty ranking is reported but does not stop the run; the outputs then list no slot.
    if (r.ranking.empty()) std::cerr << "delist-cli: every hour is excluded\n";
    tell_about_rows(r, document.rows, now);
    int unplaced = 0;
    // Plan entries without a slot are counted and reported by the position their item was given
    // at.
    for (const PlanEntry& entry : r.plan) {
        if (entry.slot) continue;
        ++unplaced;
        std::cerr << "delist-cli: own item "
                  << own.positions[static_cast<std::size_t>(entry.item - 1)]
                  << " has no slot: " << visible_text(utf8_of(entry.unplaced_reason)) << '\n';
    }
    // A left-out own item or an unplaced plan entry makes the run partial; the three output paths
    // below all use this status.
    const int exit_status = own.failed > 0 || unplaced > 0 ? kExitPartial : kExitOk;

    if (workbook) {
        std::string error;
        // Without a plan the workbook holds the top slots; with one it holds the plan table.
        if (!write_xlsx(r.plan.empty() ? slots_table(r, options.top) : plan_table(r, own.positions),
                        options.output, error))
            throw CliError(kExitFailure, error);
        run.exit_status = exit_status;
        return;
    }
    Output output(options.output);
    // svg is matched on the raw format text first; the other values go through output.format,
    // which also resolves an empty one.
    if (options.format == "svg") {
        // The heat map with the listed slots, or the plan's, outlined.
        const HeatMapModel picture(r.table, heat_map_marks(r, own.positions, options.top));
        output.stream() << heat_map_svg(picture, document.caption);
        output.finish();
        run.exit_status = exit_status;
        return;
    }
    // CSV follows the same plan-or-slots rule as xlsx, the table shows both, and JSONL writes the
    // same single JSON document as JSON.
    switch (output.format(options.format)) {
        case OutputFormat::kCsv:
            write_csv(r.plan.empty() ? slots_table(r, options.top) : plan_table(r, own.positions),
                      output.stream());
            break;
        case OutputFormat::kTable:
            write_aligned(slots_table(r, options.top), output.stream());
            if (!r.plan.empty()) {
                output.stream() << '\n';
                write_aligned(plan_table(r, own.positions), output.stream());
            }
            break;
        case OutputFormat::kJson:
        case OutputFormat::kJsonl: {
            Json json = recommendation_json(r, options.top, now);
            // plan_json takes own for the item ids and the given positions.
            if (!r.plan.empty()) json["plan"] = plan_json(r, own);
            output.stream() << json_text(json, 2) << '\n';
            break;
        }
    }
    output.finish();
    run.exit_status = exit_status;
}

// The workbook formats plus svg; the --format validator accepts exactly these names.
std::vector<std::string> recommend_format_names() {
    std::vector<std::string> names = workbook_format_names();
    names.emplace_back("svg");
    return names;
}

// Accepts a text only when parse_hour_list succeeds, for example "0-7,13". run_recommend
// dereferences that parse without checking it again.
CLI::Validator hour_list_validator() {
    return CLI::Validator(
        [](std::string& text) {
            return parse_hour_list(text) ? std::string{}
                                         : "not a list of hours 0-23 (like 0-7,13): " + text;
        },
        "LIST");
}

// A link must be UTF-8 and yield a numeric item id; any other text fails at parse time.
CLI::Validator item_link_validator() {
    return CLI::Validator(
        [](std::string& link) {
            if (!is_valid_utf8(link)) return std::string("the link is not UTF-8");
            if (!is_item_id(item_id_from_link(text_of_utf8(link))))
                return std::string("not an item link with a numeric id=: ") + link;
            return std::string{};
        },
        "URL");
}

}  // namespace

void add_recommend_command(CLI::App& app, CliRun& run) {
    auto options = std::make_shared<RecommendCliOptions>();
    CLI::App* command = app.add_subcommand(
        "recommend",
        "Rank the week's hours for delisting the own item: more buyer traffic and fewer, weaker "
        "competitors score higher; several own items get a plan");
    command
        ->add_option("--rows", options->rows,
                     "The rows: json, jsonl or csv output of read (- is standard input)")
        ->required();
    // Exactly one option from this group is allowed, so sales, links and the shop are never mixed.
    CLI::Option_group* own = command->add_option_group("own items", "The own items (one kind)");
    // Comma-separated values become one sales figure each, and each is checked to lie from 0 to
    // kMaxCount.
    own->add_option("--own-sales", options->own_sales,
                    "The own items' sales, comma-separated; several make a plan")
        ->delimiter(',')
        ->check(number_from_to(0, kMaxCount));
    own->add_option("--own-link", options->own_links,
                    "An own item's link, looked up; repeat for a plan")
        ->check(item_link_validator());
    own->add_flag("--own-shop", options->own_shop,
                  "Every item your shop has on sale (needs the seller's session, as shop does); "
                  "their sales are looked up as links' are");
    own->require_option(1);
    add_shop_option(*command, options->shop);
    command
        ->add_option("--exclude-hours", options->exclude_hours,
                     "Hours never recommended, like 0-7,13")
        ->check(hour_list_validator());
    // At least one hour and at most half of kSlotCount.
    command
        ->add_option("--min-gap", options->min_gap,
                     "Hours at least between the slots of a plan, round the week")
        ->check(number_from_to(1, kSlotCount / 2))
        ->capture_default_str();
    command->add_option("--top", options->top, "How many slots to list")
        ->check(number_from_to(1, kSlotCount))
        ->capture_default_str();
    command->add_option("--traffic", options->traffic,
                        "A file of 24 non-negative numbers, the traffic of hours 0 to 23");
    add_clock_options(*command, options->clock, "Count from that day at 00:00 (default: now)");
    command
        ->add_option("--format", options->format,
                     "table (the default on a terminal), csv or xlsx (to --output; the plan for "
                     "several items), json (otherwise) or svg (the week's heat map as a picture)")
        ->check(CLI::IsMember(recommend_format_names()));
    add_output_option(command, options->output);
    // The callback holds the shared options, so the bound fields outlive this function and are
    // filled by the time it runs.
    command->callback([options, &run] { run_recommend(*options, run); });
}

}  // namespace delist::cli
