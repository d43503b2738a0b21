// market-sim as the clients see it: the pages' markers, the gateway's checks, compression.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "market/top_request.hpp"
#include "sim_environment.hpp"
#include "sim_shop.hpp"
#include "text/encoding.hpp"
#include "text/time.hpp"
#include "web/gzip_inflate.hpp"
#include "web/http_object_request.hpp"
#include "web/http_request.hpp"

namespace delist {
namespace {

// Absolute address on the shared test sim's host; every caller passes a path beginning with a
// slash.
Text sim_url(const Text& path) {
    return "http://" + test_sim().host() + path;
}

// The keyword is URL-encoded so that non-ASCII keywords survive in the query. The offset goes into
// "s", and callers step it by 40, one page of ids each.
Text search_path(const Text& keyword, int offset) {
    return "/search?spm=a230r.1.16.2.OEsInA&promote=0&sort=renqi-desc&q=" + url_encode(keyword) +
           "&bcoffset=1&s=" + int_to_text(offset) + "#J_relative";
}

// Walks six pages by following each pager's link instead of building offsets, so it checks that
// every link leads to the next slice of 40 of the keyword's ids.
TEST(MarketSimTest, SearchPagesCarryIdsTitleAndAWorkingPager) {
    const std::vector<std::string> all = test_sim().catalog().keyword_ids("连衣裙");
    Text page = http_request_text(sim_url(search_path("连衣裙", 0)));
    // The first page must be at least 102400 bytes.
    EXPECT_GE(page.size(), 100u * 1024);
    EXPECT_EQ(text_between(page, "<title>", "_淘宝搜索"), "连衣裙");
    for (int offset = 0; offset < 240; offset += 40) {
        TextList ids;
        // Ids appear as nid values, and collect_between_all gathers every one in page order.
        collect_between_all(page, "nid\":\"", "\"", ids);
        // For offset 80, the page must hold exactly the ids at positions 80 to 119.
        EXPECT_EQ(ids, TextList(all.begin() + offset, all.begin() + offset + 40)) << offset;
        const Text pager = text_between(page, "page-start", "page-next");
        // At offset 200, 200 + 40 is not below 240, so the sixth page must have no next link.
        if (offset + 40 < 240) {
            ASSERT_NE(find_text(pager, "href="), -1) << offset;
            page = http_request_text(sim_url(text_between(pager, "href=\"", "\"")));
        } else {
            EXPECT_EQ(find_text(pager, "href="), -1);
        }
    }
}

// This keyword's pages have no nid values. Each item sits in a summary block whose link carries
// the id instead.
TEST(MarketSimTest, LinklessKeywordPagesUseTheSummaryForm) {
    const std::vector<std::string> all = test_sim().catalog().keyword_ids("无货");
    const Text page = http_request_text(sim_url(search_path("无货", 40)));
    EXPECT_EQ(find_text(page, "nid\":\""), -1);
    // The split gives one piece before the first block plus one per block, so 40 items make 41
    // pieces.
    const TextList pieces = split_text(page, "summary");
    ASSERT_EQ(pieces.size(), 41u);
    // The piece before the first block links to no item.
    EXPECT_NE(find_text(text_between(pieces[0], "href=\"", "\""), "="), -1);
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        // The appended "&" lets text_between find the id's end even when id is the link's last
        // parameter.
        const Text link = text_between(pieces[i], "href=\"", "\"") + "&";
        // Piece i holds the item at offset 40 + i - 1, so piece 1 is all[40] and piece 40 is
        // all[79].
        EXPECT_EQ(text_between(link, "id=", "&"), all[39 + i]);
    }
}

// Each case makes one call that is wrong in one way only, and expects an error_response carrying
// its code. The item id comes from the catalog, so the id itself is never the fault.
TEST(MarketSimTest, GatewayRefusesBadCalls) {
    struct Case {
        const char* name;
        Text key, secret, method;
        bool with_ids;
        const char* code;
    };
    const Case cases[] = {
        {"bad signature", "47395061", "00000000000000000000000000000000", "taobao.items.list.get",
         true, "\"code\":25"},
        {"key of the other application", "38094127", "7e41c9d05b28f3a6e17d4c90b25a8f3e",
         "taobao.items.list.get", true, "\"code\":25"},
        {"unknown key", "12345678", "7e41c9d05b28f3a6e17d4c90b25a8f3e", "taobao.items.list.get",
         true, "\"code\":29"},
        {"missing parameter", "47395061", "7e41c9d05b28f3a6e17d4c90b25a8f3e",
         "taobao.items.list.get", false, "\"code\":40"},
        {"unknown method", "47395061", "7e41c9d05b28f3a6e17d4c90b25a8f3e", "taobao.shop.get", true,
         "\"code\":22"},
    };
    for (const Case& c : cases) {
        TopRequest request;
        request.set_param("fields", "title,list_time,delist_time,price,nick");
        // Leaving num_iids out is what makes the missing parameter case.
        if (c.with_ids) request.set_param("num_iids", test_sim().catalog().keyword_ids("x")[0]);
        const Text answer = request.execute(c.key, c.secret, c.method);
        // The error object must open at index 1, one character into the answer, not merely appear
        // somewhere in it.
        EXPECT_EQ(find_text(answer, "{\"error_response\":{"), 1) << c.name << ": " << answer;
        EXPECT_NE(find_text(answer, c.code), -1) << c.name << ": " << answer;
    }
}

// Both rounds ask for gzip, so the sim's switch alone decides the encoding. The header must appear
// only while the switch is on, and either way the decoded body must equal the plain page.
TEST(MarketSimTest, CompressesWhenAskedUnlessSwitchedOff) {
    const Text address = sim_url("/item.htm?id=" + test_sim().catalog().keyword_ids("x")[0]);
    const Text plain = http_object_request_text(address);
    ASSERT_NE(find_text(plain, "</title>"), -1);
    for (bool gzip : {true, false}) {
        test_sim().set_gzip(gzip);
        ObjectRequestOptions options;
        options.gzip = 1;
        const Bytes body = http_object_request(address, options);
        // The header line is looked for in the headers the client filled into options.
        EXPECT_EQ(find_text(options.response_headers, "Content-Encoding: gzip", 1, true) != -1,
                  gzip);
        EXPECT_EQ(gzip ? bytes_to_text(gzip_inflate(body)) : bytes_to_text(body), plain);
    }
    // Leaves the shared sim with gzip switched on, since the loop ends with it off.
    test_sim().set_gzip(true);
}

TEST(MarketSimTest, NoticeFileAndStats) {
    const Text notice = http_request_text(sim_url("/notice.txt"));
    // The status value is read from the section between the first pair of markers, and the ad
    // value from the section between the second pair.
    EXPECT_EQ(text_between(text_between(notice, "////开始", "////结束"), "状态=", "&"), "真");
    EXPECT_NE(text_between(text_between(notice, "////广告开始", "////广告结束"), "广告=", "&"), "");

    // The reset answers 0 and is not counted itself. So are the stats requests, or the total that
    // follows would be above 2.
    EXPECT_EQ(http_request_text(sim_url("/stats/reset")), "0\n");
    http_request_text(sim_url("/notice.txt"));
    http_request_text(sim_url(search_path("a", 0)));
    // Two requests count here: the notice and the search.
    EXPECT_EQ(http_request_text(sim_url("/stats")), "2\n");
    EXPECT_EQ(http_request_text(sim_url("/stats/search")), "1\n");
    // The same notice count is visible in-process through requests with the notice counter.
    EXPECT_EQ(test_sim().requests(sim::SimCounter::kNotice), 1);
}

// A sim of its own that charges 300 ms for each new connection. Eight requests in a row from one
// thread must share one connection, so only the first request pays.
TEST(MarketSimTest, KeepsConnectionsAliveAndChargesOnlyNewOnes) {
    sim::MarketSimOptions options;
    options.connect_latency_ms = 300;
    options.keep_alive_seconds = 1;  // this test's connections stay open until the sim stops
    sim::MarketSim costly(options);
    const Text notice = "http://" + costly.host() + "/notice.txt";
    // More requests on one connection than the few a server might allow by default.
    std::vector<std::chrono::steady_clock::duration> took;
    for (int i = 0; i < 8; ++i) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(http_request_text(notice).empty());
        took.push_back(std::chrono::steady_clock::now() - started);
    }
    EXPECT_EQ(costly.connections(), 1);
    EXPECT_GE(took[0], std::chrono::milliseconds(300));
    for (int i = 1; i < 8; ++i) EXPECT_LT(took[i], std::chrono::milliseconds(300)) << i;
    // Another thread has its own connection, and pays for it.
    std::chrono::steady_clock::duration other{};
    // The thread is joined before other is read, so its write is complete when the check runs.
    std::thread([&] {
        const auto started = std::chrono::steady_clock::now();
        http_object_request_text(notice);
        other = std::chrono::steady_clock::now() - started;
    }).join();
    EXPECT_EQ(costly.connections(), 2);
    EXPECT_GE(other, std::chrono::milliseconds(300));
    // reset_requests clears the connection count as well.
    costly.reset_requests();
    EXPECT_EQ(costly.connections(), 0);
}

// The switches of a marketplace that turns a client away: too many requests in flight, a share
// of unavailable answers, and a login page or a slider in place of search results.
TEST(MarketSimTest, TurnsAwayAsALiveMarketplaceDoes) {
    sim::MarketSimOptions options;
    // Each answer takes 300 ms, so the five concurrent requests below are all in flight together.
    options.latency_ms = 300;
    sim::MarketSim strict(options);
    const Text notice = "http://" + strict.host() + "/notice.txt";

    // The limit is 2 in flight, and refusals ask for a 3-second pause. With five at once, three
    // must get 429 with Retry-After 3.
    strict.set_in_flight_limit(2, 3);
    std::vector<RequestResult> results(5);
    std::vector<std::thread> clients;
    for (RequestResult& result : results)
        clients.emplace_back([&] { result = http_request_result(notice); });
    for (std::thread& client : clients) client.join();
    int refused = 0;
    for (const RequestResult& result : results) {
        if (result.status != 429) continue;
        ++refused;
        EXPECT_NE(find_text(result.response_headers, "Retry-After: 3"), -1);
    }
    EXPECT_EQ(refused, 3);
    int most = 0;
    for (const sim::SimArrival& arrival : strict.arrivals())
        most = std::max(most, arrival.in_flight);
    // Refused requests count as in flight too: the fifth arrival saw five.
    EXPECT_EQ(most, 5);
    // Answered and refused requests alike leave: one more is served.
    EXPECT_EQ(http_request_result(notice).status, 200);
    // A limit of 0 switches the check off.
    strict.set_in_flight_limit(0);

    // A share of 0.25 over eight requests is expected to give exactly two 503s, 0.25 × 8, each
    // with Retry-After 2.
    strict.set_unavailable_share(0.25, 2);
    int unavailable = 0;
    for (int i = 0; i < 8; ++i) {
        const RequestResult result = http_request_result(notice);
        if (result.status != 503) continue;
        ++unavailable;
        EXPECT_NE(find_text(result.response_headers, "Retry-After: 2"), -1);
    }
    EXPECT_EQ(unavailable, 2);
    strict.set_unavailable_share(0);

    const Text search = "http://" + strict.host() + search_path("连衣裙", 0);
    const struct {
        sim::SimBlock block;
        Text marker;
    } blocks[] = {{sim::SimBlock::kLoginRedirect, "login-form"},
                  {sim::SimBlock::kSlider, "slider-check"}};
    for (const auto& c : blocks) {
        // With the block set to 1, the next search still gets a result page and the one after it
        // gets the block page.
        strict.set_block(c.block, 1);
        EXPECT_NE(find_text(http_request_text(search), "_淘宝搜索"), -1);
        const RequestResult blocked = http_request_result(search);
        const Text page = bytes_to_text(blocked.body);
        EXPECT_NE(find_text(page, c.marker), -1) << page;
        EXPECT_EQ(find_text(page, "_淘宝搜索"), -1);
    }
    // The login page came through a redirect.
    const std::vector<sim::SimArrival> arrivals = strict.arrivals();
    EXPECT_TRUE(std::any_of(arrivals.begin(), arrivals.end(), [](const sim::SimArrival& a) {
        return a.target == "/member/login.jhtml";
    }));
    // The journal keeps arrivals in time order: no at_ms is earlier than the one before it.
    for (std::size_t i = 1; i < arrivals.size(); ++i)
        EXPECT_GE(arrivals[i].at_ms, arrivals[i - 1].at_ms);
}

TEST(SimCatalogTest, DataFollowFromKeywordAndSeed) {
    // Two catalogs with the same seed and base time must agree. A different seed or a different
    // keyword must give other ids.
    const sim::SimCatalog a(7, 1370000000), b(7, 1370000000), c(8, 1370000000);
    EXPECT_EQ(a.keyword_ids("鞋"), b.keyword_ids("鞋"));
    EXPECT_NE(a.keyword_ids("鞋"), c.keyword_ids("鞋"));
    EXPECT_NE(a.keyword_ids("鞋"), a.keyword_ids("帽"));
    const std::vector<std::string> ids = a.keyword_ids("鞋");
    EXPECT_EQ(ids.size(), 240u);
    int tmall = 0;
    for (const std::string& id : ids) {
        const auto item = a.item(id);
        ASSERT_TRUE(item) << id;
        // An item's tmall flag must match whether its seller's nick contains the marker text.
        EXPECT_EQ(item->tmall, a.seller(item->seller).nick.find("旗舰") != std::string::npos);
        EXPECT_LE(item->sales, 5000);
        tmall += item->tmall;
    }
    // Both kinds of item must occur among the 240.
    EXPECT_GT(tmall, 0);
    EXPECT_LT(tmall, 240);
    // An id the catalog never made gives an empty result.
    EXPECT_FALSE(a.item("123"));
}

// Every fifth item of a keyword delists three hours later on the weekly circle while the switch
// is on; the others stay, and switching off gives the old times back.
TEST(SimCatalogTest, TheMoveSwitchShiftsEveryFifthItem) {
    sim::SimCatalog catalog(7, 1370000000);
    const std::vector<std::string> ids = catalog.keyword_ids("鞋");
    std::vector<std::string> before;
    for (const std::string& id : ids) before.push_back(catalog.item(id)->delist_time);
    catalog.set_moved(true);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Times are compared parsed, so the week wrap below can be checked with add_to_time.
        const DateTime was = parse_time(before[i]);
        const DateTime is = parse_time(catalog.item(ids[i])->delist_time);
        if (i % 5 != 0) {
            EXPECT_EQ(is, was) << i;
            continue;
        }
        // Three hours later, or, past the week's end, three hours later less a week.
        EXPECT_TRUE(is == add_to_time(was, kHourUnit, 3) ||
                    is == add_to_time(was, kHourUnit, 3 - 7 * 24))
            << i << ": " << before[i] << " -> " << catalog.item(ids[i])->delist_time;
    }
    // Switching off must give back the exact old texts, so the move never overwrites the stored
    // times.
    catalog.set_moved(false);
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(catalog.item(ids[i])->delist_time, before[i]);
}

TEST(MarketSimTest, TheMoveSwitchHasAControlAddressThatIsNotCounted) {
    // Reset first, so the final check counts only these three control calls.
    test_sim().reset_requests();
    EXPECT_EQ(http_request_text(sim_url("/control/moved?on=1")), "1\n");
    EXPECT_TRUE(test_sim().catalog().moved());
    EXPECT_EQ(http_request_text(sim_url("/control/moved?on=0")), "0\n");
    EXPECT_FALSE(test_sim().catalog().moved());
    // A value other than 0 or 1 answers the usage text and leaves the switch as it was.
    EXPECT_EQ(http_request_text(sim_url("/control/moved?on=yes")), "on=0 or on=1\n");
    EXPECT_FALSE(test_sim().catalog().moved());
    EXPECT_EQ(test_sim().requests(), 0);
}

// The ids in the order of a keyword's result pages (all 7 of them).
std::vector<std::string> listed_ids(const Text& keyword) {
    // Seven pages of 40 give room for 280 ids: the keyword's 240 plus the shop's items when the
    // ranking model mixes them in.
    std::vector<std::string> ids;
    for (int offset = 0; offset < 280; offset += 40) {
        const Text page = http_request_text(sim_url(search_path(keyword, offset)));
        TextList found;
        collect_between_all(page, "nid\":\"", "\"", found);
        ids.insert(ids.end(), found.begin(), found.end());
    }
    return ids;
}

// The ranking model lists the shop's items among the keyword's and lifts items near their
// delisting; the clock moves the delisting times on, whole weeks at a time.
TEST(MarketSimTest, RankingModelAndClockHaveControlAddresses) {
    const std::string keyword = "ranking";
    const auto ids = test_sim().catalog().keyword_ids(keyword);
    // Before the ranking switch is touched, the pages list exactly the keyword's ids in catalog
    // order.
    EXPECT_EQ(listed_ids(keyword), ids);
    EXPECT_EQ(http_request_text(sim_url("/control/ranking?strength=0")), "0\n");
    const auto standing = listed_ids(keyword);
    // At strength 0 every shop item is listed as well, one of them with the id checked below.
    EXPECT_EQ(standing.size(), ids.size() + sim::SimShop::kItemCount);
    EXPECT_NE(std::find(standing.begin(), standing.end(), "7000000000101"), standing.end());
    EXPECT_EQ(listed_ids(keyword), standing) << "strength 0: the order stands";
    // With the strongest lift one of the items delisting next leads the pages.
    EXPECT_EQ(http_request_text(sim_url("/control/ranking?strength=100")), "100\n");
    // The expected leaders are the five entries nearest to delisting. Catalog items count by
    // delist_at. Shop items count by their next delisting after the sim clock.
    std::vector<std::pair<std::time_t, std::string>> by_delisting;
    for (const std::string& id : ids)
        by_delisting.emplace_back(test_sim().catalog().item(id)->delist_at, id);
    for (const sim::ShopItem& own : test_sim().shop().items()) {
        std::time_t delist = own.delist_time;
        while (delist <= test_sim().clock_now()) delist += 7 * 24 * 3600;
        by_delisting.emplace_back(delist, own.id);
    }
    std::sort(by_delisting.begin(), by_delisting.end());
    std::vector<std::string> nearest;
    for (std::size_t i = 0; i < 5; ++i) nearest.push_back(by_delisting[i].second);
    const std::string front = listed_ids(keyword).front();
    EXPECT_NE(std::find(nearest.begin(), nearest.end(), front), nearest.end()) << front;
    // A strength outside 0 to 100 answers the usage text, and off brings back catalog order.
    EXPECT_EQ(http_request_text(sim_url("/control/ranking?strength=-1")),
              "strength=0 to 100, or strength=off\n");
    EXPECT_EQ(http_request_text(sim_url("/control/ranking?strength=off")), "off\n");
    EXPECT_EQ(listed_ids(keyword), ids);

    const std::time_t delist = test_sim().catalog().item(ids[0])->delist_at;
    // 604800 seconds is one week, 7 × 24 × 3600. The answer is the new clock time, and each
    // delisting moves on by the same amount.
    const Text moved = http_request_text(sim_url("/control/clock?advance=604800"));
    EXPECT_EQ(moved, sim::beijing_text(test_sim().clock_now()) + "\n");
    EXPECT_EQ(test_sim().catalog().item(ids[0])->delist_at, delist + 604800);
    // A non-numeric advance answers the usage text.
    EXPECT_EQ(http_request_text(sim_url("/control/clock?advance=x")),
              "advance=SECONDS, 0 to a year\n");
}

}  // namespace
}  // namespace delist
