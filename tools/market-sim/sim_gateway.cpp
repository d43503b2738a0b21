/*
 * Answers the sim's API gateway calls. A form body is parsed into ordered key/value pairs, and
 * gateway_answer checks the method, application key, timestamp and signature. It hands shop
 * methods and item lookups to the shop when one is given; otherwise it builds JSON answers for
 * item lists, users and single items from the catalog. GBK texts are turned into escaped UTF-8
 * when they are written into JSON, and the catalog's test hooks shape the list answers.
 */
#include "sim_gateway.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "sim_encoding.hpp"
#include "sim_shop.hpp"

namespace delist::sim {

namespace {

// Ten minutes in seconds, allowed on either side of the machine's clock.
constexpr long long kTimestampTolerance = 10 * 60;

struct Application {
    const char* key;
    const char* secret;
};

// The application keys the gateway accepts, each with the secret used to check its signatures.
const Application kApplications[] = {
    {"47395061", "7e41c9d05b28f3a6e17d4c90b25a8f3e"},  // item data
    {"38094127", "3f8a27e1d6c04b95a7e3f12c8d60b4a9"},  // seller data
};

// JSON string body: the live gateway escapes every slash.
std::string json_text(const std::string& gbk) {
    std::string out;
    // Catalog texts are GBK, so they are converted to UTF-8 before escaping; only slash, quote and
    // backslash get a backslash.
    for (char c : utf8_from_gbk(gbk)) {
        if (c == '/' || c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// When a form repeats a key, the first pair wins; returns nullptr when the key is absent.
const std::string* find_param(const SimParams& params, const std::string& key) {
    for (const auto& [k, v] : params) {
        if (k == key) return &v;
    }
    return nullptr;
}

}  // namespace

// "YYYY-MM-DD HH:MM:SS" in Beijing time within kTimestampTolerance of now.
bool timestamp_is_current(const std::string& text) {
    std::tm parts{};
    // strptime must consume the whole text, so trailing characters or a missing seconds field
    // fail.
    const char* end = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &parts);
    if (end == nullptr || *end != '\0') return false;
    // timegm reads the fields as UTC; Beijing is ahead of it.
    const std::time_t stamp = timegm(&parts) - kBeijingOffset;
    // Compared against the machine's clock, not the marketplace clock that advance_clock moves.
    const std::time_t now = std::time(nullptr);
    return std::llabs(static_cast<long long>(stamp - now)) <= kTimestampTolerance;
}

std::string error_answer(int code, const std::string& msg) {
    return "{\"error_response\":{\"code\":" + std::to_string(code) + ",\"msg\":\"" + msg + "\"}}";
}

namespace {

std::string item_json(const SimItem& item, const std::string& nick) {
    // A priceless item loses the price key entirely rather than getting an empty value.
    const std::string price =
        item.hook == ItemHook::priceless ? "" : ",\"price\":\"" + item.price + "\"";
    return "{\"delist_time\":\"" + item.delist_time + "\",\"list_time\":\"" + item.list_time +
           "\",\"nick\":\"" + json_text(nick) + "\",\"num_iid\":" + item.id + price +
           ",\"title\":\"" + json_text(item.title) + "\"}";
}

// The shop's items are public too: listed among a keyword's items (the ranking model), they are
// looked up as any item.
std::string items_list_answer(const SimCatalog& catalog, const std::string& num_iids,
                              const SimShop* shop) {
    std::string items;
    bool dropped = false;
    std::size_t start = 0;
    // Using <= also visits the piece after a trailing comma and the one piece of an empty list; an
    // empty piece fails the catalog's length check and is left to the shop lookup.
    while (start <= num_iids.size()) {
        std::size_t comma = num_iids.find(',', start);
        if (comma == std::string::npos) comma = num_iids.size();
        const std::string id = num_iids.substr(start, comma - start);
        start = comma + 1;
        const auto item = catalog.item(id);
        if (!item) {
            // Ids unknown to the catalog are tried as the shop's own items, whose seller nick is
            // held as UTF-8 and converted to the GBK that item_json expects.
            if (const auto own = shop != nullptr ? shop->page_item(id) : std::nullopt) {
                if (!items.empty()) items += ",";
                items += item_json(*own, gbk_from_utf8(*shop->seller_of(id)));
            }
            continue;
        }
        // The out-of-stock hook: the first such item of every call goes missing.
        if (item->hook == ItemHook::withheld && !dropped) {
            dropped = true;
            continue;
        }
        if (!items.empty()) items += ",";
        items += item_json(*item, catalog.seller(item->seller).nick);
    }
    // When no item matches, the answer is an empty response object with no items key.
    if (items.empty()) return "{\"items_list_get_response\":{}}";
    return "{\"items_list_get_response\":{\"items\":{\"item\":[" + items + "]}}}";
}

// The shop's seller answers as any seller, with a credit of its own.
constexpr int kShopSellerGoodNum = 3200;
constexpr int kShopSellerIndex = 9;

std::string user_answer(const SimCatalog& catalog, const std::string& nick_utf8,
                        const SimShop* shop) {
    // Catalog sellers are looked up by GBK nick first; the shop's seller is matched on its UTF-8
    // nick, and only when a shop is given.
    auto seller = catalog.seller_by_nick(gbk_from_utf8(nick_utf8));
    int good = 0;
    if (seller) {
        good = catalog.seller(*seller).good_num;
    } else if (shop != nullptr && nick_utf8 == SimShop::kSellerNick) {
        seller = kShopSellerIndex;
        good = kShopSellerGoodNum;
    } else {
        return "{\"user_get_response\":{}}";
    }
    // The level is the seller index modulo 21, and total_num adds 2 percent: the shop's seller
    // gets level 9, score 3200 and total_num 3264.
    return "{\"user_get_response\":{\"user\":{\"seller_credit\":{\"good_num\":" +
           std::to_string(good) + ",\"level\":" + std::to_string(*seller % 21) +
           ",\"score\":" + std::to_string(good) +
           ",\"total_num\":" + std::to_string(good + good / 50) + "}}}}";
}

std::string item_answer(const SimCatalog& catalog, const std::string& num_iid) {
    const auto item = catalog.item(num_iid);
    // An unknown id gets the deleted-item error with code 15 instead of an empty answer.
    if (!item) {
        return "{\"error_response\":{\"code\":15,\"msg\":\"Remote service error\",\"sub_code\":"
               "\"isv.item-is-delete:invalid-numIid\",\"sub_msg\":\"item not found\"}}";
    }
    return "{\"item_get_response\":{\"item\":{\"delist_time\":\"" + item->delist_time +
           "\",\"list_time\":\"" + item->list_time + "\",\"nick\":\"" +
           json_text(catalog.seller(item->seller).nick) + "\"}}}";
}

}  // namespace

SimParams parse_form(const std::string& form) {
    SimParams params;
    std::size_t start = 0;
    while (start < form.size()) {
        std::size_t amp = form.find('&', start);
        if (amp == std::string::npos) amp = form.size();
        const std::string pair = form.substr(start, amp - start);
        start = amp + 1;
        // Empty pieces from "&&" or a trailing "&" are skipped. A key without "=" gets an empty
        // value, and repeated keys are all kept in order.
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        if (eq == std::string::npos) {
            params.emplace_back(percent_decode(pair), std::string());
        } else {
            params.emplace_back(percent_decode(pair.substr(0, eq)),
                                percent_decode(pair.substr(eq + 1)));
        }
    }
    return params;
}

std::string gateway_signature(const SimParams& params, const std::string& secret) {
    // The sign parameter is left out of what it signs.
    SimParams sorted;
    for (const auto& pair : params) {
        if (pair.first != "sign") sorted.push_back(pair);
    }
    // Pairs sort by key, then by value for repeated keys, as std::pair compares.
    std::stable_sort(sorted.begin(), sorted.end());
    std::string source = secret;
    // For the pairs app_key=k and method=m the source is secret + "app_keyk" + "methodm" + secret.
    for (const auto& [key, value] : sorted) source += key + value;
    source += secret;

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), source.data(), source.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
        return {};
    }
    // Each digest byte becomes two uppercase hex digits, so an MD5 digest yields 32 characters.
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

std::string gateway_answer(const SimCatalog& catalog, const SimParams& params, SimShop* shop) {
    const std::string* method = find_param(params, "method");
    if (!method) return error_answer(21, "Missing method");
    const std::string* app_key = find_param(params, "app_key");
    if (!app_key) return error_answer(28, "Missing app key");
    const Application* app = nullptr;
    // The keys are distinct, so at most one candidate matches even without a break.
    for (const Application& candidate : kApplications) {
        if (*app_key == candidate.key) app = &candidate;
    }
    if (!app) return error_answer(29, "Invalid app Key");
    const std::string* sign = find_param(params, "sign");
    if (!sign) return error_answer(26, "Missing signature");
    const std::string* timestamp = find_param(params, "timestamp");
    if (!timestamp) return error_answer(30, "Missing timestamp");
    // As the platform: a timestamp is Beijing time and at most ten minutes off.
    if (!timestamp_is_current(*timestamp)) return error_answer(31, "Invalid timestamp");
    // The timestamp is checked first, so a stale request reports error 31 even when it is also
    // badly signed.
    if (*sign != gateway_signature(params, app->secret))
        return error_answer(25, "Invalid signature");
    // When the shop has no answer for item.get, the call falls through to the catalog's lookup.
    if (shop && (SimShop::is_shop_method(*method) || *method == "taobao.item.get")) {
        if (auto answer = shop->answer(*method, params)) return *answer;
    }

    // Fields is required only per method, after the method is known, so an unknown method gets
    // error 22 whether or not fields is present.
    const std::string* fields = find_param(params, "fields");
    if (*method == "taobao.items.list.get") {
        const std::string* ids = find_param(params, "num_iids");
        if (!fields) return error_answer(40, "Missing required arguments:fields");
        if (!ids) return error_answer(40, "Missing required arguments:num_iids");
        return items_list_answer(catalog, *ids, shop);
    }
    if (*method == "taobao.user.get") {
        const std::string* nick = find_param(params, "nick");
        if (!fields) return error_answer(40, "Missing required arguments:fields");
        if (!nick) return error_answer(40, "Missing required arguments:nick");
        return user_answer(catalog, *nick, shop);
    }
    if (*method == "taobao.item.get") {
        const std::string* id = find_param(params, "num_iid");
        if (!fields) return error_answer(40, "Missing required arguments:fields");
        if (!id) return error_answer(40, "Missing required arguments:num_iid");
        return item_answer(catalog, *id);
    }
    return error_answer(22, "Invalid method");
}

}  // namespace delist::sim
