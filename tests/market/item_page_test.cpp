/*
 * Checks the item-page sales reading against the shared simulated marketplace from test_sim(). A
 * reading fetches the item page, finds the sales address in it through sales_source, fetches that
 * answer and cuts the sales with sales_from_answer, with or without gzip. A failure leaves the
 * sales empty and names the stage, kind sales and the item id. Tests that change the simulator's
 * gzip or foreign-info settings put them back at the end, since later tests share it.
 */
#include "market/item_page.hpp"

#include <gtest/gtest.h>

#include "failure_brief.hpp"

#include "sim_environment.hpp"

namespace delist {
namespace {

// The first shop items and Tmall items a keyword lists.
TextList items_of_kind(bool tmall, std::size_t n) {
    // Walks the keyword's ids in catalog order and stops once n of the wanted kind are found; a
    // keyword with fewer gives a shorter list.
    TextList ids;
    for (const Text& id : test_sim().catalog().keyword_ids("运动鞋")) {
        if (test_sim().catalog().item(id)->tmall == tmall) ids.push_back(id);
        if (ids.size() == n) break;
    }
    return ids;
}

TEST(ReadItemPageTest, SalesOfShopAndTmallItemsWithAndWithoutGzip) {
    for (bool tmall : {false, true}) {
        for (const Text& id : items_of_kind(tmall, 4)) {
            const Text sales = int_to_text(test_sim().catalog().item(id)->sales);
            for (bool gzip : {false, true}) {
                EXPECT_EQ(read_item_page(id, gzip), sales)
                    << id << (tmall ? " tmall" : " shop") << (gzip ? " gzip" : "");
            }
        }
    }
}

TEST(ReadItemPageTest, MakesOnlyTheSelectedReading) {
    const Text id = items_of_kind(false, 1)[0];
    for (bool gzip : {false, true}) {
        // Counters are read before and after, so each reading must make exactly one item-page
        // request and one sales-information request, gzip or not.
        const long pages = test_sim().requests(sim::SimCounter::kItem);
        const long infos = test_sim().requests(sim::SimCounter::kInfo);
        read_item_page(id, gzip);
        EXPECT_EQ(test_sim().requests(sim::SimCounter::kItem) - pages, 1);
        EXPECT_EQ(test_sim().requests(sim::SimCounter::kInfo) - infos, 1);
    }
}

TEST(ReadItemPageTest, UncompressedAnswerToGzipReadingIsUsedAsItCame) {
    // The simulator answers uncompressed even though gzip is asked for; the reading must still
    // give the catalog's sales.
    test_sim().set_gzip(false);
    for (bool tmall : {false, true}) {
        const Text id = items_of_kind(tmall, 1)[0];
        EXPECT_EQ(read_item_page(id, true), int_to_text(test_sim().catalog().item(id)->sales));
    }
    test_sim().set_gzip(true);
}

// The first item of a keyword that carries the hook.
Text hooked_item(const Text& keyword, sim::ItemHook hook) {
    for (const Text& id : test_sim().catalog().keyword_ids(keyword))
        if (test_sim().catalog().item(id)->hook == hook) return id;
    // An empty id means no item of the keyword carries the hook; the test's ASSERT turns that into
    // a clear failure.
    return {};
}

TEST(ReadItemPageTest, FailedSalesReadsGiveNoSalesAndTheReason) {
    // A second marketplace stands for a foreign server that must never be asked.
    sim::MarketSim foreign;
    // The sales address of the hooked item points at a second simulator; the check at the end that
    // it received nothing shows not_on_marketplace is decided before any request is sent there.
    test_sim().set_foreign_info("http://" + foreign.host() + "/admin/delete?all=1");
    struct Case {
        Text id;
        std::string failure;
    } cases[] = {
        {"100000000002", "item_page http_status 404"},
        {hooked_item("无销量", sim::ItemHook::salesless), "sales_address http_status 404"},
        {hooked_item("外链", sim::ItemHook::foreign_info), "sales_address not_on_marketplace"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.id.empty()) << c.failure;
        for (bool gzip : {false, true}) {
            std::optional<Failure> failure;
            EXPECT_EQ(read_item_page(c.id, gzip, &failure), "") << c.failure;
            EXPECT_EQ(failure_brief(failure), c.failure) << gzip;
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->kind, FailureKind::sales);
            EXPECT_EQ(failure->what, c.id);
        }
    }
    EXPECT_TRUE(foreign.received().empty());
    test_sim().set_foreign_info(sim::MarketSimOptions{}.foreign_info);
}

// Shop pages take the address after apiItemInfo, Tmall pages the one after initApi. Shop sales are
// the digits after "quanity:" with spaces trimmed ("7 " gives "7"); Tmall sales need the closing
// "}," after sellCount, so {"sellCount":15} without the comma, or -1, gives "".
TEST(SalesSourceTest, AddressAndSalesAreCutByThePagesKind) {
    const SalesSource shop =
        sales_source(R"(<title>x-淘宝网</title> {"apiItemInfo":"http://a/b?c"})");
    EXPECT_FALSE(shop.tmall);
    EXPECT_EQ(shop.address, "http://a/b?c");
    const SalesSource tmall = sales_source(
        "<title>x-tmall.com天猫</title> \"initApi\" : \"http://a/init\",\n \"changeLocationApi\"");
    EXPECT_TRUE(tmall.tmall);
    EXPECT_EQ(tmall.address, "http://a/init");

    struct Case {
        const char* answer;
        bool tmall;
        const char* sales;
    } cases[] = {
        {"x,quanity: 7 ,y", false, "7"},    {"quanity:15,", false, "15"},
        {"quanity:,", false, ""},           {"quanity:abc,", false, ""},
        {"no marker", false, ""},           {R"({"sellCount":15},)", true, "15"},
        {R"({"sellCount":-1},)", true, ""}, {R"({"sellCount":15})", true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sales_from_answer(c.answer, c.tmall), c.sales) << c.answer;
}

TEST(ItemPageAddressTest, NamesTheItemHost) {
    EXPECT_EQ(item_page_address("123"), "http://" + test_sim().host() + "/item.htm?id=123");
}

}  // namespace
}  // namespace delist
