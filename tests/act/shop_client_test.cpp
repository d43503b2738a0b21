// The shop client: every page of the items on sale, and the weekly slot arithmetic the runner
// decides by.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "act/shop_client.hpp"
#include "act_sim.hpp"
#include "store/saved_reads.hpp"

namespace delist {
namespace {

// The simulated shop begins with 12 items, so adding 400 makes the listing span three pages.
TEST(ShopClientTest, ReadsEveryPageOfTheShop) {
    const SellerSession session = test::sim_session();
    test::act_sim().shop().add_items(400);  // 412 items: pages of 200, 200 and 12
    ShopClient shop(session, own_application());
    // The counter is cleared after the client is built, so the count below covers only the listing
    // requests.
    test::act_sim().reset_requests();
    ShopFailure failure;
    const std::optional<std::vector<ShopItem>> items = shop.on_sale_items(failure);
    ASSERT_TRUE(items) << failure.text();
    // Three gateway calls means one request per page and no extra request after the 12-item last
    // page.
    EXPECT_EQ(test::act_sim().requests(sim::SimCounter::kGateway), 3);
    std::set<std::string> ids;
    for (const ShopItem& item : *items) ids.insert(item.id);
    // Counting ids in a set shows that no item was dropped or repeated where pages join.
    EXPECT_EQ(ids.size(), 412u);
    const sim::ShopItem first = test::act_sim().shop().items().front();
    EXPECT_EQ(items->front().id, first.id);
    EXPECT_EQ(items->front().num, first.num);
    EXPECT_TRUE(items->front().on_sale);
    // The client's delist time must print the same as the simulator's Beijing-time text for that
    // item.
    EXPECT_EQ(format_date_time(items->front().delist_time), sim::beijing_text(first.delist_time));

    // A session the simulator does not know must fail outright, not return an empty list, and must
    // mark the failure as a refused session.
    ShopClient refused(SellerSession{"nobody", {}, 0, 0, {}}, own_application());
    EXPECT_FALSE(refused.on_sale_items(failure));
    EXPECT_TRUE(failure.session_refused);
    EXPECT_EQ(failure.code, "27");
}

// A hostile gateway: a listing that claims endless pages and repeats its item, ids out of range,
// answers of the wrong kinds or nested past the bound end cleanly, as failures or skipped items.
TEST(ShopClientTest, HostileListingsEndCleanly) {
    const SellerSession session = test::sim_session();
    sim::SimShop& sim_shop = test::act_sim().shop();
    // Two hundred thousand nested brackets go past the parser's depth bound, so deep input must be
    // rejected as a failure.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    auto listing = [](const std::string& inside) {
        return "{\"items_onsale_get_response\":" + inside + "}";
    };
    const struct {
        const char* name;
        std::string answer;
        std::optional<std::vector<std::string>> ids;  // nothing: the listing fails
        // The highest number of gateway calls allowed. For example, the endless listing that
        // repeats item 1001 must stop after 2 calls. The id "1002" given as a string and again as
        // a number yields one id. Only "7" survives the range case: -5, 1.5e300, a value past 64
        // bits and "0" are all skipped.
        int most_calls;
    } cases[] = {
        {"endless pages of one item",
         listing(R"({"total_results":1000000000000000,"items":{"item":[{"num_iid":1001}]}})"),
         std::vector<std::string>{"1001"}, 2},
        {"a total past every number",
         listing(
             R"({"total_results":1e300,"items":{"item":[{"num_iid":"1002"},{"num_iid":1002}]}})"),
         std::vector<std::string>{"1002"}, 2},
        {"ids out of range",
         listing(R"({"total_results":5,"items":{"item":[{"num_iid":-5},{"num_iid":1.5e300},)"
                 R"({"num_iid":18000000000000000000},{"num_iid":"0"},{"num_iid":"7"}]}})"),
         std::vector<std::string>{"7"}, 1},
        {"items of the wrong kinds", listing(R"({"total_results":"many","items":[1,2]})"),
         std::vector<std::string>{}, 1},
        {"an item list that is no list", listing(R"({"items":{"item":{"num_iid":3}}})"),
         std::vector<std::string>{}, 1},
        {"nested past the bound", listing(deep), std::nullopt, 1},
        {"a nested error code", R"({"error_response":{"code":)" + deep + "}}", std::nullopt, 1},
        {"no JSON", "{\"items_onsale_get_response\":", std::nullopt, 1},
    };
    for (const auto& c : cases) {
        // Every case after this answers the listing method with its own text instead of the
        // simulated shop.
        sim_shop.replace_answer("taobao.items.onsale.get", c.answer);
        test::act_sim().reset_requests();
        ShopClient shop(session, own_application());
        ShopFailure failure;
        const auto items = shop.on_sale_items(failure);
        EXPECT_LE(test::act_sim().requests(sim::SimCounter::kGateway), c.most_calls) << c.name;
        // An answer the client must reject must yield nothing, and a tolerated answer must yield a
        // list, possibly empty.
        ASSERT_EQ(items.has_value(), c.ids.has_value()) << c.name << ": " << failure.text();
        if (!items) continue;
        std::vector<std::string> ids;
        for (const ShopItem& item : *items) {
            ids.push_back(item.id);
            // A missing title is an empty one.
            EXPECT_EQ(item.title, "") << c.name;
        }
        EXPECT_EQ(ids, *c.ids) << c.name;
    }
    // Clearing the replacement lets the calls below, and later tests, see the simulator's own
    // listing.
    sim_shop.replace_answer("taobao.items.onsale.get", "");

    // The answers of the calls that change the shop, and of one item's state.
    const std::string id = sim_shop.items().front().id;
    // Each of the two calls gets deeply nested JSON back, and each must report "bad_answer"
    // instead of crashing.
    for (const char* method : {"taobao.item.update.delisting", "taobao.item.get"}) {
        sim_shop.replace_answer(method, "{\"x\":" + deep + "}");
        ShopClient shop(session, own_application());
        ShopFailure failure;
        if (std::string(method) == "taobao.item.get")
            EXPECT_FALSE(shop.item(id, failure)) << method;
        else
            EXPECT_FALSE(shop.take_off_sale(id, failure)) << method;
        EXPECT_EQ(failure.code, "bad_answer") << method;
        sim_shop.replace_answer(method, "");
    }
}

TEST(ShopClientTest, SlotDistanceGoesRoundTheWeek) {
    struct Case {
        DateTime a;
        DateTime b;
        int minutes;
    };
    // Distance is measured within a week and wraps round it. Saturday 23:58 to Sunday 00:02 is 4
    // minutes, and 3.5 days, 5040 minutes, is the largest distance possible.
    const Case cases[] = {
        {{2026, 12, 18, 21, 0, 0}, {2026, 12, 25, 21, 3, 0}, 3},    // a week apart, same slot
        {{2026, 12, 19, 23, 58, 0}, {2026, 12, 20, 0, 2, 0}, 4},    // Saturday night to Sunday
        {{2026, 12, 20, 0, 0, 0}, {2026, 12, 23, 12, 0, 0}, 5040},  // half a week, the farthest
        {{2026, 12, 14, 9, 0, 0}, {2026, 12, 14, 10, 30, 0}, 90},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(slot_distance(c.a, c.b), c.minutes) << format_date_time(c.a);
        // Swapping the two arguments must give the same distance.
        EXPECT_EQ(slot_distance(c.b, c.a), c.minutes) << format_date_time(c.a);
    }
}

}  // namespace
}  // namespace delist
