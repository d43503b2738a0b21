/*
 * Exercises the search reader against the shared market-sim and a local raw server. The pure
 * helpers for page counts, addresses, id collection, pager and caption are tested first, then
 * whole reads through read_search with callbacks. The read helper gathers what the callbacks
 * deliver, and tests compare rows against the sim catalog, failures by kind and brief, and the
 * sim's request counters. Counters are reset before counts are checked. Gateway errors and the
 * foreign information address are put back to their defaults after use so later tests are
 * unaffected.
 */
#include "market/search_reader.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "failure_brief.hpp"
#include "market/lookups.hpp"
#include "market/settings.hpp"
#include "raw_server.hpp"
#include "sim_environment.hpp"
#include "text/encoding.hpp"

namespace delist {
namespace {

using testing::http_reply;
using testing::RawServer;
using testing::request_line;

TEST(SearchReaderTest, PageCountAndMode) {
    // Selection index i from 0 to 4 gives i + 2 pages; -1 and 5, outside that range, give 0.
    const int counts[][2] = {{-1, 0}, {0, 2}, {1, 3}, {2, 4}, {3, 5}, {4, 6}, {5, 0}};
    for (const auto& c : counts) EXPECT_EQ(page_count_from_selection(c[0]), c[1]) << c[0];
    EXPECT_FALSE(is_search_link("连衣裙 夏"));
    // A slash alone is enough to treat the entry as a link, while a space-separated keyword is
    // not.
    EXPECT_TRUE(is_search_link("T恤/短袖"));
    EXPECT_TRUE(is_search_link("http://s.taobao.com/search?q=a"));
}

TEST(SearchReaderTest, KeywordAddressesCountOffsetsAndEncodeInGbk) {
    const Text base = "http://" + market_settings().search_host +
                      "/search?spm=a230r.1.16.2.OEsInA&promote=0&sort=renqi-desc&q=";
    EXPECT_EQ(search_base(), base);
    // The keyword is percent-encoded byte by byte, with its space as %20. The s offset is 40 per
    // page index, so indices 0, 1 and 2 give s=0, 40 and 80.
    EXPECT_EQ(keyword_page_address("宝贝 a", 0),
              base + "%B1%A6%B1%B4%20a&bcoffset=1&s=0#J_relative");
    EXPECT_EQ(keyword_page_address("宝贝 a", 1),
              base + "%B1%A6%B1%B4%20a&bcoffset=1&s=40#J_relative");
    EXPECT_EQ(keyword_page_address("宝贝 a", 2),
              base + "%B1%A6%B1%B4%20a&bcoffset=1&s=80#J_relative");
}

TEST(SearchReaderTest, CollectItemIdsTakesOnlyDigitsOnceAndAtMostAHundred) {
    Text flood;
    TextList first_hundred;
    // 150 distinct ids, of which only the first 100 are expected back, leaving 50 beyond the
    // limit.
    for (int i = 0; i < 150; ++i) {
        flood += "\"nid\":\"" + int_to_text(1000 + i) + "\"";
        if (i < 100) first_hundred.push_back(int_to_text(1000 + i));
    }
    struct Case {
        Text page;
        TextList ids;
        int invalid;
        int beyond_limit;
    } cases[] = {
        {R"(x "nid":"11" y "nid":"22" "nid":"" "nid":"11")", {"11", "22"}, 1, 0},
        {"\"nid\":\"1\r\nX-Injected: 1\" \"nid\":\"2&method=x\" \"nid\":\"3#f\" \"nid\":\"abc\" "
         "\"nid\":\"12345678901234567890\" \"nid\":\"123456789012345678901\" \"nid\":\" 4\" "
         "\"nid\":\"9223372036854775807\" \"nid\":\"9223372036854775808\" \"nid\":\"0\" "
         "\"nid\":\"007\"",
         {"9223372036854775807"},
         10,
         0},
        // No "nid": the summary/link form; a link without "id=" names no item.
        {R"(<a href="http://h/style.css">head summary <a href="http://h/item.htm?id=5&x=1">)"
         R"( summary <a href="http://h/item.htm?id=6">summary <a href="http://h/i?id=a_b&">)"
         R"(summary <a href="http://h/i?id=7%20">summary no link here)",
         {"5", "6"},
         2,
         0},
        {flood, first_hundred, 0, 50},
        {"", {}, 0, 0},
    };
    // Case one: the empty nid counts as invalid, while the repeated 11 is silently skipped. Case
    // two: of eleven markers only the 19-digit maximum signed 64-bit value is kept; "0", "007",
    // the value one above it and anything with other characters are all counted invalid. Case
    // three: ids a_b and 7%20 are invalid.
    for (const auto& c : cases) {
        // Seeding the target with "old" shows that collect_item_ids replaces the list rather than
        // appending to it.
        TextList target = {"old"};
        const DroppedIds dropped = collect_item_ids(c.page, target);
        EXPECT_EQ(target, c.ids) << c.page.substr(0, 80);
        EXPECT_EQ(dropped.invalid, c.invalid) << c.page.substr(0, 80);
        EXPECT_EQ(dropped.beyond_limit, c.beyond_limit);
    }
    TextList collected = {"1", "2"};
    // merge_ids appends only ids not yet present, in first-seen order, and drops repeats within
    // the new list too.
    merge_ids(collected, {"2", "3", "3", "1", "4"});
    EXPECT_EQ(collected, (TextList{"1", "2", "3", "4"}));
}

TEST(SearchReaderTest, PagerAndCaption) {
    const Text host = market_settings().search_origin;
    // The href between the page-start and page-next markers is joined to search_origin. With no
    // markers the result is empty.
    EXPECT_EQ(next_page_address(R"(page-start <a href="/search?q=a&s=40">2</a> page-next)"),
              host + "/search?q=a&s=40");
    EXPECT_EQ(next_page_address("page-start <span>2</span> page-next"), " <span>2</span> ");
    EXPECT_EQ(next_page_address("no pager"), "");
    const Text page = "<html><title>连衣裙_淘宝搜索</title>";
    // The caption is the title text before the search suffix: prefixed for a keyword read, bare
    // for a link read, and empty when the title lacks the suffix.
    EXPECT_EQ(search_caption_of(page, false), "搜索关键词为: 连衣裙");
    EXPECT_EQ(search_caption_of(page, true), "连衣裙");
    EXPECT_EQ(search_caption_of("<title>x</title>", true), "");
}

// Everything one read delivers through its callbacks, plus the outcome read_search returns.
struct ReadResult {
    std::vector<ItemRow> rows;
    Text caption;
    SearchProgress last_progress;
    SearchOutcome outcome;
};

ReadResult read(const Text& entry, int pages, bool gzip,
                const std::atomic<bool>* cancel = nullptr) {
    // Row and progress callbacks lock the mutex because they may run on reader threads. The
    // caption callback writes without it.
    ReadResult result;
    std::mutex mutex;
    SearchCallbacks callbacks;
    callbacks.caption = [&](const Text& caption) { result.caption = caption; };
    callbacks.row = [&](const ItemRow& row) {
        std::lock_guard lock(mutex);
        result.rows.push_back(row);
    };
    callbacks.progress = [&](const SearchProgress& progress) {
        std::lock_guard lock(mutex);
        result.last_progress = progress;
    };
    SearchRequest request;
    request.entry = entry;
    // Four requests may be in flight, so the tests also cover concurrent completion with ordered
    // hand-over.
    request.max_in_flight = 4;
    request.page_count = pages;
    request.gzip = gzip;
    request.cancel = cancel;
    result.outcome = read_search(request, callbacks);
    return result;
}

TextList ids_of(const std::vector<ItemRow>& rows) {
    TextList ids;
    for (const auto& row : rows) ids.push_back(row.item_id);
    return ids;
}

TextList expected_ids(const Text& keyword, int count) {
    const auto all = test_sim().catalog().keyword_ids(keyword);
    // Takes the first count ids in the sim's order for the keyword, so count must not exceed the
    // number the sim lists.
    return TextList(all.begin(), all.begin() + count);
}

TEST(SearchReaderTest, KeywordReadGivesCompleteRowsInIdOrder) {
    for (bool gzip : {false, true}) {
        test_sim().reset_requests();
        // Three pages give 120 rows, 40 per page, and gzip answers must produce the same rows.
        const ReadResult result = read("连衣裙", 3, gzip);
        EXPECT_EQ(result.caption, "搜索关键词为: 连衣裙");
        ASSERT_EQ(ids_of(result.rows), expected_ids("连衣裙", 120)) << gzip;
        EXPECT_EQ(result.outcome.rows_added, 120);
        EXPECT_EQ(result.outcome.ids_left_out, 0);
        EXPECT_EQ(result.last_progress.rows_complete, 120);
        EXPECT_EQ(result.last_progress.pages_read, 3);
        EXPECT_EQ(test_sim().requests(sim::SimCounter::kSearch), 3);

        std::set<Text> nicks;
        for (const ItemRow& row : result.rows) {
            const auto item = test_sim().catalog().item(row.item_id);
            ASSERT_TRUE(item.has_value());
            EXPECT_EQ(row.title, item->title);
            EXPECT_EQ(row.price, item->price);
            EXPECT_EQ(row.delist_time, item->delist_time);
            EXPECT_EQ(row.list_time, item->list_time);
            EXPECT_EQ(row.sales, std::to_string(item->sales));
            EXPECT_EQ(row.nick, test_sim().catalog().seller(item->seller).nick);
            EXPECT_FALSE(row.level.empty());
            EXPECT_FALSE(row.time_left.empty());
            // row_no is left for the receiver to fill, so the reader hands it over empty.
            EXPECT_TRUE(row.row_no.empty());
            nicks.insert(row.nick);
        }
        // Six item-list calls, and one level call per seller however many items it has.
        EXPECT_EQ(test_sim().requests(sim::SimCounter::kGateway), 6 + long(nicks.size()));
    }
}

TEST(SearchReaderTest, LinkReadFollowsThePager) {
    const Text link =
        "http://" + market_settings().search_host + "/search?q=" + url_encode("连衣裙") + "&s=0";
    // A link entry reaches pages 2 and 3 by the page's own pager and gets the bare keyword as
    // caption.
    const ReadResult result = read(link, 3, false);
    EXPECT_EQ(result.caption, "连衣裙");
    EXPECT_EQ(ids_of(result.rows), expected_ids("连衣裙", 120));
}

TEST(SearchReaderTest, PagesWithoutIdMarkersUseTheLinkForm) {
    // These pages carry no nid markers, so their ids come from the summary links.
    const ReadResult result = read("无货", 2, false);
    EXPECT_EQ(ids_of(result.rows), expected_ids("无货", 80));
}

// Every request the sim received, for checking what must never reach it.
bool sim_received(const std::string& fragment) {
    for (const std::string& request : test_sim().received())
        if (request.find(fragment) != std::string::npos) return true;
    return false;
}

// The `what` of each failure of the kind; their failure_brief in `reasons` when given.
TextList failures_of(const SearchOutcome& outcome, FailureKind kind,
                     std::vector<std::string>* reasons) {
    // Keeps the outcome's failure order, which the cases compare against.
    TextList what;
    for (const Failure& failure : outcome.failures) {
        if (failure.kind != kind) continue;
        what.push_back(failure.what);
        if (reasons != nullptr) reasons->push_back(failure_brief(failure));
    }
    return what;
}

TEST(SearchReaderTest, HostileMarketplacesGiveEveryRowThatCanBeReadAndTellTheRest) {
    sim::MarketSim foreign;
    // Points each item's information address at another sim host. Its request log must stay empty,
    // showing that a foreign address is never fetched.
    test_sim().set_foreign_info("http://" + foreign.host() + "/admin/delete?all=1");
    const auto& catalog = test_sim().catalog();
    auto ids_with = [&](const Text& keyword, int count, sim::ItemHook hook) {
        TextList ids;
        for (const Text& id : expected_ids(keyword, count))
            if (catalog.item(id)->hook == hook) ids.push_back(id);
        return ids;
    };
    auto ids_without = [&](const Text& keyword, int count, sim::ItemHook hook) {
        TextList ids;
        for (const Text& id : expected_ids(keyword, count))
            if (catalog.item(id)->hook != hook) ids.push_back(id);
        return ids;
    };
    // Ids the sim lists for the flood keyword, far more than the hundred a page may give.
    const auto flood = catalog.flood_ids("海量");
    // Answers that are no result pages, a result page without items, and result pages that
    // list their items by the id markers alone or by the "summary" blocks alone.
    const TextList listed = expected_ids("连衣裙", 3);
    // A local server answering by path: id markers only, summary blocks only, a JSON redirect, an
    // empty body, a result page with an empty item list, and a login page for anything else.
    RawServer elsewhere([&listed](const std::string& request) {
        const std::string line = request_line(request);
        if (line.find("/nids") != std::string::npos) {
            std::string page = "<title>x_淘宝搜索</title><ul>";
            for (const Text& id : listed) page += "<li data='{\"nid\":\"" + id + "\"}'>";
            return http_reply(page + "</ul>");
        }
        if (line.find("/summaries") != std::string::npos) {
            std::string page = "<title>x_淘宝搜索</title>";
            for (const Text& id : listed)
                page += "<div>summary <a href=\"http://h/item.htm?id=" + id + "&x=1\">a</a></div>";
            return http_reply(page);
        }
        if (line.find("/json") != std::string::npos)
            return http_reply(R"({"rgv587_flag":"sm","url":"/login"})",
                              "Content-Type: application/json\r\n");
        if (line.find("/empty") != std::string::npos) return http_reply("");
        if (line.find("/none") != std::string::npos)
            return http_reply(
                "<title>x_淘宝搜索</title><script>g_page_config = "
                "{\"mods\":{\"itemlist\":{\"data\":{\"auctions\":[]}}}};</script>");
        return http_reply("<html><title>登录</title><body>请登录</body></html>");
    });
    struct Case {
        const char* name;
        Text entry;
        int pages;
        TextList rows;
        FailureKind kind;    // the failures expected, all of one kind
        TextList failed;     // their `what`
        std::string reason;  // the failure_brief of each
    } cases[] = {
        {"texts that are not ids are dropped and never sent",
         "注入",
         2,
         expected_ids("注入", 80),
         FailureKind::ids,
         {keyword_page_address("注入", 0), keyword_page_address("注入", 1)},
         "search_page invalid_ids 6"},
        {"planted titles and missing prices stay in their own cells",
         "埋雷",
         2,
         expected_ids("埋雷", 80),
         FailureKind::ids,
         {},
         ""},
        {"an item the gateway leaves out loses only its own row", "缺货", 3,
         ids_without("缺货", 120, sim::ItemHook::withheld), FailureKind::item,
         ids_with("缺货", 120, sim::ItemHook::withheld), "gateway item_not_returned"},
        {"a missing sales answer leaves the sales cell empty", "无销量", 2,
         expected_ids("无销量", 80), FailureKind::sales,
         ids_with("无销量", 80, sim::ItemHook::salesless), "sales_address http_status 404"},
        {"a foreign information address is not fetched", "外链", 2, expected_ids("外链", 80),
         FailureKind::sales, ids_with("外链", 80, sim::ItemHook::foreign_info),
         "sales_address not_on_marketplace"},
        {"at most a hundred ids a page, each once",
         "海量",
         2,
         TextList(flood.begin(), flood.begin() + 100),
         FailureKind::ids,
         {keyword_page_address("海量", 0), keyword_page_address("海量", 1)},
         "search_page too_many_ids 99940"},
        {"repeated pages give each item once",
         "重复",
         3,
         expected_ids("重复", 40),
         FailureKind::ids,
         {},
         ""},
        {"a pager that leads back is not followed",
         search_base() + url_encode("重复") + "&bcoffset=1&s=0",
         6,
         expected_ids("重复", 40),
         FailureKind::ids,
         {},
         ""},
        {"a JSON answer is no result page",
         elsewhere.url("/json?q=x"),
         2,
         {},
         FailureKind::page,
         {elsewhere.url("/json?q=x")},
         "search_page not_result_page"},
        {"a page without a list of items at a login address is the marketplace asking to sign in",
         elsewhere.url("/login"),
         2,
         {},
         FailureKind::blocked,
         {elsewhere.url("/login")},
         "search_page login_page"},
        {"an empty page",
         elsewhere.url("/empty"),
         2,
         {},
         FailureKind::page,
         {elsewhere.url("/empty")},
         "search_page empty_answer"},
        {"a result page without a single item lists none",
         elsewhere.url("/none"),
         2,
         {},
         FailureKind::page,
         {elsewhere.url("/none")},
         "search_page not_result_page"},
        {"a page of id markers alone is a result page",
         elsewhere.url("/nids"),
         2,
         listed,
         FailureKind::page,
         {},
         ""},
        {"a page of summary blocks alone is a result page",
         elsewhere.url("/summaries"),
         2,
         listed,
         FailureKind::page,
         {},
         ""},
        {"a dead search host",
         "http://127.0.0.1:1/search?q=x",
         2,
         {},
         FailureKind::page,
         {"http://127.0.0.1:1/search?q=x"},
         "search_page no_connection"},
    };
    // Each case runs from reset counters. Every row read must match the catalog, whatever the page
    // or the gateway tried to plant.
    for (const Case& c : cases) {
        test_sim().reset_requests();
        const ReadResult result = read(c.entry, c.pages, false);
        ASSERT_EQ(ids_of(result.rows), c.rows) << c.name;
        for (const ItemRow& row : result.rows) {
            const auto item = *catalog.item(row.item_id);
            EXPECT_EQ(row.title, item.title) << c.name;
            EXPECT_EQ(row.nick, catalog.seller(item.seller).nick) << c.name;
            EXPECT_EQ(row.delist_time, item.delist_time) << c.name;
            // Priceless items keep an empty price cell. Salesless and foreign-information items
            // keep an empty sales cell instead of a guessed value.
            EXPECT_EQ(row.price, item.hook == sim::ItemHook::priceless ? "" : item.price);
            const bool no_sales =
                item.hook == sim::ItemHook::salesless || item.hook == sim::ItemHook::foreign_info;
            EXPECT_EQ(row.sales, no_sales ? "" : std::to_string(item.sales)) << c.name;
            EXPECT_FALSE(row.level.empty()) << c.name;
        }
        std::vector<std::string> reasons;
        EXPECT_EQ(failures_of(result.outcome, c.kind, &reasons), c.failed) << c.name;
        // Total failures must equal the expected list, so no failure of another kind may appear.
        EXPECT_EQ(result.outcome.failures.size(), c.failed.size()) << c.name;
        for (const std::string& reason : reasons) EXPECT_EQ(reason, c.reason) << c.name;
        EXPECT_EQ(result.outcome.rows_added, static_cast<int>(c.rows.size()));
        // Every collected id either becomes a row or is counted as left out.
        EXPECT_EQ(result.outcome.ids_collected,
                  static_cast<int>(c.rows.size()) + result.outcome.ids_left_out);
        // Batches of 20 at most, whatever a page lists.
        EXPECT_LE(test_sim().requests(sim::SimCounter::kGateway),
                  long((c.rows.size() + 19) / 20 + 60));
    }
    EXPECT_TRUE(foreign.received().empty());
    // Puts the default foreign information address back for later tests.
    test_sim().set_foreign_info(sim::MarketSimOptions{}.foreign_info);
    // Fragments from the injection and over-long id cases must never appear in any request the sim
    // received.
    for (const char* never :
         {"X-Injected", "abc", "frag", "nick=x", "%0D", "123456789012345678901"})
        EXPECT_FALSE(sim_received(never)) << never;
}

TEST(SearchReaderTest, GatewayErrorsAreToldWithTheGatewaysCodeAndMessage) {
    // Every look-up call refused: no row, every batch told with the gateway's own words.
    test_sim().set_gateway_error({}, 29, "Invalid app Key");
    const ReadResult refused = read("连衣裙", 2, false);
    test_sim().set_gateway_error({}, 0, {});
    EXPECT_EQ(refused.caption, "搜索关键词为: 连衣裙");
    EXPECT_TRUE(refused.rows.empty());
    // 80 ids in four batches of 20 all fail, so every one is left out and no row is made.
    EXPECT_EQ(refused.outcome.ids_left_out, 80);
    std::vector<std::string> reasons;
    const TextList batches = failures_of(refused.outcome, FailureKind::batch, &reasons);
    ASSERT_EQ(batches.size(), 4u);
    const TextList ids = expected_ids("连衣裙", 80);
    Text first_batch;
    // A batch failure's what is its ids joined by commas, for example the first 20 ids in page
    // order.
    for (int i = 0; i < 20; ++i) first_batch += (i ? "," : "") + ids[i];
    EXPECT_EQ(batches[0], first_batch);
    for (const std::string& reason : reasons)
        EXPECT_EQ(reason, "gateway gateway_error 29: Invalid app Key");
    EXPECT_EQ(refused.outcome.failure_count(FailureKind::batch), 4);

    // Only the seller look-ups refused: every row, with an empty level cell.
    test_sim().set_gateway_error("taobao.user.get", 29, "Invalid app Key");
    const ReadResult no_levels = read("连衣裙", 2, false);
    test_sim().set_gateway_error({}, 0, {});
    ASSERT_EQ(ids_of(no_levels.rows), ids);
    std::set<Text> nicks;
    for (const ItemRow& row : no_levels.rows) {
        EXPECT_EQ(row.level, "");
        nicks.insert(row.nick);
    }
    const TextList sellers = failures_of(no_levels.outcome, FailureKind::seller, nullptr);
    EXPECT_EQ(std::set<Text>(sellers.begin(), sellers.end()), nicks);
    EXPECT_EQ(sellers.size(), nicks.size());
}

TEST(SearchReaderTest, CancelledReadCountsOnlyTheRowsHandedOver) {
    // Cancelled before starting: no row, no count and no failure.
    std::atomic<bool> cancel{true};
    const ReadResult result = read("连衣裙", 2, false, &cancel);
    EXPECT_TRUE(result.rows.empty());
    EXPECT_EQ(result.outcome.rows_added, 0);
    EXPECT_TRUE(result.outcome.failures.empty());

    // Cancelled at the fifth row: nothing more is handed over or counted.
    cancel = false;
    int handed = 0;
    SearchCallbacks callbacks;
    callbacks.row = [&](const ItemRow&) {
        // Setting cancel inside the fifth row callback must stop any later hand-over, so handed
        // and rows_added both stop at 5.
        if (++handed == 5) cancel = true;
    };
    SearchRequest request;
    request.entry = "外套";
    request.page_count = 2;
    request.cancel = &cancel;
    const SearchOutcome outcome = read_search(request, callbacks);
    EXPECT_EQ(handed, 5);
    EXPECT_EQ(outcome.rows_added, 5);
}

TEST(SearchReaderTest, ASlowReceiverHoldsUpNoRequest) {
    // The first row's receiver waits until every item page has been asked for: the reader must
    // go on reading meanwhile, and hand the rows out in order afterwards.
    test_sim().reset_requests();
    const TextList expected = expected_ids("连衣裙", 80);
    bool all_asked = false;
    TextList handed;
    SearchCallbacks callbacks;
    callbacks.row = [&](const ItemRow& row) {
        if (handed.empty()) {
            // Polls every 20 ms, up to 1000 times, until the sim has seen one item request per
            // expected row.
            for (int i = 0; i < 1000 && !all_asked; ++i) {
                all_asked = test_sim().requests(sim::SimCounter::kItem) >= long(expected.size());
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        handed.push_back(row.item_id);
    };
    SearchRequest request;
    request.entry = "连衣裙";
    request.page_count = 2;
    request.max_in_flight = 4;
    const SearchOutcome outcome = read_search(request, callbacks);
    // All item requests were made while the first row was still held, and rows still arrive in
    // page order.
    EXPECT_TRUE(all_asked);
    EXPECT_EQ(handed, expected);
    EXPECT_EQ(outcome.rows_added, 80);
}

TEST(SearchReaderTest, ASingleWorkerCompletesRowsOneAfterAnother) {
    // The lowest row goes first: when a row is handed on, only its own batch of item look-ups
    // and the sales and levels of the rows up to it have been asked for, not every batch.
    SearchRequest request;
    request.entry = "连衣裙";
    request.page_count = 3;
    // One request in flight forces rows to complete strictly in order.
    request.max_in_flight = 1;
    struct Seen {
        long item_pages;
        long gateway_calls;
    };
    std::vector<Seen> at_row;
    SearchCallbacks callbacks;
    callbacks.row = [&](const ItemRow&) {
        at_row.push_back({test_sim().requests(sim::SimCounter::kItem),
                          test_sim().requests(sim::SimCounter::kGateway)});
    };
    test_sim().reset_requests();
    read_search(request, callbacks);
    ASSERT_EQ(at_row.size(), 120u);
    for (long k = 0; k < long(at_row.size()); ++k) {
        SCOPED_TRACE(k);
        // Row k is handed over after exactly k + 1 item page requests, so no later item is fetched
        // ahead of it.
        EXPECT_EQ(at_row[k].item_pages, k + 1);
        // The batches up to row k's own, and at most one level call per row so far.
        EXPECT_LE(at_row[k].gateway_calls, k / kItemBatchSize + 1 + k + 1);
    }
}

}  // namespace
}  // namespace delist
