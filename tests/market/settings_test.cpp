/*
 * Checks how read_market_settings builds MarketSettings from a lookup function that returns a
 * variable's value or null. It covers defaults, overrides, an empty value counted as unset, and
 * hosts given with a scheme, which split into a bare host and an origin. It also checks which
 * addresses is_marketplace_address accepts for given settings, and that market_settings() gives
 * one object built from the test sim's environment.
 */
#include "market/settings.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "sim_environment.hpp"

namespace delist {
namespace {

TEST(MarketSettingsTest, DefaultsAndOverrides) {
    // DELIST_GATEWAY_HOST is left out, so it falls to its default in the same way as the empty
    // DELIST_ITEM_HOST.
    const std::map<std::string, std::string> env{
        {"DELIST_SEARCH_HOST", "127.0.0.1:8080"},
        {"DELIST_ITEM_HOST", ""},  // empty counts as not set
        {"DELIST_NOTICE_URL", "http://127.0.0.1:9/n.txt"},
    };
    // The lambda answers like getenv: a pointer into the map's strings for a name it holds, and
    // null otherwise. The pointers are only read during the call, while env is still in scope.
    const MarketSettings s = read_market_settings([&](const char* name) -> const char* {
        const auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(s.search_host, "127.0.0.1:8080");
    EXPECT_EQ(s.item_host, "item.taobao.com");
    EXPECT_EQ(s.gateway_host, "gw.api.taobao.com");
    EXPECT_EQ(s.notice_url, "http://127.0.0.1:9/n.txt");

    // A lookup that never finds a name gives the defaults for every field.
    const MarketSettings none = read_market_settings([](const char*) { return nullptr; });
    EXPECT_EQ(none.search_host, "s.taobao.com");
    EXPECT_EQ(none.notice_url, "http://www.tovik.com/notice.txt");
}

// Wraps the map lookup of the first test so that each case can pass its variables inline. env
// outlives the call that reads the returned pointers.
MarketSettings settings_of(const std::map<std::string, std::string>& env) {
    return read_market_settings([&](const char* name) -> const char* {
        const auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    });
}

TEST(MarketSettingsTest, HostsTakeAnOptionalSchemeAndCredentialsTheirOwnValues) {
    const MarketSettings s = settings_of({
        {"DELIST_SEARCH_HOST", "https://s.example.com"},
        {"DELIST_ITEM_HOST", "HTTPS://127.0.0.1:8443/"},
        {"DELIST_GATEWAY_HOST", "http://127.0.0.1:9000"},
        {"DELIST_ITEM_APP_KEY", "12345678"},
        {"DELIST_SELLER_APP_SECRET", "abc"},
    });
    // The scheme is dropped from the host but kept in the origin. The item host also shows a
    // trailing slash being removed and an upper-case scheme coming out lower-case.
    EXPECT_EQ(s.search_host, "s.example.com");
    EXPECT_EQ(s.search_origin, "https://s.example.com");
    EXPECT_EQ(s.item_host, "127.0.0.1:8443");
    EXPECT_EQ(s.item_origin, "https://127.0.0.1:8443");
    EXPECT_EQ(s.gateway_host, "127.0.0.1:9000");
    EXPECT_EQ(s.gateway_origin, "http://127.0.0.1:9000");
    // Each credential overrides only itself: the item key is set while its secret keeps the
    // default, and the seller secret is set while its key keeps the default.
    EXPECT_EQ(s.item_app_key, "12345678");
    EXPECT_EQ(s.item_app_secret, "7e6a001356de427016426c2bae106953");
    EXPECT_EQ(s.seller_app_key, "38094127");
    EXPECT_EQ(s.seller_app_secret, "abc");

    // With no variables, each origin is the default host with an http scheme in front.
    const MarketSettings none = settings_of({});
    EXPECT_EQ(none.search_origin, "http://s.taobao.com");
    EXPECT_EQ(none.item_origin, "http://item.taobao.com");
    EXPECT_EQ(none.item_app_key, "47395061");
    EXPECT_EQ(none.seller_app_secret, "3f53ee6ce71d9fd3f146936843a16033");
}

TEST(MarketSettingsTest, MarketplaceAddressesAreTheItemHostAndOwnDomainsOnly) {
    const MarketSettings live = settings_of({});
    // local moves the item host to a loopback port, so that port becomes part of what an allowed
    // address must match exactly.
    const MarketSettings local = settings_of({{"DELIST_ITEM_HOST", "127.0.0.1:8080"}});
    // Case holds a reference, so live and local must outlive the array; both are locals of this
    // same test.
    struct Case {
        const MarketSettings& settings;
        const char* address;
        bool allowed;
    } cases[] = {
        {live, "http://item.taobao.com/info?id=1", true},
        {live, "https://item.taobao.com/info?id=1", true},
        {live, "HTTP://Item.Taobao.COM/info", true},
        {live, "http://hdc1.taobao.com", true},
        {live, "http://mdskip.tmall.com/core/initItemDetail.htm?x=1", true},
        {live, "https://taobao.com:443/x", true},
        {live, "http://taobao.com.evil.com/x", false},
        {live, "http://eviltaobao.com/x", false},
        {live, "http://item.taobao.com:8080/x", false},
        {live, "http://item.taobao.com@evil.com/x", false},
        {live, "http://evil.com\\@item.taobao.com/x", false},
        {live, "http://evil.com#@item.taobao.com", false},
        {live, "//item.taobao.com/x", false},
        {live, "ftp://item.taobao.com/x", false},
        {live, "file:///etc/passwd", false},
        {live, "http://item.taobao.com/x\r\nX-Injected: 1", false},
        {live, "http://item.taobao.com/a b", false},
        {live, "http://[::1]/x", false},
        {live, "", false},
        {local, "http://127.0.0.1:8080/info/item?itemId=1", true},
        {local, "http://127.0.0.1:8081/admin/delete?all=1", false},
        {local, "http://127.0.0.1/x", false},
        {local, "http://127.0.0.1:8080:1/x", false},
    };
    // Each address is streamed into the failure message so a failing case names itself. The
    // refused ones cover look-alike domains, a wrong port, user-info, backslash and fragment
    // forms, scheme-relative and non-http schemes, control characters, spaces, an IPv6 literal and
    // the empty text.
    for (const Case& c : cases)
        EXPECT_EQ(is_marketplace_address(c.address, c.settings), c.allowed) << c.address;
}

TEST(MarketSettingsTest, ProcessSettingsComeFromTheEnvironment) {
    // Taking the address twice checks that market_settings() returns the same object on each call.
    const MarketSettings& s = market_settings();
    EXPECT_EQ(&s, &market_settings());
    // The test environment points every host at the sim, so the process-wide settings must carry
    // the sim's host.
    EXPECT_EQ(s.gateway_host, test_sim().host());
    EXPECT_EQ(s.item_host, test_sim().host());
    EXPECT_EQ(s.search_host, test_sim().host());
    EXPECT_EQ(s.notice_url, "http://" + test_sim().host() + "/notice.txt");
}

}  // namespace
}  // namespace delist
