/*
 * Checks the gateway lookups against the shared simulator: item details in batches of twenty, the
 * request sent for a batch, the credit-level table, a seller's level and one item's nick and
 * times. Expected values come straight from the simulated catalog, and gateway_calls counts
 * requests, so tests check both what comes back and how many calls it took. Tests that force a
 * gateway error clear it again so later tests see normal answers.
 */
#include "market/lookups.hpp"

#include <gtest/gtest.h>

#include "failure_brief.hpp"

#include "sim_environment.hpp"

namespace delist {
namespace {

const sim::SimCatalog& catalog() {
    return test_sim().catalog();
}

// n must not exceed the number of ids the keyword lists.
TextList first_ids(const Text& keyword, std::size_t n) {
    const std::vector<std::string> all = catalog().keyword_ids(keyword);
    return TextList(all.begin(), all.begin() + static_cast<long>(n));
}

struct Expected {
    TextList titles, list_times, delist_times, prices, nicks;
};

// Ids unknown to the catalog are skipped, matching lookup_items, whose output lists leave unknown
// items out.
Expected expected_for(const TextList& ids) {
    Expected e;
    for (const Text& id : ids) {
        const auto item = catalog().item(id);
        if (!item) continue;
        e.titles.push_back(item->title);
        e.list_times.push_back(item->list_time);
        e.delist_times.push_back(item->delist_time);
        e.prices.push_back(item->price);
        e.nicks.push_back(catalog().seller(item->seller).nick);
    }
    return e;
}

long gateway_calls() {
    return test_sim().requests(sim::SimCounter::kGateway);
}

TEST(LookupItemsTest, BatchesOfTwentyInRequestOrder) {
    // (n + 19) / 20 calls: 0 ids make 0, 1 and 20 make 1, 21 and 40 make 2, 41 makes 3. The lists
    // seeded with "stale" must be replaced, not appended to.
    for (std::size_t n : {0u, 1u, 20u, 21u, 40u, 41u}) {
        const TextList ids = first_ids("连衣裙", n);
        const long before = gateway_calls();
        TextList titles{"stale"}, list_times, delist_times, prices, nicks{"stale"};
        lookup_items(ids, titles, list_times, delist_times, prices, nicks);
        EXPECT_EQ(gateway_calls() - before, static_cast<long>((n + 19) / 20)) << n << " ids";
        const Expected e = expected_for(ids);
        EXPECT_EQ(titles, e.titles) << n << " ids";
        EXPECT_EQ(list_times, e.list_times);
        EXPECT_EQ(delist_times, e.delist_times);
        EXPECT_EQ(prices, e.prices);
        EXPECT_EQ(nicks, e.nicks);
    }
}

TEST(LookupItemsTest, TitlesKeepCommasAndSlashesAndNicksAreChinese) {
    TextList ids;
    for (const Text& id : catalog().keyword_ids("毛衣")) {
        const Text title = catalog().item(id)->title;
        if (find_text(title, ",") != -1 && find_text(title, "/") != -1) ids.push_back(id);
        if (ids.size() == 3) break;
    }
    ASSERT_EQ(ids.size(), 3u);
    TextList titles, list_times, delist_times, prices, nicks;
    lookup_items(ids, titles, list_times, delist_times, prices, nicks);
    ASSERT_EQ(titles.size(), 3u);
    EXPECT_NE(find_text(titles[0], " 尺码S,M,L,XL 1/2袖 "), -1) << titles[0];
    EXPECT_EQ(titles, expected_for(ids).titles);
    EXPECT_EQ(nicks, expected_for(ids).nicks);
    // The nick's first byte is non-ASCII, in the GBK lead-byte range.
    EXPECT_TRUE(static_cast<unsigned char>(nicks[0][0]) >= 0x81);  // a GBK lead byte
}

// Collects the present items of a batch in order, skipping left-out slots, so they compare with
// expected_for over the same ids.
Expected details_of(const ItemBatch& batch) {
    Expected e;
    for (const auto& item : batch.items) {
        if (!item) continue;
        e.titles.push_back(item->title);
        e.list_times.push_back(item->list_time);
        e.delist_times.push_back(item->delist_time);
        e.prices.push_back(item->price);
        e.nicks.push_back(item->nick);
    }
    return e;
}

TEST(LookupItemsTest, PerBatchFormKeepsEachBatchApart) {
    const TextList ids = first_ids("外套", 45);
    const std::vector<ItemBatch> batches = lookup_item_batches(ids);
    // 45 ids split into batches of 20, 20 and 5, each keeping its own slice of the ids.
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].ids, TextList(ids.begin(), ids.begin() + 20));
    EXPECT_EQ(batches[2].ids, TextList(ids.begin() + 40, ids.end()));
    EXPECT_EQ(details_of(batches[2]).titles, expected_for(batches[2].ids).titles);
    EXPECT_EQ(details_of(batches[1]).nicks, expected_for(batches[1].ids).nicks);
    EXPECT_TRUE(lookup_item_batches({}).empty());
}

TEST(LookupItemsTest, EachItemGetsOnlyItsOwnFields) {
    // Unknown ids and the out-of-stock keyword's withheld item are left out on their own; a
    // planted title and a missing price touch no other item.
    struct Case {
        const char* keyword;
        std::size_t count;
        // Putting an unknown id at position 1 places it between known items, so its absence must
        // shift no neighbour's fields.
        Text extra_id;  // inserted at position 1 when set
    } cases[] = {{"衬衫", 3, "100000000002"}, {"缺货", 20, ""}, {"埋雷", 20, ""}};
    for (const Case& c : cases) {
        TextList ids = first_ids(c.keyword, c.count);
        if (!c.extra_id.empty()) ids.insert(ids.begin() + 1, c.extra_id);
        const ItemBatch batch = lookup_item_batch(ids);
        EXPECT_FALSE(batch.failure) << c.keyword;
        // Left-out items keep their slot as an empty optional, so items stays as long as ids.
        ASSERT_EQ(batch.items.size(), ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const auto item = catalog().item(ids[i]);
            const bool left_out = !item || item->hook == sim::ItemHook::withheld;
            ASSERT_EQ(batch.items[i].has_value(), !left_out) << c.keyword << " " << i;
            if (left_out) continue;
            const ItemDetails& got = *batch.items[i];
            EXPECT_EQ(got.title, item->title) << c.keyword << " " << i;
            EXPECT_EQ(got.nick, catalog().seller(item->seller).nick);
            EXPECT_EQ(got.delist_time, item->delist_time);
            EXPECT_EQ(got.list_time, item->list_time);
            // Items with the priceless hook come back with an empty price and nothing else
            // changed.
            EXPECT_EQ(got.price, item->hook == sim::ItemHook::priceless ? "" : item->price);
        }
    }
}

TEST(LookupItemsTest, AFailedCallKeepsTheGatewaysReason) {
    // The error is cleared right after the call, before any ASSERT can end the test and leave it
    // set for later tests.
    test_sim().set_gateway_error("taobao.items.list.get", 29, "Invalid app Key");
    const TextList ids = first_ids("衬衫", 2);
    const ItemBatch batch = lookup_item_batch(ids);
    test_sim().set_gateway_error({}, 0, {});
    ASSERT_TRUE(batch.failure);
    EXPECT_EQ(failure_brief(batch.failure), "gateway gateway_error 29: Invalid app Key");
    EXPECT_EQ(batch.failure->kind, FailureKind::batch);
    // what joins the batch's ids with commas, and every slot stays empty when the call fails.
    EXPECT_EQ(batch.failure->what, ids[0] + "," + ids[1]);
    EXPECT_EQ(batch.items.size(), 2u);
    EXPECT_FALSE(batch.items[0] || batch.items[1]);
}

TEST(RequestItemsBatchTest, AsksForTheIdsAndTheirNumIid) {
    const TextList ids = first_ids("毛衣", 2);
    const Text answer = request_items_batch(ids[0] + "," + ids[1]);
    EXPECT_NE(find_text(answer, "\"num_iid\":" + ids[1] + ","), -1) << answer;
    const auto received = test_sim().received();
    ASSERT_FALSE(received.empty());
    // The fields asked for end with num_iid, so each item in the answer carries the id it is
    // matched by.
    EXPECT_NE(received.back().find("fields=title,list_time,delist_time,price,nick,num_iid&"),
              std::string::npos)
        << received.back();
}

TEST(CreditLevelTextTest, WholeTable) {
    struct Case {
        int score;
        const char* level;
    };
    // Negative scores give the prompt text and 0 to 3 no level; the tiers then begin at 4, 11, 41,
    // 91, 151, 251, 501, 1001, 2001, 5001, 10001 and onward, each upper edge such as 10 or 250
    // still in the lower tier, with 2147483647 in the top tier.
    const Case cases[] = {
        {-1, "请输入整数"},     {0, "无等级"},       {3, "无等级"},        {4, "一心"},
        {10, "一心"},           {11, "二心"},        {40, "二心"},         {41, "三心"},
        {91, "四心"},           {151, "五心"},       {250, "五心"},        {251, "一钻"},
        {501, "二钻"},          {1001, "三钻"},      {2001, "四钻"},       {5001, "五钻"},
        {10000, "五钻"},        {10001, "一皇冠"},   {20001, "二皇冠"},    {50001, "三皇冠"},
        {100001, "四皇冠"},     {200001, "五皇冠"},  {500001, "一金冠"},   {1000001, "二金冠"},
        {2000001, "三金冠"},    {5000001, "四金冠"}, {10000000, "四金冠"}, {10000001, "五金冠"},
        {2147483647, "五金冠"},
    };
    for (const Case& c : cases) EXPECT_EQ(credit_level_text(c.score), c.level) << c.score;
}

TEST(LookupSellerLevelTest, ChineseNicksGetTheirLevel) {
    // Flagship and ordinary sellers, over several levels.
    for (int seller : {0, 1, 5, 7, 13, 22, 59}) {
        const sim::SimSeller& s = catalog().seller(seller);
        // The level must equal credit_level_text applied to the seller's good-rating count held by
        // the simulator.
        EXPECT_EQ(lookup_seller_level(s.nick), credit_level_text(s.good_num)) << seller;
    }
}

TEST(LookupSellerLevelTest, AFailedLookUpGivesNoLevelAndItsReason) {
    struct Case {
        int error_code;
        Text nick;
        std::string failure;
    } cases[] = {
        {0, "没有这个人", "gateway no_seller_credit"},
        {0, "", "gateway no_seller_credit"},
        {29, catalog().seller(0).nick, "gateway gateway_error 29: Invalid app Key"},
    };
    for (const Case& c : cases) {
        // With a code of 0 the call is not forced to fail, so the unknown and empty nicks reach
        // the gateway and get no_seller_credit; code 29 forces the gateway error.
        test_sim().set_gateway_error("taobao.user.get", c.error_code, "Invalid app Key");
        std::optional<Failure> failure;
        EXPECT_EQ(lookup_seller_level(c.nick, &failure), "") << c.failure;
        EXPECT_EQ(failure_brief(failure), c.failure);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, FailureKind::seller);
        EXPECT_EQ(failure->what, c.nick);
    }
    test_sim().set_gateway_error({}, 0, {});
}

TEST(LookupItemTest, NickAndTimesOfOneItem) {
    for (const Text& id : first_ids("卫衣", 6)) {
        const auto item = catalog().item(id);
        // The nick is seeded with "x" so the test sees it overwritten.
        Text nick = "x", list_time, delist_time;
        lookup_item(id, nick, list_time, delist_time);
        EXPECT_EQ(nick, catalog().seller(item->seller).nick);
        EXPECT_EQ(list_time, item->list_time);
        EXPECT_EQ(delist_time, item->delist_time);
    }
    Text nick = "x", list_time = "x", delist_time = "x";
    std::optional<Failure> failure;
    // An unknown id clears all three outputs, and the failure text carries the sub-code in
    // brackets before the sub-message.
    lookup_item("100000000002", nick, list_time, delist_time, &failure);
    EXPECT_EQ(nick + list_time + delist_time, "");
    EXPECT_EQ(failure_brief(failure),
              "gateway gateway_error 15: Remote service error [isv.item-is-delete:invalid-numIid] "
              "(item not found)");
}

}  // namespace
}  // namespace delist
