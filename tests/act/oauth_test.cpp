// The seller's authorization: the round trip through the loopback redirect and a session renewed
// before it expires.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <thread>

#include "act/loopback_redirect.hpp"
#include "act/seller_session.hpp"
#include "act_sim.hpp"
#include "market/bounded_json.hpp"
#include "temp_dir.hpp"

namespace delist {
namespace {

TEST(OAuthTest, RoundTripThroughTheLoopbackRedirect) {
    test::act_sim();
    LoopbackRedirect redirect;
    ASSERT_TRUE(redirect.ok());
    const std::string state = random_state();
    EXPECT_EQ(state.size(), 32u);
    EXPECT_NE(state, random_state());
    // The browser: opens the authorize address and follows the platform's redirect home.
    RequestResult browser;
    std::thread open_page([&] {
        browser = http_request_result(
            authorize_address(own_application(), redirect.redirect_uri(), state));
    });
    const LoopbackRedirect::Result result = redirect.wait(state, 10000);
    open_page.join();
    ASSERT_FALSE(result.code.empty()) << result.error;
    EXPECT_EQ(browser.status, 200);
    // The page says so in Chinese, as UTF-8: "已获得授权".
    EXPECT_NE(bytes_to_text(browser.body)
                  .find("\xE5\xB7\xB2\xE8\x8E\xB7\xE5\xBE\x97\xE6\x8E\x88\xE6\x9D\x83"),
              std::string::npos);

    // The code is good for the address it was sent to, once.
    EXPECT_FALSE(exchange_code(own_application(), result.code, "http://127.0.0.1:1/x").session);
    const TokenAnswer answer =
        exchange_code(own_application(), result.code, redirect.redirect_uri());
    ASSERT_TRUE(answer.session) << answer.error;
    EXPECT_EQ(answer.session->nick, sim::SimShop::kSellerNick);
    EXPECT_GT(answer.session->expires_at, std::time(nullptr) + 3600);
    const TokenAnswer again =
        exchange_code(own_application(), result.code, redirect.redirect_uri());
    EXPECT_FALSE(again.session);
    EXPECT_NE(again.error.find("invalid_grant"), std::string::npos) << again.error;
}

// The token address's answers as a hostile one could write them: nesting, sizes, kinds and
// ranges are refused with a reason, never a crash or a session that overflows.
TEST(OAuthTest, HostileTokenAnswersAreRefused) {
    const std::int64_t now = 1'800'000'000;
    const std::string deep = std::string(160000, '[') + std::string(160000, ']');
    const struct {
        const char* name;
        std::string body;
        const char* error;  // a part of the refusal; nullptr: a session
        std::int64_t expires_at;
    } cases[] = {
        {"a good answer",
         R"({"access_token":"a","refresh_token":"r","expires_in":86400,"re_expires_in":0,)"
         R"("taobao_user_nick":"n"})",
         nullptr, now + 86400},
        {"the longest life", R"({"access_token":"a","expires_in":316224000})", nullptr,
         now + 316224000},
        {"a life past ten years", R"({"access_token":"a","expires_in":9223372036854775807})",
         "out of range", 0},
        {"a negative life", R"({"access_token":"a","expires_in":-1})", "out of range", 0},
        {"a life that is no integer", R"({"access_token":"a","expires_in":1e300})", "out of range",
         0},
        {"a life in a text", R"({"access_token":"a","expires_in":"86400"})", "out of range", 0},
        {"a token of another kind", R"({"access_token":["a"]})", "wrong kind", 0},
        {"no token", R"({"refresh_token":"r"})", "no access token", 0},
        {"nested", R"({"access_token":)" + deep + "}", "(too_deep)", 0},
        {"nested in the error", R"({"error":)" + deep + "}", "(too_deep)", 0},
        {"an error of another kind", R"({"error":{"a":1},"error_description":5})", "?: ?", 0},
        {"past the size bound", "\"" + std::string(kMaxJsonBytes, 'x') + "\"", "(too_large)", 0},
        {"no JSON", "<html>", "with no usable JSON (not_json)", 0},
    };
    for (const auto& c : cases) {
        const TokenAnswer answer = token_answer_of(200, c.body, now);
        if (c.error == nullptr) {
            ASSERT_TRUE(answer.session) << c.name << ": " << answer.error;
            EXPECT_EQ(answer.session->expires_at, c.expires_at) << c.name;
        } else {
            EXPECT_FALSE(answer.session) << c.name;
            EXPECT_NE(answer.error.find(c.error), std::string::npos)
                << c.name << ": " << answer.error;
        }
    }
}

TEST(OAuthTest, SessionIsRenewedBeforeItExpiresAndKeptWithoutSecretsInErrors) {
    test::act_sim().shop().set_session_seconds(60);  // inside the renewal margin
    const SellerSession first = test::sim_session();
    test::act_sim().shop().set_session_seconds(86400);
    test::TempDir dir;
    auto store = file_secret_store(dir / "secrets.json");
    SellerSessions sessions(*store, own_application());
    std::string why;
    ASSERT_TRUE(sessions.keep(first, why)) << why;
    const std::optional<SellerSession> current = sessions.current(why);
    ASSERT_TRUE(current) << why;
    EXPECT_NE(current->access_token, first.access_token);
    EXPECT_EQ(current->nick, first.nick);
    EXPECT_EQ(sessions.kept(why)->access_token, current->access_token);  // kept renewed
    // A session that cannot be renewed once expired says so, without a token in the words.
    SellerSession dead = first;
    dead.expires_at = std::time(nullptr) - 1;
    ASSERT_TRUE(sessions.keep(dead, why));
    EXPECT_FALSE(sessions.current(why));
    EXPECT_NE(why.find("expired"), std::string::npos) << why;
    EXPECT_EQ(why.find(first.refresh_token), std::string::npos);
    ASSERT_TRUE(sessions.forget(why));
    EXPECT_FALSE(sessions.kept(why));
}

// An agency's shops: each session kept under its shop's nick, a second login of a shop renews
// it, and the single session of before is taken over as the first shop with nothing lost.
TEST(OAuthTest, SeveralShopsAreKeptByNickAndAnOldSingleSessionIsTakenOver) {
    const SellerSession first = test::sim_session();
    const SellerSession second = test::sim_session(1);
    ASSERT_EQ(second.nick, sim::SimShop::kSecondNick);
    test::TempDir dir;
    auto store = file_secret_store(dir / "secrets.json");
    ASSERT_TRUE(store->save("seller-session", session_json(first)));  // as kept before
    SellerSessions sessions(*store, own_application());
    std::string why;
    EXPECT_EQ(sessions.shops(why), std::vector<std::string>{first.nick}) << why;
    EXPECT_FALSE(store->load("seller-session"));
    ASSERT_TRUE(sessions.current(why)) << why;
    EXPECT_EQ(sessions.current(why)->access_token, first.access_token);

    ASSERT_TRUE(sessions.keep(second, why)) << why;
    const SellerSession again = test::sim_session();
    ASSERT_TRUE(sessions.keep(again, why)) << why;
    EXPECT_EQ(sessions.shops(why), (std::vector<std::string>{first.nick, second.nick}));
    EXPECT_EQ(sessions.current(first.nick, why)->access_token, again.access_token);
    EXPECT_EQ(sessions.current(second.nick, why)->access_token, second.access_token);
    // Several shops: the only one is no more, and the words name them.
    EXPECT_FALSE(sessions.current(why));
    EXPECT_NE(why.find("--shop"), std::string::npos) << why;
    EXPECT_NE(why.find(second.nick), std::string::npos) << why;
    EXPECT_FALSE(sessions.forget(why));

    EXPECT_FALSE(sessions.forget("nobody", why));
    ASSERT_TRUE(sessions.forget(first.nick, why)) << why;
    EXPECT_EQ(sessions.shops(why), std::vector<std::string>{second.nick});
    EXPECT_FALSE(sessions.kept(first.nick, why));
    EXPECT_EQ(sessions.current(why)->access_token, second.access_token);
}

TEST(OAuthTest, ChoosingAShop) {
    const std::vector<std::string> none, one = {"a"}, two = {"a", "b"};
    struct Case {
        const std::vector<std::string>& shops;
        std::string wanted;
        std::optional<std::string> chosen;
        std::string problem_holds;
    };
    const Case cases[] = {
        {one, "", "a", ""},                       // one shop needs no choice
        {two, "b", "b", ""},                      // the one asked for
        {two, "", std::nullopt, "a, b"},          // several: each named
        {two, "c", std::nullopt, "no shop c"},    // not kept
        {none, "", std::nullopt, "auth login"},   // none at all
        {none, "a", std::nullopt, "auth login"},  // none at all, one asked for
    };
    for (const Case& c : cases) {
        std::string problem;
        EXPECT_EQ(choose_shop(c.shops, c.wanted, problem), c.chosen) << c.wanted;
        EXPECT_NE(problem.find(c.problem_holds), std::string::npos) << problem;
    }
}

// The own application: the environment's wins, else the one kept from the page, else the
// built-in one; forgetting the kept one goes back to the built-in.
TEST(OAuthTest, OwnApplicationComesFromTheEnvironmentTheStoreOrTheProgram) {
    test::TempDir dir;
    auto store = file_secret_store(dir / "secrets.json");
    const OAuthClient built_in = own_application();
    EXPECT_EQ(own_application_source(store.get()), ApplicationSource::built_in);

    ASSERT_TRUE(keep_own_application(*store, {"12345678", "kept-secret"}));
    EXPECT_EQ(own_application_source(store.get()), ApplicationSource::kept);
    EXPECT_EQ(own_application(store.get()).client_id, "12345678");
    EXPECT_EQ(own_application(store.get()).client_secret, "kept-secret");
    EXPECT_EQ(own_application().client_id, built_in.client_id);  // no store given

    setenv("DELIST_ITEM_APP_KEY", "87654321", 1);
    EXPECT_EQ(own_application_source(store.get()), ApplicationSource::environment);
    EXPECT_EQ(own_application(store.get()).client_id, built_in.client_id);
    unsetenv("DELIST_ITEM_APP_KEY");

    ASSERT_TRUE(forget_own_application(*store));
    EXPECT_EQ(own_application_source(store.get()), ApplicationSource::built_in);
    EXPECT_EQ(own_application(store.get()).client_secret, built_in.client_secret);
}

}  // namespace
}  // namespace delist
