/*
 * Runs the `recommend` command end to end through run_cli and checks what it prints, mostly on
 * small JSON-lines rows files written into a temporary directory. Tests pass options such as
 * --own-sales, --own-link, --min-gap, --exclude-hours, --traffic, --today or --now and --format.
 * They then parse the JSON, CSV or SVG result and compare ranked slots, plans, exit statuses and
 * messages on standard error. The week is 168 hour slots, and slot_index and slot_distance place a
 * day offset and hour on it. A clock test repeats `read` and `recommend` under several machine
 * time zones and requires the same answer each time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "../machine_zones.hpp"
#include "analysis/recommend.hpp"
#include "cli_process.hpp"
#include "sim_catalog.hpp"
#include "sim_environment.hpp"
#include "store/table.hpp"
#include "temp_dir.hpp"
#include "text/encoding.hpp"
#include "xml_tree.hpp"

namespace delist {
namespace {

using nlohmann::json;

// Writes content into a file of dir and gives its path.
std::string file(const test::TempDir& dir, const std::string& name, const std::string& content) {
    const std::string path = dir.file(name);
    write_whole_file(path, content);
    return path;
}

// Saturday 2026-12-12 is the first day: a far stronger rival on Friday 21 (the busiest hour of
// the busiest day), a weak one beside it and a crown seller on Sunday 20.
std::string fixed_rows() {
    // With --today 2026-12-12 as day 0, the 18th is day 6 and the 13th day 1. The rival's 5000 and
    // the neighbour's 150 exceed the own sales of 100 used below, while the 20 of the small shop
    // does not.
    return u8s(
        u8R"({"delist_time": "2026-12-18 21:10:00", "sales": "5000", "nick": "强敌"}
{"delist_time": "2026-12-18 21:40:00", "sales": "20", "nick": "小店"}
{"delist_time": "2026-12-13 20:05:00", "sales": "150", "nick": "邻居"}
)");
}

// Pins --today so every run starts at Saturday midnight and its dates are fixed, then appends the
// extra options after the base ones. For example, args(rows, {"--top", "3"}) gives recommend
// --rows rows --today 2026-12-12 --top 3.
std::vector<std::string> args(const std::string& rows, std::vector<std::string> more) {
    std::vector<std::string> all = {"recommend", "--rows", rows, "--today", "2026-12-12"};
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

// Searches the slots array linearly for the entry with this date and hour. A miss records a
// non-fatal failure and returns a static null json rather than a dangling reference, so the
// caller's next .at() on it throws instead of reading garbage.
const json& slot_at(const json& slots, const std::string& date, int hour) {
    for (const json& slot : slots) {
        if (slot.at("date") == date && slot.at("hour") == hour) return slot;
    }
    static const json none;
    ADD_FAILURE() << date << " " << hour;
    return none;
}

TEST(CliRecommendTest, RanksTheSlotsForOneItemWithTheirReasons) {
    test::TempDir dir;
    const std::string rows = file(dir, "rows.jsonl", fixed_rows());
    const CliResult result = run_cli(args(rows, {"--own-sales", "100", "--format", "json"}));
    ASSERT_EQ(result.status, 0) << result.err;
    const json out = json::parse(result.out);
    EXPECT_FALSE(out.contains("plan"));
    const json& slots = out.at("slots");
    // Without --top, five slots are listed.
    ASSERT_EQ(slots.size(), 5u);
    // Friday 21 is lost to the rival; Saturday 21 has the same traffic and no one near it. Sunday
    // 21 would tie with it, but the crown seller delists in the hour before.
    EXPECT_EQ(out.at("time_zone"), "+08:00");
    // With --today, now is midnight of that day.
    EXPECT_EQ(out.at("now"), "2026-12-12 00:00:00");
    // All three rows have readable delisting times, and none is one of the seller's own.
    EXPECT_EQ(out.at("rows"), json({{"placed", 3}, {"own", 0}, {"unplaced", 0}}));
    // Score, traffic_share and reason are copied from the output itself, so this comparison pins
    // every other field exactly and leaves those computed values to the looser checks that follow.
    EXPECT_EQ(slots[0], json({{"rank", 1},
                              {"date", "2026-12-12"},
                              {"weekday", u8s(u8"周六")},
                              {"hour", 21},
                              {"score", slots[0].at("score")},
                              {"traffic_share", slots[0].at("traffic_share")},
                              {"weekday_factor", 1.01},
                              {"competition", 0.0},
                              {"stronger", 0},
                              {"weaker", 0},
                              {"unknown", 0},
                              {"strongest_nick", nullptr},
                              {"strongest_sales", nullptr},
                              {"strongest_own_item", nullptr},
                              {"relist_at", "2026-12-12 21:00:00"},
                              {"reason", slots[0].at("reason")}}));
    EXPECT_NE(slots[0].at("reason").get<std::string>().find(u8s(u8"周六 21点")), std::string::npos)
        << slots[0];
    EXPECT_EQ(slots[1].at("date"), "2026-12-17");
    EXPECT_EQ(slots[1].at("weekday"), u8s(u8"周四"));
    // Slot 21 has no competitor, so its traffic share is just the default curve's value for hour
    // 21, up to rounding.
    EXPECT_NEAR(slots[0].at("traffic_share").get<double>(), default_traffic_curve()[21], 0.005);
    EXPECT_GT(slots[0].at("score").get<double>(), slots[1].at("score").get<double>());

    // Every slot with --top 168: the crowded ones carry their competitors.
    const CliResult all =
        run_cli(args(rows, {"--own-sales", "100", "--format", "json", "--top", "168"}));
    ASSERT_EQ(all.status, 0) << all.err;
    const json every = json::parse(all.out).at("slots");
    // With --top 168, all 7 × 24 slots come back.
    ASSERT_EQ(every.size(), 168u);
    const json& friday = slot_at(every, "2026-12-18", 21);
    EXPECT_EQ(friday.at("stronger"), 1);
    EXPECT_EQ(friday.at("weaker"), 1);
    EXPECT_EQ(friday.at("strongest_nick"), u8s(u8"强敌"));
    EXPECT_EQ(friday.at("strongest_sales"), 5000);
    // Losing to a 5000-sales rival puts Friday 21 last of all 168.
    EXPECT_EQ(friday.at("rank"), 168);
    // Each rival in the hour adds (its sales + 1) / (own sales + 1), the weaker one included:
    // 5001/101 ≈ 49.515 plus 21/101 ≈ 0.208 gives about 49.723.
    EXPECT_NEAR(friday.at("competition").get<double>(), 5001.0 / 101 + 21.0 / 101, 1e-3);
    EXPECT_NE(friday.at("reason").get<std::string>().find(u8s(u8"强敌")), std::string::npos);
    // The neighbour's 150 against the own 100 makes it the one stronger rival here, although it
    // delists at 20:05, in the hour before.
    const json& sunday = slot_at(every, "2026-12-13", 21);
    EXPECT_EQ(sunday.at("stronger"), 1);
    EXPECT_EQ(sunday.at("strongest_nick"), u8s(u8"邻居"));
    // With --today the week starts at midnight: no slot has passed yet.
    EXPECT_EQ(slot_at(every, "2026-12-12", 0).at("relist_at"), "2026-12-12 00:00:00");

    // The table for a terminal holds the same first slot.
    const CliResult table = run_cli(args(rows, {"--own-sales", "100", "--format", "table"}));
    ASSERT_EQ(table.status, 0) << table.err;
    // The table's text holds the best slot's relist time.
    EXPECT_NE(table.out.find("2026-12-12 21:00:00"), std::string::npos) << table.out;
}

// The same read twice in one rows file (a keyword read again, a saved read added): every item
// counts once, by its last row, in `recommend` and in `grid`.
TEST(CliRecommendTest, AnItemInSeveralRowsCountsOnce) {
    test::TempDir dir;
    const std::string once = u8s(
        u8R"({"item_id": "9001", "delist_time": "2026-12-18 21:10:00", "sales": "5000", "nick": "强敌"}
{"item_id": "9002", "delist_time": "2026-12-18 21:40:00", "sales": "20", "nick": "小店"}
{"item_id": "9003", "delist_time": "2026-12-13 20:05:00", "sales": "150", "nick": "邻居"}
)");
    const std::string single = file(dir, "once.jsonl", once);
    // Twice the same three lines, item ids and all.
    const std::string doubled = file(dir, "twice.jsonl", once + once);
    const std::vector<std::vector<std::string>> commands = {
        args(single, {"--own-sales", "100", "--format", "json"}),
        args(single, {"--own-sales", "300,100,40", "--min-gap", "3", "--format", "json"}),
        {"grid", "--rows", single, "--view", "sales", "--today", "2026-12-12", "--format", "json"}};
    // Each command is taken by value, so std::replace can swap the rows path in this copy only.
    for (std::vector<std::string> command : commands) {
        const CliResult one = run_cli(command);
        ASSERT_EQ(one.status, 0) << one.err;
        // Replaces only the argument equal to the single file's path, leaving every other option
        // the same.
        std::replace(command.begin(), command.end(), single, doubled);
        const CliResult two = run_cli(command);
        ASSERT_EQ(two.status, 0) << two.err;
        // Whole-document equality also covers the row counts, so a duplicated item would show up
        // as a doubled count or a changed score.
        EXPECT_EQ(json::parse(two.out), json::parse(one.out)) << command[0];
    }
}

TEST(CliRecommendTest, SeveralSalesMakeAPlanThatKeepsGapAndExcludedHours) {
    test::TempDir dir;
    const std::string rows = file(dir, "rows.jsonl", fixed_rows());
    const CliResult result =
        run_cli(args(rows, {"--own-sales", "100,300,50,300", "--min-gap", "5", "--exclude-hours",
                            "0-7,21", "--format", "json", "--top", "168"}));
    ASSERT_EQ(result.status, 0) << result.err;
    const json out = json::parse(result.out);
    for (const json& slot : out.at("slots")) {
        const int hour = slot.at("hour");
        // The exclusions hold for the ranked slots as well as for the plan.
        EXPECT_TRUE(hour > 7 && hour != 21) << hour;
    }
    const json& plan = out.at("plan");
    ASSERT_EQ(plan.size(), 4u);
    // Stronger first, equal sales in the order given.
    const int items[] = {2, 4, 1, 3};
    const int sales[] = {300, 300, 100, 50};
    std::vector<int> hours_of_week;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        EXPECT_EQ(plan[i].at("item"), items[i]);
        EXPECT_EQ(plan[i].at("own_sales"), sales[i]);
        const json& slot = plan[i].at("slot");
        ASSERT_TRUE(slot.is_object()) << plan[i];
        const int hour = slot.at("hour");
        EXPECT_TRUE(hour > 7 && hour != 21) << hour;
        // Turns the day of the month into a day offset from the 12th, which works because every
        // slot falls between the 12th and the 18th.
        const int day = std::stoi(slot.at("date").get<std::string>().substr(8)) - 12;
        hours_of_week.push_back(slot_index(day, hour));
    }
    // Every pair of planned slots must be at least --min-gap hours apart, not just neighbours in
    // the plan.
    for (std::size_t a = 0; a < hours_of_week.size(); ++a)
        for (std::size_t b = a + 1; b < hours_of_week.size(); ++b)
            EXPECT_GE(slot_distance(hours_of_week[a], hours_of_week[b]), 5) << a << " " << b;
    // The first slot listed is the strongest item's first choice.
    EXPECT_EQ(out.at("slots")[0].at("date"), plan[0].at("slot").at("date"));
    EXPECT_EQ(out.at("slots")[0].at("hour"), plan[0].at("slot").at("hour"));

    // CSV holds the plan, one line per item after the titles.
    const CliResult csv =
        run_cli(args(rows, {"--own-sales", "100,300,50,300", "--min-gap", "5", "--format", "csv"}));
    ASSERT_EQ(csv.status, 0) << csv.err;
    std::istringstream in(csv.out);
    const Table table = read_csv(in);
    EXPECT_EQ(table.columns.front(), "item");
    EXPECT_EQ(table.columns.back(), "relist_at");
    ASSERT_EQ(table.rows.size(), 4u);
    // The first line is item 2, the first of the two 300s.
    EXPECT_EQ(table.rows[0][0].text, "2");
}

// The heat map as SVG, to a file or standard output: one cell per slot, the listed slots (or the
// plan's, numbered by the items' positions) outlined; the same slots as JSON names.
TEST(CliRecommendTest, SvgIsTheWeeksHeatMapWithTheRecommendedSlotsOutlined) {
    test::TempDir dir;
    const std::string rows = file(dir, "rows.jsonl", fixed_rows());
    const std::string path = dir.file("week.svg");
    // One item gives a ranked list, whose marks are numbered by rank. Three items give a plan,
    // whose marks carry the item numbers.
    const struct {
        const char* sales;
        const char* top;
    } cases[] = {{"100", "3"}, {"100,300,50", "5"}};
    for (const auto& c : cases) {
        const CliResult json_result =
            run_cli(args(rows, {"--own-sales", c.sales, "--top", c.top, "--format", "json"}));
        ASSERT_EQ(json_result.status, 0) << json_result.err;
        const json answer = json::parse(json_result.out);
        // Holds, for each slot that should be outlined, its slot index and the number drawn on it.
        std::vector<std::pair<int, int>> expected;  // slot, number
        const auto slot_of = [](const json& slot) {
            return slot_index(std::stoi(slot.at("date").get<std::string>().substr(8)) - 12,
                              slot.at("hour"));
        };
        // The marks follow whichever list the JSON answer holds: the plan's items in plan order,
        // or else the ranked slots.
        if (answer.contains("plan")) {
            for (const json& item : answer.at("plan"))
                expected.emplace_back(slot_of(item.at("slot")), item.at("item"));
        } else {
            for (const json& slot : answer.at("slots"))
                expected.emplace_back(slot_of(slot), slot.at("rank"));
        }

        // Written to a file, the SVG leaves standard output empty, while "-" sends the same bytes
        // to standard output.
        const CliResult written = run_cli(args(
            rows, {"--own-sales", c.sales, "--top", c.top, "--format", "svg", "--output", path}));
        ASSERT_EQ(written.status, 0) << written.err;
        EXPECT_EQ(written.out, "");
        const std::string svg = read_whole_file(path);
        const CliResult out = run_cli(args(
            rows, {"--own-sales", c.sales, "--top", c.top, "--format", "svg", "--output", "-"}));
        ASSERT_EQ(out.status, 0) << out.err;
        EXPECT_EQ(out.out, svg);

        test::XmlElement root;
        try {
            root = test::parse_xml(svg);
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
        const auto cells = root.all("rect", "cell");
        // One cell per slot, in slot order, since the best slot's index is used to pick its cell
        // below.
        ASSERT_EQ(cells.size(), static_cast<std::size_t>(kSlotCount)) << c.sales;
        std::set<std::string> fills;
        for (const auto* cell : cells) fills.insert(cell->attribute("fill"));
        // The best slot has the scale's brightest end.
        EXPECT_EQ(cells.at(static_cast<std::size_t>(expected.front().first))->attribute("fill"),
                  "#fde725")
            << c.sales;
        // More than ten distinct fills show a graded scale rather than a few fixed colours.
        EXPECT_GT(fills.size(), 10u);
        const auto outlines = root.all("rect", "mark");
        const auto numbers = root.all("text", "mark-number");
        ASSERT_EQ(outlines.size(), expected.size()) << c.sales;
        ASSERT_EQ(numbers.size(), expected.size()) << c.sales;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // The marks come in the same order as the expected list, each naming its slot in
            // data-slot.
            EXPECT_EQ(std::stoi(outlines[i]->attribute("data-slot")), expected[i].first) << i;
            EXPECT_EQ(numbers[i]->text, std::to_string(expected[i].second)) << i;
        }
    }
    // A picture is no table: no other format's output, and no half-written file on a bad path.
    const CliResult bad = run_cli(
        args(rows, {"--own-sales", "1", "--format", "svg", "--output", dir.file("none/week.svg")}));
    EXPECT_EQ(bad.status, 1);
}

TEST(CliRecommendTest, OwnLinksAreLookedUpAndAFailedOneIsTold) {
    test::TempDir dir;
    const std::string rows = file(dir, "rows.jsonl", fixed_rows());
    const auto& catalog = test_sim().catalog();
    // Real item ids from the simulated catalogue for this keyword, so look-ups and sales reads
    // succeed.
    const std::vector<std::string> ids = catalog.keyword_ids(text_of_utf8(u8s(u8"连衣裙")));
    // An id the simulated marketplace does not know.
    const std::string unknown = "http://item.taobao.com/item.htm?id=999999999";
    auto link = [](const std::string& id) {
        // The trailing &spm parameter checks that the id is still taken from a link with more
        // query parameters.
        return "http://item.taobao.com/item.htm?id=" + id + "&spm=1";
    };

    // Order good, unknown, good: the unknown link is own item 2, and the found ones are items 1
    // and 3.
    const CliResult result = run_cli(args(rows, {"--own-link", link(ids[0]), "--own-link", unknown,
                                                 "--own-link", link(ids[1]), "--format", "json"}));
    // Status 3 means a partial run: the items that were found are still planned.
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_NE(result.err.find("own item 2 (" + unknown + ") is left out"), std::string::npos)
        << result.err;
    // The reasons go with it, the look-up's and the sales', each with its code.
    EXPECT_NE(result.err.find("look-up: gateway error 15: Remote service error (item not found) "
                              "[gateway_error]; sales: item page: HTTP 404 [http_status]"),
              std::string::npos)
        << result.err;
    const json plan = json::parse(result.out).at("plan");
    ASSERT_EQ(plan.size(), 2u);
    std::set<std::pair<int, int>> planned;
    // Compared as a set, because the plan orders items by sales, not by position.
    for (const json& entry : plan)
        planned.insert({entry.at("item").get<int>(), entry.at("own_sales").get<int>()});
    EXPECT_EQ(planned, (std::set<std::pair<int, int>>{{1, catalog.item(ids[0])->sales},
                                                      {3, catalog.item(ids[1])->sales}}));

    // With no usable own item, status is 4 and nothing is written to standard output.
    const CliResult none = run_cli(args(rows, {"--own-link", unknown, "--format", "json"}));
    EXPECT_EQ(none.status, 4);
    EXPECT_NE(none.err.find("no own item could be used"), std::string::npos) << none.err;
    EXPECT_TRUE(none.out.empty());
}

TEST(CliRecommendTest, ATrafficFileReplacesTheCurve) {
    test::TempDir dir;
    // One competitor, far from the early peak.
    const std::string rows =
        file(dir, "rows.jsonl", "{\"delist_time\": \"2030-01-01 10:00:00\", \"sales\": \"9\"}\n");
    // The curve is 24 values: hours 0 to 2 are 1, hour 3 is 30 and hours 4 to 23 are 1. Commas and
    // spaces both separate values, and the total is 3 + 30 + 20 = 53.
    std::string early = "1, 1, 1, 30\n";
    for (int hour = 4; hour < 24; ++hour) early += "1 ";
    const CliResult result = run_cli(args(rows, {"--own-sales", "1", "--format", "json",
                                                 "--traffic", file(dir, "early.txt", early)}));
    ASSERT_EQ(result.status, 0) << result.err;
    const json first = json::parse(result.out).at("slots")[0];
    // Hour 3 holds 30/53 ≈ 56.6 percent of the traffic, so it wins on the day with no rival near
    // it.
    EXPECT_EQ(first.at("hour"), 3);
    EXPECT_EQ(first.at("traffic_share"), 56.6);  // 30 of 53
}

// Slots are weekdays and hours of every week: rows dated a week ahead or kept from last week
// count where they delist, and the answer says what it placed and how old the rows are.
TEST(CliRecommendTest, EveryRowCountsOnTheWeeklyCircle) {
    test::TempDir dir;
    // Saturday 21:48: Friday 21 a week ahead (relisted this morning), Saturday 22 of last week,
    // a row whose delisting time cannot be read.
    const std::string rows = file(
        dir, "rows.jsonl",
        u8s(u8R"({"delist_time": "2026-12-25 21:10:00", "sales": "900", "nick": "下周", "list_time": "2026-12-18 21:10:00"}
{"delist_time": "2026-12-05 22:30:00", "sales": "900", "nick": "上周", "list_time": "2026-11-28 22:30:00"}
{"delist_time": "", "sales": "5", "nick": "无时间", "list_time": "2026-11-28 22:30:00"}
)"));
    // Uses --now instead of --today, so the week starts partway through Saturday's 21st hour.
    const auto run = [&](const std::string& now) {
        return run_cli({"recommend", "--rows", rows, "--own-sales", "100", "--now", now, "--format",
                        "json", "--top", "168"});
    };
    const CliResult result = run("2026-12-12 21:48");
    ASSERT_EQ(result.status, 0) << result.err;
    const json out = json::parse(result.out);
    EXPECT_EQ(out.at("now"), "2026-12-12 21:48:00");
    // The row with an empty delisting time is counted as unplaced and reported on standard error,
    // without failing the run.
    EXPECT_EQ(out.at("rows"), json({{"placed", 2}, {"own", 0}, {"unplaced", 1}}));
    EXPECT_NE(result.err.find("1 rows have no readable delisting time"), std::string::npos)
        << result.err;
    const json& slots = out.at("slots");
    // Friday 21 comes round next on the 18th; today's 21 is under way and counts as now; today's
    // 20 has passed and comes round a week later.
    EXPECT_EQ(slot_at(slots, "2026-12-18", 21).at("strongest_nick"), u8s(u8"下周"));
    EXPECT_EQ(slot_at(slots, "2026-12-12", 22).at("strongest_nick"), u8s(u8"上周"));
    EXPECT_EQ(slot_at(slots, "2026-12-12", 21).at("relist_at"), "2026-12-12 21:00:00");
    EXPECT_EQ(slot_at(slots, "2026-12-19", 20).at("relist_at"), "2026-12-19 20:00:00");
    // The times share one fixed text format, so string order is time order. No slot relists before
    // the start of the current hour.
    for (const json& slot : slots) EXPECT_GE(slot.at("relist_at"), "2026-12-12 21:00:00") << slot;

    // Ten days later the rows are old: still used, and the command says so.
    const CliResult later = run("2026-12-29 10:00");
    ASSERT_EQ(later.status, 0) << later.err;
    EXPECT_EQ(json::parse(later.out).at("rows").at("placed"), 2);
    EXPECT_NE(later.err.find("read about 10 days ago"), std::string::npos) << later.err;
}

TEST(CliRecommendTest, PlansFitWhereverTheWeekHasRoom) {
    test::TempDir dir;
    const std::string rows = file(dir, "rows.jsonl", fixed_rows());
    // Six slots 28 hours apart take 6 × 28 = 168 hours, the whole week, whereas seven would need
    // 196.
    const CliResult result = run_cli(args(
        rows, {"--own-sales", "600,500,400,300,200,100", "--min-gap", "28", "--format", "json"}));
    ASSERT_EQ(result.status, 0) << result.err;
    const json plan = json::parse(result.out).at("plan");
    ASSERT_EQ(plan.size(), 6u);
    for (const json& entry : plan) EXPECT_TRUE(entry.at("slot").is_object()) << entry;

    // Eight items in the fourteen evening hours: some delist beside an earlier one, which is named
    // as the seller's own, never as an anonymous rival.
    std::string evening;
    // An evening-weighted curve: hour 21 is 30, hour 22 is 29 and every other hour is 1.
    for (int hour = 0; hour < 24; ++hour) evening += hour == 21 ? "30 " : hour == 22 ? "29 " : "1 ";
    const CliResult close = run_cli(
        args(rows, {"--own-sales", "100,100,100,100,100,100,100,100", "--exclude-hours", "0-20,23",
                    "--traffic", file(dir, "evening.txt", evening), "--format", "json"}));
    ASSERT_EQ(close.status, 0) << close.err;
    int beside_own = 0;
    const json close_out = json::parse(close.out);
    for (const json& entry : close_out.at("plan")) {
        const json& slot = entry.at("slot");
        // Only slots with one of the seller's own items as their strongest neighbour are checked.
        if (slot.at("strongest_own_item").is_null()) continue;
        ++beside_own;
        // The name is built from the own item's number, so no rival nick stands in for it.
        EXPECT_EQ(slot.at("strongest_nick"),
                  u8s(u8"自己的第") + std::to_string(slot.at("strongest_own_item").get<int>()) +
                      u8s(u8"件宝贝"));
    }
    EXPECT_GT(beside_own, 0);

    // Seven do not fit: the weakest is told why and the run is partial.
    const CliResult crowded = run_cli(args(rows, {"--own-sales", "700,600,500,400,300,200,100",
                                                  "--min-gap", "28", "--format", "json"}));
    EXPECT_EQ(crowded.status, 3) << crowded.err;
    const json last = json::parse(crowded.out).at("plan").back();
    // Item 7 sells least, so it is planned last and is the one left without a slot.
    EXPECT_EQ(last.at("item"), 7);
    EXPECT_TRUE(last.at("slot").is_null());
    EXPECT_FALSE(last.at("reason").get<std::string>().empty());
    EXPECT_NE(crowded.err.find("own item 7 has no slot"), std::string::npos) << crowded.err;
}

// An own item whose sales cannot be read is never taken to sell 0.
TEST(CliRecommendTest, OwnItemsWithoutSalesAreLeftOutWithTheirReason) {
    test::TempDir dir;
    const std::string rows = file(dir, "rows.jsonl", fixed_rows());
    const auto& catalog = test_sim().catalog();
    const std::string salesless =
        "http://item.taobao.com/item.htm?id=" + salesless_item_id(catalog);
    const std::string good = "http://item.taobao.com/item.htm?id=" +
                             catalog.keyword_ids(text_of_utf8(u8s(u8"连衣裙"))).front();

    // The only own item has no readable sales, so the run fails with status 4 and prints nothing.
    const CliResult alone = run_cli(args(rows, {"--own-link", salesless, "--format", "json"}));
    EXPECT_EQ(alone.status, 4) << alone.err;
    EXPECT_NE(alone.err.find("HTTP 404"), std::string::npos) << alone.err;
    EXPECT_TRUE(alone.out.empty());

    const CliResult with_good =
        run_cli(args(rows, {"--own-link", salesless, "--own-link", good, "--format", "json"}));
    // Status 3: the salesless item is dropped and the good one is still ranked.
    EXPECT_EQ(with_good.status, 3) << with_good.err;
    const json out = json::parse(with_good.out);
    // One usable item: a ranking with where it delists now and what the best slot gains.
    EXPECT_FALSE(out.contains("plan"));
    ASSERT_TRUE(out.contains("current")) << out;
    const json& current = out.at("current");
    // The item's id is the text after "id=" in its link.
    const sim::SimItem item = *catalog.item(good.substr(good.find("id=") + 3));
    // Characters 11 and 12 of the "YYYY-MM-DD HH:MM:SS" delisting time are the hour it delists at
    // now.
    EXPECT_EQ(current.at("hour"), std::stoi(item.delist_time.substr(11, 2)));
    EXPECT_GE(current.at("rank").get<int>(), 1);
    // The gain is the best slot's score minus the score of the item's current slot.
    EXPECT_NEAR(out.at("gain").get<double>(),
                out.at("slots")[0].at("score").get<double>() - current.at("score").get<double>(),
                1e-3);
}

// "2天3时4分5秒" in seconds.
long long seconds_of(const std::string& time_left) {
    // Digits accumulate into number, and each unit word that follows adds number times its seconds
    // and resets number. For example, "2天3时4分5秒" gives 172800 + 10800 + 240 + 5 = 183845. Digits
    // with no unit after them are not added. Any other text records a failure and stops the scan.
    long long total = 0;
    long long number = 0;
    const std::pair<std::string, long long> units[] = {
        {u8s(u8"天"), 86400}, {u8s(u8"时"), 3600}, {u8s(u8"分"), 60}, {u8s(u8"秒"), 1}};
    for (std::size_t i = 0; i < time_left.size();) {
        if (time_left[i] >= '0' && time_left[i] <= '9') {
            number = number * 10 + (time_left[i++] - '0');
            continue;
        }
        bool known = false;
        for (const auto& [unit, seconds] : units) {
            if (time_left.compare(i, unit.size(), unit) != 0) continue;
            total += number * seconds;
            number = 0;
            i += unit.size();
            known = true;
        }
        if (!known) ADD_FAILURE() << time_left;
        if (!known) break;
    }
    return total;
}

// The same read and the same answer whatever zone the machine is set to, with the marketplace's
// gateway refusing a timestamp off Beijing time.
TEST(ClockTest, AReadAndItsAnswerAreTheSameUnderEveryMachineZone) {
    test::TempDir dir;
    std::vector<json> answers;
    // Each zone is passed to the child process as TZ, so only the machine's zone changes between
    // runs.
    for (const char* zone : kMachineZones) {
        const CliResult read =
            run_cli({"read", "--keyword", u8s(u8"连衣裙"), "--pages", "2", "--format", "json"},
                    {{"TZ", zone}});
        ASSERT_EQ(read.status, 0) << zone << ": " << read.err;
        const json document = json::parse(read.out);
        EXPECT_TRUE(document.at("status").at("failures").empty()) << zone;
        // The marketplace's now is taken after the read, so the expected time left can trail the
        // command's own by the read's duration.
        const DateTime now = marketplace_now();
        for (const json& row : document.at("rows")) {
            const DateTime delist = parse_time(row.at("delist_time").get<std::string>());
            // The absolute gap between delisting time and the marketplace's now, truncated to
            // whole seconds, must match the row's time_left within a minute.
            const long long expected =
                static_cast<long long>(std::fabs(time_difference(delist, now, 8)));
            EXPECT_NEAR(seconds_of(row.at("time_left")), expected, 60) << zone << " " << row;
        }
        // Each zone's read becomes its own rows file, named by how many answers have been
        // collected so far.
        const std::string rows =
            file(dir, std::string("rows-") + std::to_string(answers.size()), read.out);
        // The slots come round from the marketplace's now: an hour turning between two runs
        // would move them, so such a run is repeated.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const DateTime before = marketplace_now();
            const CliResult answer = run_cli({"recommend", "--rows", rows, "--own-sales", "300,120",
                                              "--min-gap", "30", "--format", "json"},
                                             {{"TZ", zone}});
            ASSERT_EQ(answer.status, 0) << zone << ": " << answer.err;
            // If the hour turned during the run, the answer is discarded. If the second attempt
            // also straddles an hour, nothing is kept and the count check below fails.
            if (marketplace_now().hour != before.hour) continue;
            json out = json::parse(answer.out);
            // now holds the minute of each run, so it is removed before comparing.
            out.erase("now");
            answers.push_back(std::move(out));
            break;
        }
    }
    // One answer per machine zone, each compared with the first.
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[1], answers[0]) << kMachineZones[1];
    EXPECT_EQ(answers[2], answers[0]) << kMachineZones[2];
}

TEST(CliRecommendTest, BadArgumentsAndFilesEndWithAMessage) {
    test::TempDir dir;
    const std::string rows = file(dir, "rows.jsonl", fixed_rows());
    // Only three values where 24 are needed.
    const std::string short_curve = file(dir, "short.txt", "1 2 3");
    std::string minus = "-1";
    // 24 values with a negative one for hour 0.
    for (int hour = 1; hour < 24; ++hour) minus += " 1";
    const std::string minus_file = file(dir, "minus.txt", minus);
    // Each entry pairs an argument list with the exit status and a piece of the expected message.
    // Option errors end with 2, and unreadable or malformed traffic files end with 1.
    expect_failures({
        {{"recommend", "--rows", rows}, 2, "Exactly 1 option from"},
        {{"recommend", "--rows", rows, "--own-sales", "1", "--own-link",
          "http://item.taobao.com/item.htm?id=1"},
         2,
         "Exactly 1 option from"},
        {{"recommend", "--rows", rows, "--own-sales", "1,-2"}, 2, "--own-sales"},
        {{"recommend", "--rows", rows, "--own-link", "http://item.taobao.com/item.htm?spm=1"},
         2,
         "not an item link"},
        {{"recommend", "--rows", rows, "--own-sales", "1", "--exclude-hours", "0-24"},
         2,
         "not a list of hours"},
        {{"recommend", "--rows", rows, "--own-sales", "1", "--min-gap", "0"}, 2, "--min-gap"},
        {{"recommend", "--rows", rows, "--own-sales", "1", "--top", "0"}, 2, "--top"},
        {{"recommend", "--rows", rows, "--own-sales", "1", "--today", "2026-02-30"},
         2,
         "not a date"},
        {{"recommend", "--rows", rows, "--own-sales", "1", "--now", "2026-12-12"},
         2,
         "not a time (YYYY-MM-DD HH:MM)"},
        {{"recommend", "--rows", rows, "--own-sales", "1", "--now", "2026-12-12 10:00", "--today",
          "2026-12-12"},
         2,
         "excludes"},
        {{"recommend", "--rows", rows, "--own-sales", "1", "--traffic", short_curve},
         1,
         "short.txt: 24 values needed, found 3"},
        {{"recommend", "--rows", rows, "--own-sales", "1", "--traffic", minus_file},
         1,
         "minus.txt: negative value for hour 0"},
        {{"recommend", "--rows", rows, "--own-sales", "1", "--traffic", rows + ".none"},
         1,
         "cannot read"},
    });
}

}  // namespace
}  // namespace delist
