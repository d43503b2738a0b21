// market-sim's own shop as a client sees it: authorization, sessions, the shop's calls, its
// errors and fault switches, and the journal of changes.

#include <gtest/gtest.h>

#include "market/top_request.hpp"
#include "sim_environment.hpp"
#include "sim_shop.hpp"
#include "web/http_request.hpp"

namespace delist {
namespace {

Text sim_url(const Text& path) {
    return "http://" + test_sim().host() + path;
}

// A fresh session through the authorize address (no redirect: the code is shown) and the token
// address.
Text new_session() {
    const Text shown = http_request_text(
        sim_url("/oauth2/authorize?response_type=code&client_id=47395061&state=s"));
    const Text code = text_between(shown + "\n", "code=", "\n");
    EXPECT_FALSE(code.empty()) << shown;
    const Text answer =
        http_request_text(sim_url("/oauth2/token"), "POST", {}, nullptr,
                          "grant_type=authorization_code&client_id=47395061&client_secret="
                          "7e41c9d05b28f3a6e17d4c90b25a8f3e&code=" +
                              code);
    return text_between(answer, "\"access_token\":\"", "\"");
}

Text call(const Text& method, const std::vector<std::pair<Text, Text>>& params) {
    TopRequest request;
    for (const auto& [key, value] : params) request.set_param(key, value);
    return request.execute("47395061", "7e41c9d05b28f3a6e17d4c90b25a8f3e", method);
}

const char* const kFields = "num_iid,title,num,approve_status,list_time,delist_time";

TEST(SimShopTest, TokenAddressHandsOutCodesOnceAndRefreshes) {
    const Text shown = http_request_text(
        sim_url("/oauth2/authorize?response_type=code&client_id=47395061&state=s"));
    const Text code = text_between(shown + "\n", "code=", "\n");
    const Text form =
        "grant_type=authorization_code&client_id=47395061&client_secret="
        "7e41c9d05b28f3a6e17d4c90b25a8f3e&code=" +
        code;
    const RequestResult first =
        http_request_result(sim_url("/oauth2/token"), "POST", {}, nullptr, form);
    EXPECT_EQ(first.status, 200);
    const Text first_text = bytes_to_text(first.body);
    const Text refresh = text_between(first_text, "\"refresh_token\":\"", "\"");
    EXPECT_FALSE(refresh.empty());
    // A code is good once.
    EXPECT_EQ(http_request_result(sim_url("/oauth2/token"), "POST", {}, nullptr, form).status, 400);
    // A wrong secret is refused; the refresh token gives a new pair once.
    EXPECT_EQ(http_request_result(sim_url("/oauth2/token"), "POST", {}, nullptr,
                                  "grant_type=refresh_token&client_id=47395061&client_secret=x"
                                  "&refresh_token=" +
                                      refresh)
                  .status,
              401);
    const Text refresh_form =
        "grant_type=refresh_token&client_id=47395061&client_secret="
        "7e41c9d05b28f3a6e17d4c90b25a8f3e&refresh_token=" +
        refresh;
    const RequestResult renewed =
        http_request_result(sim_url("/oauth2/token"), "POST", {}, nullptr, refresh_form);
    EXPECT_EQ(renewed.status, 200);
    EXPECT_NE(text_between(bytes_to_text(renewed.body), "\"access_token\":\"", "\""),
              text_between(first_text, "\"access_token\":\"", "\""));
    EXPECT_EQ(
        http_request_result(sim_url("/oauth2/token"), "POST", {}, nullptr, refresh_form).status,
        400);
}

TEST(SimShopTest, CallsRefuseWhatThePlatformRefuses) {
    const Text session = new_session();
    const Text own = test_sim().shop().items().front().id;
    const Text foreign = test_sim().catalog().keyword_ids("连衣裙").front();
    struct Case {
        const char* what;
        Text method;
        std::vector<std::pair<Text, Text>> params;
        Text expected;
    };
    const Case cases[] = {
        {"no session", "taobao.items.onsale.get", {{"fields", kFields}}, "\"code\":26"},
        {"unknown session",
         "taobao.item.update.delisting",
         {{"session", "nobody"}, {"num_iid", own}},
         "invalid-sessionkey"},
        {"another seller's item",
         "taobao.item.update.delisting",
         {{"session", session}, {"num_iid", foreign}},
         "isv.item-not-belong-to-user"},
        {"quantity missing",
         "taobao.item.update.listing",
         {{"session", session}, {"num_iid", own}},
         "Missing required arguments:num"},
        {"page too large",
         "taobao.items.onsale.get",
         {{"session", session}, {"fields", kFields}, {"page_size", "201"}},
         "\"code\":41"},
    };
    for (const Case& c : cases) {
        const Text answer = call(c.method, c.params);
        EXPECT_NE(find_text(answer, c.expected), -1) << c.what << ": " << answer;
    }
    EXPECT_EQ(test_sim().shop().delistings(own), 0);
}

TEST(SimShopTest, OffAndOnSaleMoveTheListingPeriodAndAreJournalled) {
    const Text session = new_session();
    const sim::ShopItem item = test_sim().shop().items().at(1);
    const Text page =
        call("taobao.items.onsale.get",
             {{"session", session}, {"fields", kFields}, {"page_size", "5"}, {"page_no", "3"}});
    EXPECT_NE(find_text(page, "\"total_results\":12"), -1) << page;
    EXPECT_EQ(split_text(page, "num_iid").size(), 3u) << page;  // the last two of twelve

    EXPECT_NE(find_text(call("taobao.item.update.delisting",
                             {{"session", session}, {"num_iid", item.id}}),
                        "item_update_delisting_response"),
              -1);
    const Text off =
        call("taobao.item.get", {{"session", session}, {"fields", kFields}, {"num_iid", item.id}});
    EXPECT_NE(find_text(off, "\"approve_status\":\"instock\""), -1) << off;
    // Put-on-sale failing twice, then going through.
    test_sim().shop().fail_listing(2);
    const std::vector<std::pair<Text, Text>> listing = {
        {"session", session}, {"num_iid", item.id}, {"num", "7"}};
    EXPECT_NE(find_text(call("taobao.item.update.listing", listing), "error_response"), -1);
    EXPECT_NE(find_text(call("taobao.item.update.listing", listing), "error_response"), -1);
    EXPECT_NE(find_text(call("taobao.item.update.listing", listing), "listing_response"), -1);
    const sim::ShopItem after = *test_sim().shop().item(item.id);
    EXPECT_TRUE(after.on_sale);
    EXPECT_EQ(after.num, 7);
    EXPECT_EQ(after.delist_time - after.list_time, 7 * 24 * 3600);
    EXPECT_GE(after.list_time, item.list_time + 1);
    const Text on =
        call("taobao.item.get", {{"session", session}, {"fields", kFields}, {"num_iid", item.id}});
    EXPECT_NE(find_text(on, "\"list_time\":\"" + sim::beijing_text(after.list_time)), -1) << on;

    int entries = 0;
    for (const std::string& entry : test_sim().shop().journal())
        if (entry.find(item.id) != std::string::npos) ++entries;
    EXPECT_EQ(entries, 4);  // off sale, two failed put-on-sales, on sale
}

TEST(SimShopTest, ExpiredSessionsAreRefused) {
    const Text session = new_session();
    const std::vector<std::pair<Text, Text>> params = {{"session", session}, {"fields", kFields}};
    EXPECT_NE(find_text(call("taobao.items.onsale.get", params), "items_onsale_get_response"), -1);
    test_sim().shop().expire_sessions();
    EXPECT_NE(find_text(call("taobao.items.onsale.get", params), "session-expired"), -1);
}

}  // namespace
}  // namespace delist
