// The shop client: every page of the items on sale, and the weekly slot arithmetic the runner
// decides by.

#include <gtest/gtest.h>

#include <set>

#include "act/shop_client.hpp"
#include "act_sim.hpp"
#include "store/saved_reads.hpp"

namespace delist {
namespace {

TEST(ShopClientTest, ReadsEveryPageOfTheShop) {
    const SellerSession session = test::sim_session();
    test::act_sim().shop().add_items(400);  // 412 items: pages of 200, 200 and 12
    ShopClient shop(session, own_application());
    test::act_sim().reset_requests();
    ShopFailure failure;
    const std::optional<std::vector<ShopItem>> items = shop.on_sale_items(failure);
    ASSERT_TRUE(items) << failure.text();
    EXPECT_EQ(test::act_sim().requests(sim::SimCounter::kGateway), 3);
    std::set<std::string> ids;
    for (const ShopItem& item : *items) ids.insert(item.id);
    EXPECT_EQ(ids.size(), 412u);
    const sim::ShopItem first = test::act_sim().shop().items().front();
    EXPECT_EQ(items->front().id, first.id);
    EXPECT_EQ(items->front().num, first.num);
    EXPECT_TRUE(items->front().on_sale);
    EXPECT_EQ(format_date_time(items->front().delist_time), sim::beijing_text(first.delist_time));

    ShopClient refused(SellerSession{"nobody", {}, 0, 0, {}}, own_application());
    EXPECT_FALSE(refused.on_sale_items(failure));
    EXPECT_TRUE(failure.session_refused);
    EXPECT_EQ(failure.code, "27");
}

TEST(ShopClientTest, SlotDistanceGoesRoundTheWeek) {
    struct Case {
        DateTime a;
        DateTime b;
        int minutes;
    };
    const Case cases[] = {
        {{2026, 12, 18, 21, 0, 0}, {2026, 12, 25, 21, 3, 0}, 3},    // a week apart, same slot
        {{2026, 12, 19, 23, 58, 0}, {2026, 12, 20, 0, 2, 0}, 4},    // Saturday night to Sunday
        {{2026, 12, 20, 0, 0, 0}, {2026, 12, 23, 12, 0, 0}, 5040},  // half a week, the farthest
        {{2026, 12, 14, 9, 0, 0}, {2026, 12, 14, 10, 30, 0}, 90},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(slot_distance(c.a, c.b), c.minutes) << format_date_time(c.a);
        EXPECT_EQ(slot_distance(c.b, c.a), c.minutes) << format_date_time(c.a);
    }
}

}  // namespace
}  // namespace delist
