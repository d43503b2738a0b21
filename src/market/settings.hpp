#pragma once
// The marketplace's hosts and the Open Platform applications. Each defaults to the live
// marketplace and the built-in applications and can be overridden from the environment (read
// once, when first needed): DELIST_SEARCH_HOST, DELIST_ITEM_HOST, DELIST_GATEWAY_HOST (host or
// host:port, optionally with "https://" before it), DELIST_NOTICE_URL (a full address), and
// DELIST_ITEM_APP_KEY, DELIST_ITEM_APP_SECRET, DELIST_SELLER_APP_KEY, DELIST_SELLER_APP_SECRET.

#include <functional>

#include "text/text.hpp"

namespace delist {

struct MarketSettings {
    Text search_host;     // host[:port] of the search result pages
    Text item_host;       // host[:port] of the item pages
    Text gateway_host;    // host[:port] of the Open Platform gateway
    Text search_origin;   // "http://" or "https://" + search_host
    Text item_origin;     // the same for item_host
    Text gateway_origin;  // the same for gateway_host
    Text oauth_host;      // host[:port] of the authorize and token addresses (DELIST_OAUTH_HOST)
    Text oauth_origin;    // the same with its scheme
    Text notice_url;      // full address of the notice file
    // The marketplace's own domains: addresses named by its pages are followed only onto these
    // (and onto the item host).
    TextList own_domains;
    Text item_app_key;  // "taobao.items.list.get" and "taobao.item.get"
    Text item_app_secret;
    Text seller_app_key;  // "taobao.user.get"
    Text seller_app_secret;
};

// Read from the environment once, on first use; safe from any thread.
const MarketSettings& market_settings();

// The settings a given environment lookup yields (for tests).
MarketSettings read_market_settings(const std::function<const char*(const char*)>& lookup);

// True for an http or https address on the item host or on one of the marketplace's own domains
// (the domain itself or a name under it, on the scheme's default port). Anything with user
// information, a backslash, a blank or a control character is refused.
bool is_marketplace_address(const Text& address, const MarketSettings& settings);
bool is_marketplace_address(const Text& address);

}  // namespace delist
