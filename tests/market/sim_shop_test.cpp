// market-sim's own shop as a client sees it: authorization, sessions, the shop's calls, its
// errors and fault switches, and the journal of changes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "market/top_request.hpp"
#include "sim_environment.hpp"
#include "sim_shop.hpp"
#include "web/http_request.hpp"

namespace delist {
namespace {

// Builds an address on the running sim. path must begin with a slash, since it is appended to the
// host as it is.
Text sim_url(const Text& path) {
    return "http://" + test_sim().host() + path;
}

// A fresh session through the authorize address (no redirect: the code is shown) and the token
// address.
Text new_session() {
    const Text shown = http_request_text(
        sim_url("/oauth2/authorize?response_type=code&client_id=47395061&state=s"));
    // The page carries "code=" and then the code up to the end of its line. The added newline
    // gives text_between an end even when the code is the last thing in the page.
    const Text code = text_between(shown + "\n", "code=", "\n");
    EXPECT_FALSE(code.empty()) << shown;
    // Trades the code for tokens with a form-encoded POST, using the same client id and secret
    // that call() signs with.
    const Text answer =
        http_request_text(sim_url("/oauth2/token"), "POST", {}, nullptr,
                          "grant_type=authorization_code&client_id=47395061&client_secret="
                          "7e6a001356de427016426c2bae106953&code=" +
                              code);
    // An empty result means the answer had no access_token; callers then send an empty session.
    return text_between(answer, "\"access_token\":\"", "\"");
}

// Sends a signed gateway call through TopRequest with the item app's credentials. Parameters are
// set in the order given, and the raw answer text is returned for the caller to search.
Text call(const Text& method, const std::vector<std::pair<Text, Text>>& params) {
    TopRequest request;
    for (const auto& [key, value] : params) request.set_param(key, value);
    return request.execute("47395061", "7e6a001356de427016426c2bae106953", method);
}

// The fields asked of onsale.get and item.get. They include approve_status and list_time, which
// the listing tests read back.
const char* const kFields = "num_iid,title,num,approve_status,list_time,delist_time";

void write_whole(const std::string& path, const std::string& text) {
    // The temporary stream is opened in binary so no newline is translated, and it closes at the
    // end of the statement.
    std::ofstream(path, std::ios::binary) << text;
}

TEST(SimShopTest, TokenAddressHandsOutCodesOnceAndRefreshes) {
    const Text shown = http_request_text(
        sim_url("/oauth2/authorize?response_type=code&client_id=47395061&state=s"));
    const Text code = text_between(shown + "\n", "code=", "\n");
    const Text form =
        "grant_type=authorization_code&client_id=47395061&client_secret="
        "7e6a001356de427016426c2bae106953&code=" +
        code;
    // The first exchange of a fresh code succeeds and carries the refresh token that the checks
    // below use.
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
    // The refused try above did not use up the refresh token, so this correct form still succeeds
    // once.
    const Text refresh_form =
        "grant_type=refresh_token&client_id=47395061&client_secret="
        "7e6a001356de427016426c2bae106953&refresh_token=" +
        refresh;
    const RequestResult renewed =
        http_request_result(sim_url("/oauth2/token"), "POST", {}, nullptr, refresh_form);
    EXPECT_EQ(renewed.status, 200);
    EXPECT_NE(text_between(bytes_to_text(renewed.body), "\"access_token\":\"", "\""),
              text_between(first_text, "\"access_token\":\"", "\""));
    // Sending the same refresh token a second time is refused with 400, like a reused code.
    EXPECT_EQ(
        http_request_result(sim_url("/oauth2/token"), "POST", {}, nullptr, refresh_form).status,
        400);
}

TEST(SimShopTest, CallsRefuseWhatThePlatformRefuses) {
    const Text session = new_session();
    // foreign comes from the search catalog rather than from the shop, so the shop must treat it
    // as not the seller's.
    const Text own = test_sim().shop().items().front().id;
    const Text foreign = test_sim().catalog().keyword_ids("连衣裙").front();
    struct Case {
        const char* what;
        Text method;
        std::vector<std::pair<Text, Text>> params;
        Text expected;
    };
    // Each case expects a fragment of the error answer: a numeric code for a missing session or an
    // oversized page, and a named error for the rest.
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
    // None of the refused delistings counted against the shop's own item.
    EXPECT_EQ(test_sim().shop().delistings(own), 0);
}

TEST(SimShopTest, OffAndOnSaleMoveTheListingPeriodAndAreJournalled) {
    const Text session = new_session();
    // A copy taken before any change, so it keeps the old list_time for the comparison below.
    const sim::ShopItem item = test_sim().shop().items().at(1);
    // Page 3 of size 5 over twelve items holds items 11 and 12. split_text gives one more piece
    // than there are matches, so two items make 3 pieces.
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
    // The same parameters are sent three times; num is the quantity that the one successful
    // listing stores.
    const std::vector<std::pair<Text, Text>> listing = {
        {"session", session}, {"num_iid", item.id}, {"num", "7"}};
    EXPECT_NE(find_text(call("taobao.item.update.listing", listing), "error_response"), -1);
    EXPECT_NE(find_text(call("taobao.item.update.listing", listing), "error_response"), -1);
    EXPECT_NE(find_text(call("taobao.item.update.listing", listing), "listing_response"), -1);
    const sim::ShopItem after = *test_sim().shop().item(item.id);
    EXPECT_TRUE(after.on_sale);
    EXPECT_EQ(after.num, 7);
    // A successful listing starts a new period of seven days counted in seconds: 7 × 24 × 3600 =
    // 604800 between list and delist time.
    EXPECT_EQ(after.delist_time - after.list_time, 7 * 24 * 3600);
    // The new list time is at least a second after the old one, so the period was started again
    // rather than kept.
    EXPECT_GE(after.list_time, item.list_time + 1);
    const Text on =
        call("taobao.item.get", {{"session", session}, {"fields", kFields}, {"num_iid", item.id}});
    // item.get gives list_time as Beijing-time text, matched here as the start of the field's
    // value.
    EXPECT_NE(find_text(on, "\"list_time\":\"" + sim::beijing_text(after.list_time)), -1) << on;

    // Failed attempts are journalled as well as the two changes that went through.
    int entries = 0;
    for (const std::string& entry : test_sim().shop().journal())
        if (entry.find(item.id) != std::string::npos) ++entries;
    EXPECT_EQ(entries, 4);  // off sale, two failed put-on-sales, on sale
}

// Two shops of one agency: the seller logs in to either (the control address chooses), and each
// session sees and changes its own shop's items alone; the journal names the session that acted.
TEST(SimShopTest, ASecondShopHasItsOwnItemsAndSessions) {
    const Text first = new_session();
    // The control address chooses which shop the next authorization logs into, and answers with
    // that shop's nick.
    ASSERT_EQ(http_request_text(sim_url("/control/login-shop?shop=2")),
              std::string(sim::SimShop::kSecondNick) + "\n");
    const Text second = new_session();
    // Switches back so that later sessions log in to the first shop; the second session stays
    // bound to shop 2.
    http_request_text(sim_url("/control/login-shop?shop=1"));
    const Text mine = test_sim().shop().items().front().id;
    // items(1) lists the second shop's items, while items() with no argument lists the first
    // shop's.
    const Text theirs = test_sim().shop().items(1).front().id;
    const Text listed = call("taobao.items.onsale.get", {{"session", second}, {"fields", kFields}});
    // The second shop holds four items, against twelve in the first.
    EXPECT_NE(find_text(listed, "\"total_results\":4"), -1) << listed;
    EXPECT_NE(find_text(listed, theirs), -1) << listed;
    EXPECT_EQ(find_text(listed, mine), -1) << listed;
    // Each session tries the other shop's item, and both tries must be refused.
    for (const auto& [session, other] : {std::pair{first, theirs}, std::pair{second, mine}})
        EXPECT_NE(find_text(call("taobao.item.update.delisting",
                                 {{"session", session}, {"num_iid", other}}),
                            "isv.item-not-belong-to-user"),
                  -1);
    EXPECT_NE(
        find_text(call("taobao.item.update.delisting", {{"session", second}, {"num_iid", theirs}}),
                  "item_update_delisting_response"),
        -1);
    // The token serial of the second session names it in the journal.
    const std::vector<std::string> journal = test_sim().shop().journal();
    // No token is issued after the second session, so the last entry containing " token " is that
    // session's. Its last word is the serial.
    std::string issued;
    for (const std::string& entry : journal)
        if (entry.find(" token ") != std::string::npos) issued = entry.substr(entry.rfind(' ') + 1);
    // The successful delisting is the newest journal entry, and it names the acting session by
    // that serial.
    EXPECT_NE(journal.back().find("session=" + issued + " delisting " + theirs), std::string::npos)
        << journal.back();
    // The refused delisting left the first shop's item untouched.
    EXPECT_EQ(test_sim().shop().delistings(mine), 0);
}

TEST(SimShopTest, ExpiredSessionsAreRefused) {
    const Text session = new_session();
    const std::vector<std::pair<Text, Text>> params = {{"session", session}, {"fields", kFields}};
    EXPECT_NE(find_text(call("taobao.items.onsale.get", params), "items_onsale_get_response"), -1);
    // After this, the session that just worked is refused with the same parameters.
    test_sim().shop().expire_sessions();
    EXPECT_NE(find_text(call("taobao.items.onsale.get", params), "session-expired"), -1);
}

// With a state file, a restarted sim goes on with the shop as the last one left it: the items'
// state and the sessions it handed out; a file it did not write is refused.
TEST(SimShopTest, KeepsItsShopAcrossARestart) {
    // The process id in the file name keeps runs in separate processes apart.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("sim-shop-" + std::to_string(::getpid()) + ".state"))
                                 .string();
    std::string token;
    sim::ShopItem before;
    {
        // A shop built directly, outside the running sim. keep_state binds it to the file before
        // any change, so the changes below are kept there.
        sim::SimShop shop(7, 1800000000);
        ASSERT_TRUE(shop.keep_state(path));
        // Goes through authorize and token in-process. The code follows the first '=' of the body
        // and ends at a newline.
        const sim::OAuthAnswer code =
            shop.authorize({{"client_id", sim::SimShop::kClientId}, {"response_type", "code"}});
        const std::string shown = code.body.substr(code.body.find('=') + 1);
        const sim::OAuthAnswer answer = shop.token({{"client_id", sim::SimShop::kClientId},
                                                    {"client_secret", sim::SimShop::kClientSecret},
                                                    {"grant_type", "authorization_code"},
                                                    {"code", shown.substr(0, shown.find('\n'))}});
        token = text_between(answer.body, "\"access_token\":\"", "\"");
        ASSERT_FALSE(token.empty()) << answer.body;
        // The third item is delisted under the issued session, so both the item's state and the
        // session are in the file.
        const std::string id = shop.items().at(2).id;
        ASSERT_TRUE(
            shop.answer("taobao.item.update.delisting", {{"session", token}, {"num_iid", id}}));
        before = *shop.item(id);
        ASSERT_FALSE(before.on_sale);
    }
    // Same first argument with a later start time; the restored item must keep its saved times
    // rather than take times from the new start.
    sim::SimShop restarted(7, 1900000000);  // another start time
    ASSERT_TRUE(restarted.keep_state(path));
    const sim::ShopItem after = *restarted.item(before.id);
    EXPECT_FALSE(after.on_sale);
    EXPECT_EQ(after.num, before.num);
    EXPECT_EQ(after.delist_time, before.delist_time);
    // The delisting count is restored along with the item's fields.
    EXPECT_EQ(restarted.delistings(before.id), 1);
    // The session handed out before the restart still lists, so sessions are restored as well.
    const std::optional<std::string> listed = restarted.answer(
        "taobao.item.update.listing",
        {{"session", token}, {"num_iid", before.id}, {"num", std::to_string(before.num)}});
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->find("error_response"), std::string::npos) << *listed;
    EXPECT_TRUE(restarted.item(before.id)->on_sale);

    // The file is overwritten with content the shop did not write.
    write_whole(path, "not a state\n");
    sim::SimShop refused(7, 1800000000);
    EXPECT_FALSE(refused.keep_state(path));
    // Removes the state file so that it does not remain in the temp directory.
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace delist
