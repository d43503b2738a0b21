// delist-cli watch against market-sim: watches added, listed and removed, and runs that read
// what is due, compare it with the watch's previous read and tell what moved.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "cli_process.hpp"
#include "sim_environment.hpp"
#include "slot_taken_case.hpp"
#include "store/watch_claim.hpp"
#include "store/watch_run.hpp"
#include "temp_dir.hpp"
#include "text/time.hpp"

namespace delist {
namespace {

using nlohmann::json;

// The sim's data follow from the keyword; an ASCII one is the same bytes in GBK.
constexpr const char* kKeyword = "watchdress";

// Gives each test its own temporary data directory, handed to every CLI call through
// DELIST_DATA_DIR, so the watches and reads saved by one call are what the next call sees.
class DataDir : public test::TempDir {
  public:
    std::map<std::string, std::string> env() const {
        return {{"DELIST_DATA_DIR", path().string()}};
    }
    CliResult run(const std::vector<std::string>& args) const { return run_cli(args, env()); }
    // Runs `watch add` and returns the first line of its output, which the tests compare with the
    // new watch's id ("1", "2"); a failed add is recorded as a test failure, but whatever first
    // line there is still comes back.
    std::string add(const std::vector<std::string>& args) const {
        std::vector<std::string> all = {"watch", "add"};
        all.insert(all.end(), args.begin(), args.end());
        const CliResult added = run(all);
        EXPECT_EQ(added.status, 0) << added.err;
        return added.out.substr(0, added.out.find('\n'));
    }
    // Checks the exit status against the one expected (0 unless given), then parses stdout; output
    // that is not JSON makes json::parse throw, which fails the test.
    json run_json(const std::vector<std::string>& extra, int status = 0) const {
        std::vector<std::string> args = {"watch", "run", "--format", "json"};
        args.insert(args.end(), extra.begin(), extra.end());
        const CliResult ran = run(args);
        EXPECT_EQ(ran.status, status) << ran.err;
        return json::parse(ran.out);
    }
};

// The sim's items of the keyword with the move switched as asked.
std::vector<sim::SimItem> keyword_items(bool moved) {
    sim::MarketSim& sim = test_sim();
    // The catalog gives each item as it stands in the sim's current move state, so the state is
    // switched before copying, and switched off again so later code starts unmoved; the copies
    // keep the switched state's values, in the order keyword_ids lists them.
    sim.set_moved(moved);
    std::vector<sim::SimItem> items;
    for (const std::string& id : sim.catalog().keyword_ids(kKeyword))
        items.push_back(*sim.catalog().item(id));
    sim.set_moved(false);
    return items;
}

// The member names of an object, in their order.
std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
    // ordered_json keeps members in the order the text had them; plain json would sort them, and
    // the key-order checks below would pass for any order.
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// A set, so the comparison ignores order and duplicates; at() throws if an element has no item_id.
std::set<std::string> ids_of(const json& list) {
    std::set<std::string> ids;
    for (const json& item : list) ids.insert(item.at("item_id").get<std::string>());
    return ids;
}

TEST(CliWatchTest, AddListAndRemove) {
    DataDir data;
    // One own item given as a link and one as a bare id; the list shows both reduced to the bare
    // id.
    EXPECT_EQ(
        data.add({"--keyword", kKeyword, "--pages", "3", "--every", "6", "--own-link",
                  "https://item.example/item.htm?id=123456789012", "--own-link", "223456789012"}),
        "1");
    // With no --every, the watch gets 24 hours.
    EXPECT_EQ(data.add({"--keyword", "coat", "--own-sales", "40"}), "2");
    const CliResult list = data.run({"watch", "list", "--format", "json"});
    ASSERT_EQ(list.status, 0) << list.err;
    const json watches = json::parse(list.out).at("watches");
    ASSERT_EQ(watches.size(), 2u);
    EXPECT_EQ(watches[0].at("keyword"), kKeyword);
    EXPECT_EQ(watches[0].at("pages"), 3);
    EXPECT_EQ(watches[0].at("every_hours"), 6);
    EXPECT_EQ(watches[0].at("own_items"), json({"123456789012", "223456789012"}));
    // A watch that has never run has a null last_run.
    EXPECT_TRUE(watches[0].at("last_run").is_null());
    EXPECT_EQ(watches[1].at("every_hours"), 24);
    EXPECT_EQ(watches[1].at("own_sales"), 40);
    const CliResult table = data.run({"watch", "list", "--format", "table"});
    EXPECT_NE(table.out.find("sales 40"), std::string::npos) << table.out;

    EXPECT_EQ(data.run({"watch", "remove", "1"}).status, 0);
    EXPECT_EQ(json::parse(data.run({"watch", "list", "--format", "json"}).out)["watches"].size(),
              1u);
    // Each case gives the arguments, the exit status wanted and a piece of the error text: 1 when
    // the watch asked for is not there, 2 for arguments that are refused.
    expect_failures(
        {
            {{"watch", "remove", "1"}, 1, "there is no watch 1"},
            {{"watch", "remove", "x"}, 1, "there is no watch x"},
            {{"watch", "add", "--keyword", "a", "--own-sales", "3", "--own-link", "123456789012"},
             2,
             "excludes"},
            {{"watch", "add", "--keyword", "a", "--own-link", "https://x.example/?id=abc"},
             2,
             "not an item id"},
            {{"watch", "add", "--keyword", "a", "--every", "0"}, 2, "--every"},
            {{"watch", "add", "--pages", "2"}, 2, "--keyword"},
            {{"watch", "run", "--format", "csv"}, 2, "--format"},
            // A clock past the years the program serves would leave a watch never due again.
            {{"watch", "run", "--now", "9999-12-31 23:59"}, 2, "out of range (years 2000 to 2100)"},
            {{"watch", "run", "--now", "1999-12-31 23:59"}, 2, "out of range"},
            {{"watch", "run", "--today", "2101-01-01"}, 2, "out of range"},
        },
        data.env());
}

TEST(CliWatchTest, TheSecondRunAfterTheMoveReportsThoseItemsAsMovedAndNothingElse) {
    DataDir data;
    data.add({"--keyword", kKeyword});
    // The first read has no earlier read to compare with, so previous_read_id is null and read ids
    // start at 1.
    const json first = data.run_json({});
    ASSERT_EQ(first.at("watches").size(), 1u);
    EXPECT_EQ(first["time_zone"], "+08:00");
    EXPECT_EQ(first["watches"][0].at("read_id"), 1);
    EXPECT_TRUE(first["watches"][0].at("previous_read_id").is_null());

    std::set<std::string> expected;
    const auto before = keyword_items(false);
    const auto after = keyword_items(true);
    // Only the first 80 items count because a watch with default pages reads two pages of 40; an
    // item is expected as moved when its delist time differs between the two states.
    for (std::size_t i = 0; i < 80; ++i)  // two pages of 40
        if (before[i].delist_time != after[i].delist_time) expected.insert(before[i].id);
    ASSERT_EQ(expected.size(), 16u);

    // The move is on only for this run, and it is switched off before any assertion can stop the
    // test, so other tests see the sim unmoved.
    test_sim().set_moved(true);
    // --all reads the watch even though it was just read and is not due again.
    const json second = data.run_json({"--all"});
    test_sim().set_moved(false);
    const json& watch = second.at("watches").at(0);
    EXPECT_EQ(watch.at("id"), 1);
    EXPECT_EQ(watch.at("keyword"), kKeyword);
    EXPECT_EQ(watch.at("read_id"), 2);
    EXPECT_EQ(watch.at("previous_read_id"), 1);
    EXPECT_EQ(ids_of(watch.at("moved")), expected);
    EXPECT_EQ(watch.at("new"), json::array());
    EXPECT_EQ(watch.at("gone"), json::array());
    EXPECT_EQ(watch.at("alerts"), json::array());
    // The move changes only delist times, so every moved item's sales change is 0.
    for (const json& moved : watch["moved"]) {
        EXPECT_EQ(moved.at("sales_change"), 0);
        EXPECT_NE(moved.at("old_delist_time"), moved.at("new_delist_time"));
    }
    // The same compared as `history diff` compares the two saved reads.
    const CliResult diff = data.run({"history", "diff", "1", "2", "--format", "json"});
    ASSERT_EQ(diff.status, 0) << diff.err;
    EXPECT_EQ(json::parse(diff.out).at("moved"), watch.at("moved"));

    // The sim is unmoved again, so read 3 finds the same 16 items back at their old times: 16
    // moved against read 2.
    const CliResult text = data.run({"watch", "run", "--all"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("read 3 against read 2: 0 new, 0 gone, 16 moved, 0 alerts"),
              std::string::npos)
        << text.out;
}

TEST(CliWatchTest, AnOwnItemsSlotTakenByAStrongerCompetitorRaisesOneAlert) {
    // Yields nothing when the sim's data hold no fitting pair of own item and rival, hence the
    // assertion before its fields are used.
    const auto fixture = slot_taken_case(test_sim(), "watchslot");
    ASSERT_TRUE(fixture) << "no own item in the sim's data fits";

    DataDir data;
    data.add({"--keyword", fixture->keyword, "--pages", "6", "--own-link",
              "https://item.example/item.htm?id=" + fixture->own_id});
    // The first run has no previous read, so there is nothing to raise an alert against.
    EXPECT_EQ(data.run_json({})["watches"][0].at("alerts"), json::array());
    test_sim().set_moved(true);
    const CliResult second = data.run({"watch", "run", "--all", "--format", "json"});
    test_sim().set_moved(false);
    ASSERT_EQ(second.status, 0) << second.err;
    // Parsed in order: scripts read the digest by these names, in this order.
    const auto digest = nlohmann::ordered_json::parse(second.out);
    EXPECT_EQ(keys_of(digest), (std::vector<std::string>{"time_zone", "watches"}));
    EXPECT_EQ(keys_of(digest["watches"][0]),
              (std::vector<std::string>{"id", "keyword", "read_id", "previous_read_id", "new",
                                        "gone", "moved", "alerts"}));
    const auto& alerts = digest["watches"][0].at("alerts");
    ASSERT_EQ(alerts.size(), 1u) << alerts.dump(1);
    const auto& alert = alerts[0];
    EXPECT_EQ(keys_of(alert), (std::vector<std::string>{"item_id", "own_item", "weekday", "hour",
                                                        "nick", "sales", "text"}));
    EXPECT_EQ(alert.at("item_id"), fixture->rival_id);
    EXPECT_EQ(alert.at("own_item"), 1);
    // The alert's hour is the hour of the rival's delist time as the sim gives it under the move.
    EXPECT_EQ(alert.at("hour"), parse_time(fixture->rival_delist_time).hour);
    EXPECT_EQ(alert.at("sales"), fixture->rival_sales);
    EXPECT_FALSE(alert.at("nick").get<std::string>().empty());
    // The alert's text has to name the rival's nick.
    EXPECT_NE(alert.at("text").get<std::string>().find(alert.at("nick").get<std::string>()),
              std::string::npos);
}

TEST(CliWatchTest, AWatchThatIsNotDueIsNotRead) {
    DataDir data;
    data.add({"--keyword", kKeyword, "--every", "24"});
    struct Case {
        const char* now;
        bool read;
    };
    // Every 24 hours from a first read at 08:00: the next read is due at exactly 08:00 the next
    // day, and a run one hour after that read finds nothing due.
    const Case cases[] = {
        {"2030-01-01 08:00", true},   // never run
        {"2030-01-02 07:59", false},  // a minute short of a day
        {"2030-01-02 08:00", true},
        {"2030-01-02 09:00", false},
    };
    for (const Case& c : cases) {
        // The search counter is compared before and after each run to show that a watch that is
        // not due sends no request at all, not merely that it is left out of the digest.
        const long searches = test_sim().requests(sim::SimCounter::kSearch);
        const json digest = data.run_json({"--now", c.now});
        EXPECT_EQ(digest.at("watches").size(), c.read ? 1u : 0u) << c.now;
        // Only two of the four runs read, so the last run stays at the second read's --now and the
        // last read id is 2.
        EXPECT_EQ(test_sim().requests(sim::SimCounter::kSearch) > searches, c.read) << c.now;
    }
    const json watch =
        json::parse(data.run({"watch", "list", "--format", "json"}).out)["watches"][0];
    EXPECT_EQ(watch.at("last_run"), "2030-01-02 08:00:00");
    EXPECT_EQ(watch.at("last_read_id"), 2);
}

TEST(CliWatchTest, ExitStatusTellsWhetherSomeOrNoReadsFailed) {
    struct Case {
        int pages_before_block;  // -1: no block
        int status;
        std::vector<bool> read;
    };
    // pages_before_block is how many pages the sim serves before redirecting to login. Each watch
    // reads two pages, so a block after 2 lets the first watch finish and fails the second (status
    // 3); a block at 0 fails both (status 4).
    const Case cases[] = {
        {-1, 0, {true, true}},
        {2, 3, {true, false}},  // the first watch's two pages, then blocked
        {0, 4, {false, false}},
    };
    for (const Case& c : cases) {
        DataDir data;
        data.add({"--keyword", kKeyword});
        data.add({"--keyword", "watchcoat"});
        if (c.pages_before_block >= 0)
            test_sim().set_block(sim::SimBlock::kLoginRedirect, c.pages_before_block);
        const CliResult ran = data.run({"watch", "run", "--format", "json"});
        // The block is lifted before any assertion so that the rerun below and later tests are not
        // blocked.
        test_sim().set_block(sim::SimBlock::kNone);
        EXPECT_EQ(ran.status, c.status) << ran.err;
        const json watches = json::parse(ran.out).at("watches");
        ASSERT_EQ(watches.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(watches[i].at("read_id").is_number(), c.read[i]) << c.status << " " << i;
        // A watch whose read failed stays due: the next run reads it.
        const json again = data.run_json({});
        std::size_t failed = 0;
        for (const bool read : c.read) failed += read ? 0 : 1;
        EXPECT_EQ(again.at("watches").size(), failed);
    }
}

TEST(CliWatchTest, TheReportPageReferencesOnlyWhatItHolds) {
    DataDir data;
    data.add({"--keyword", kKeyword, "--own-sales", "100"});
    data.add({"--keyword", "watchcoat"});
    // A first read is needed for the second run to have something to report moves against.
    data.run_json({});
    test_sim().set_moved(true);
    // With --report, the run writes its page into the directory named; the test expects exactly
    // one file, named digest-….
    const CliResult ran = data.run({"watch", "run", "--all", "--report", data.file("digests")});
    test_sim().set_moved(false);
    ASSERT_EQ(ran.status, 0) << ran.err;
    std::vector<std::filesystem::path> pages;
    for (const auto& entry : std::filesystem::directory_iterator(data / "digests"))
        pages.push_back(entry.path());
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0].filename().string().starts_with("digest-")) << pages[0];
    const std::string page = read_whole_file(pages[0].string());
    EXPECT_NE(page.find("<svg"), std::string::npos);
    // The page has to show the same 16 moved items the digest counts.
    EXPECT_NE(page.find("换了时段 16 个"), std::string::npos);
    // None of these may appear, so the page loads nothing from outside itself; the min keeps
    // substr in range when find returns npos.
    for (const char* reference :
         {"src=", "href=", "@import", "<link", "<script", "<iframe", "<object", "<embed"})
        EXPECT_EQ(page.find(reference), std::string::npos)
            << page.substr(std::min(page.find(reference), page.size()), 80);
    // Paints refer to the page's own gradients, each defined once.
    std::set<std::string> defined;
    // Collects the value of each id attribute; insert reports false for an id seen before, so a
    // gradient defined twice fails.
    for (std::size_t at = page.find(" id=\""); at != std::string::npos;
         at = page.find(" id=\"", at + 1)) {
        const std::size_t start = at + 5;
        EXPECT_TRUE(defined.insert(page.substr(start, page.find('"', start) - start)).second);
    }
    // Each url( must point at a fragment (#id) that is defined in the page; the assertion stops at
    // the first one that is not a fragment, because reading an id from it would make no sense.
    for (std::size_t at = page.find("url("); at != std::string::npos;
         at = page.find("url(", at + 1)) {
        ASSERT_EQ(page.at(at + 4), '#') << page.substr(at, 40);
        const std::size_t start = at + 5;
        EXPECT_TRUE(defined.contains(page.substr(start, page.find(')', start) - start)))
            << page.substr(at, 40);
    }
    // The one address in it is the SVG namespace's name, which nothing fetches.
    const std::string ns = "xmlns=\"http://www.w3.org/2000/svg\"";
    // Every copy of the namespace attribute is removed first; after that, no "http" or "//" may
    // remain anywhere on the page.
    std::string rest = page;
    for (std::size_t at = rest.find(ns); at != std::string::npos; at = rest.find(ns))
        rest.erase(at, ns.size());
    EXPECT_EQ(rest.find("http"), std::string::npos);
    EXPECT_EQ(rest.find("//"), std::string::npos);
}

// The window's minute loop and the hourly timer meet: a watch another runner holds is not read
// again, and a runner that lists a watch another has run meanwhile leaves it too.
TEST(CliWatchTest, AWatchClaimedByAnotherRunnerIsNotReadTwice) {
    DataDir data;
    data.add({"--keyword", kKeyword});
    data.add({"--keyword", "coat"});
    // The CLI runs and the in-process claims and runs below all use this same store file in the
    // data directory.
    const auto store_path = data / "reads.sqlite";
    auto ids_run = [](const json& digest) {
        std::vector<long> ids;
        for (const json& watch : digest.at("watches")) ids.push_back(watch.at("id").get<long>());
        return ids;
    };
    {
        // Holding the claim on watch 1 here stands for another runner, so the CLI run at 08:00
        // skips watch 1 and reads only watch 2.
        const WatchClaim other(store_path, 1);
        ASSERT_TRUE(other.held()) << other.error();
        EXPECT_EQ(ids_run(data.run_json({"--now", "2030-01-01 08:00"})), std::vector<long>{2});
    }
    // With the claim released at the end of the block, the same time reads only watch 1: watch 2
    // was read at 08:00 and is not due.
    EXPECT_EQ(ids_run(data.run_json({"--now", "2030-01-01 08:00"})), std::vector<long>{1});

    // In one process: a second runner started while the first reads a watch finds it taken.
    WatchRunReport inner;
    WatchRunOptions options;
    // At 09:00 neither watch is due, so --all is what makes the runs read them at all.
    options.all = true;
    options.now = DateTime{2030, 1, 1, 9, 0, 0};
    // Called as the outer run starts a watch. When that watch is 1, it starts an inner run while
    // the outer run holds watch 1.
    options.starting = [&](const Watch& watch) {
        if (watch.id != 1) return;
        // The lambda holds options by reference, so this copy is made with the callback already
        // set; clearing it keeps the inner run from starting a run of its own.
        WatchRunOptions second = options;
        second.starting = nullptr;
        std::string error;
        ASSERT_TRUE(run_watches(store_path, second, inner, error)) << error;
    };
    WatchRunReport outer;
    std::string error;
    ASSERT_TRUE(run_watches(store_path, options, outer, error)) << error;
    // The inner runner found watch 1 taken and ran watch 2; the outer then found watch 2 run
    // since its list and left it.
    ASSERT_EQ(inner.digests.size(), 1u);
    EXPECT_EQ(inner.digests[0].id, 2);
    ASSERT_EQ(outer.digests.size(), 1u);
    EXPECT_EQ(outer.digests[0].id, 1);
}

}  // namespace
}  // namespace delist
