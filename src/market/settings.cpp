/*
 * Builds the marketplace settings from an environment lookup, falling back to built-in hosts and
 * application keys, and decides whether an address points at the marketplace. host_setting turns
 * each variable into a host[:port] and its origin. market_settings reads the real environment once
 * into a function-local static. is_marketplace_address parses the scheme and authority of the
 * address and of the item origin with address_authority and parse_authority, then compares hosts,
 * ports and the own domains.
 */
#include "market/settings.hpp"

#include <cstdlib>

namespace delist {

namespace {

using Lookup = std::function<const char*(const char*)>;

// An unset variable and an empty one both fall back, so setting a variable to "" restores the
// default.
Text setting(const Lookup& lookup, const char* name, const char* fallback) {
    const char* value = lookup(name);
    return value != nullptr && *value != '\0' ? Text(value) : Text(fallback);
}

// Only the leading text_length(prefix) characters are searched, so a result of 1, the first
// position, means text begins with prefix.
bool starts_with_ignoring_case(const Text& text, const Text& prefix) {
    return find_text(text_left(text, text_length(prefix)), prefix, 1, true) == 1;
}

// A host setting: host[:port], optionally after "http://" or "https://" and before a "/".
void host_setting(const Lookup& lookup, const char* name, const char* fallback, Text& host,
                  Text& origin) {
    Text value = setting(lookup, name, fallback);
    Text scheme = "http://";
    if (starts_with_ignoring_case(value, "https://")) {
        scheme = "https://";
        value = text_mid(value, 9, text_length(value));
    } else if (starts_with_ignoring_case(value, "http://")) {
        value = text_mid(value, 8, text_length(value));
    }
    const int slash = find_text(value, "/");
    // slash - 1 is the count of characters before the 1-based position of the slash.
    host = slash == -1 ? value : text_left(value, slash - 1);
    origin = scheme + host;
}

// One address's authority as parse_authority leaves it; is_marketplace_address compares these
// fields between the address and the item origin.
struct Authority {
    Text host;  // lower case
    bool https = false;
    int port = 0;  // the scheme's default when none is written
    bool explicit_port = false;
};

int default_port(bool https) {
    return https ? 443 : 80;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// host[:port] made only of letters, digits, "." and "-", with a port of 1 to 5 digits.
bool parse_authority(const Text& text, bool https, Authority& out) {
    // The first colon splits host from port; with none, the scheme's default port stands and
    // explicit_port stays false.
    const int colon = find_text(text, ":");
    // Lowering first lets a mixed-case host match, and the character check below then admits
    // lower-case letters only.
    out.host = to_lower(colon == -1 ? text : text_left(text, colon - 1));
    out.https = https;
    out.port = default_port(https);
    out.explicit_port = colon != -1;
    if (out.host.empty()) return false;
    for (char c : out.host) {
        // Any other character, such as the "@" of user information, "_" or the "[" of an IPv6
        // literal, fails the whole address.
        if (!is_digit(c) && !(c >= 'a' && c <= 'z') && c != '.' && c != '-') return false;
    }
    if (colon == -1) return true;
    const Text port = text_mid(text, colon + 1, text_length(text));
    // More than five characters or any non-digit refuses the address; otherwise the digits are
    // read as the port.
    if (port.size() > 5 || !is_all_digits(port)) return false;
    out.port = std::atoi(port.c_str());
    return true;
}

// The scheme and authority of an http or https address; false for anything else.
bool address_authority(const Text& address, Authority& out) {
    for (char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes up to 0x20 cover the blank and control characters, and 0x7f is DEL; these and a
        // backslash refuse the address before its scheme is even looked at.
        if (byte <= 0x20 || byte == 0x7f || c == '\\') return false;
    }
    bool https = false;
    Text rest;
    if (starts_with_ignoring_case(address, "https://")) {
        https = true;
        rest = text_mid(address, 9, text_length(address));
    } else if (starts_with_ignoring_case(address, "http://")) {
        rest = text_mid(address, 8, text_length(address));
    } else {
        return false;
    }
    const std::size_t end = rest.find_first_of("/?#");
    const Text authority = end == Text::npos ? rest : rest.substr(0, end);
    return parse_authority(authority, https, out);
}

bool ends_with(const Text& text, const Text& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), Text::npos, tail) == 0;
}

}  // namespace

MarketSettings read_market_settings(const Lookup& lookup) {
    MarketSettings settings;
    host_setting(lookup, "DELIST_SEARCH_HOST", "s.taobao.com", settings.search_host,
                 settings.search_origin);
    host_setting(lookup, "DELIST_ITEM_HOST", "item.taobao.com", settings.item_host,
                 settings.item_origin);
    host_setting(lookup, "DELIST_GATEWAY_HOST", "gw.api.taobao.com", settings.gateway_host,
                 settings.gateway_origin);
    host_setting(lookup, "DELIST_OAUTH_HOST", "https://oauth.taobao.com", settings.oauth_host,
                 settings.oauth_origin);
    settings.notice_url = setting(lookup, "DELIST_NOTICE_URL", "http://www.tovik.com/notice.txt");
    settings.own_domains = {"taobao.com", "tmall.com"};
    settings.item_app_key = setting(lookup, "DELIST_ITEM_APP_KEY", "47395061");
    settings.item_app_secret =
        setting(lookup, "DELIST_ITEM_APP_SECRET", "7e6a001356de427016426c2bae106953");
    settings.seller_app_key = setting(lookup, "DELIST_SELLER_APP_KEY", "38094127");
    settings.seller_app_secret =
        setting(lookup, "DELIST_SELLER_APP_SECRET", "3f53ee6ce71d9fd3f146936843a16033");
    return settings;
}

// The lookup is std::getenv. The local static is initialized once, on the first call and
// thread-safely by the language's rules, so later changes to the environment are not seen.
const MarketSettings& market_settings() {
    static const MarketSettings settings =
        read_market_settings([](const char* name) { return std::getenv(name); });
    return settings;
}

bool is_marketplace_address(const Text& address, const MarketSettings& settings) {
    Authority target;
    if (!address_authority(address, target)) return false;
    Authority item;
    // Computed once and used by both checks below.
    const bool default_port_of_scheme = target.port == default_port(target.https);
    // The item host matches on its explicit port when it names one. Without one, the address must
    // use its own scheme's default port, 80 for http or 443 for https.
    if (address_authority(settings.item_origin, item) && target.host == item.host) {
        // An item host without a port serves both schemes on their default ports.
        if (item.explicit_port ? target.port == item.port : default_port_of_scheme) return true;
    }
    // The own domains match only on the scheme's default port: an own-domain address with ":8443"
    // is refused.
    if (!default_port_of_scheme) return false;
    for (const Text& domain : settings.own_domains) {
        // A name under a domain must end in "." + domain, so a host whose letters merely end like
        // the domain, without the dot, does not match.
        if (target.host == domain || ends_with(target.host, "." + domain)) return true;
    }
    return false;
}

bool is_marketplace_address(const Text& address) {
    return is_marketplace_address(address, market_settings());
}

}  // namespace delist
