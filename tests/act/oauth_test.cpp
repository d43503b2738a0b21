// The seller's authorization: the round trip through the loopback redirect and a session renewed
// before it expires.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <thread>

#include "act/loopback_redirect.hpp"
#include "act/seller_session.hpp"
#include "act_sim.hpp"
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
    EXPECT_NE(bytes_to_text(browser.body).find("authorized"), std::string::npos);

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
