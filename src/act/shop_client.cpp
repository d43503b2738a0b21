/*
 * Talks to the Open Platform's gateway for one seller. call builds, signs and POSTs each request
 * with the seller's session and application, waits between changing calls, and returns either the
 * "<method>_response" object as JSON text or a ShopFailure. The listing, single-item and
 * sale-change methods all go through call, parse its text again with read_json, and turn each item
 * object into a ShopItem through item_of. The only state kept between calls is last_write_, which
 * paces changing calls; read-only calls neither wait nor move it.
 */
#include "act/shop_client.hpp"

#include <cmath>
#include <cstdlib>
#include <set>
#include <thread>

#include "market/bounded_json.hpp"
#include "market/item_id.hpp"
#include "market/top_request.hpp"
#include "text/encoding.hpp"
#include "web/request_limits.hpp"
#include "web/request_result.hpp"

namespace delist {

namespace {

using Json = nlohmann::json;

constexpr const char* kItemFields = "num_iid,title,num,approve_status,list_time,delist_time";

// Strings pass through and numbers are dumped as their JSON text, so a code given as 27 or as "27"
// compares the same; any other type gives empty text.
std::string json_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number()) return value.dump();
    return {};
}

// "YYYY-MM-DD HH:MM:SS"; the null time otherwise.
DateTime time_value(const Json& object, const char* key) {
    // A missing key, a non-string value or a text parse_minute_time rejects all give the default
    // DateTime.
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return DateTime{};
    return parse_minute_time(it->get<std::string>()).value_or(DateTime{});
}

// A whole number from 1 to kMaxQuantity, as a number or a text of digits; the reason otherwise.
std::optional<int> quantity_of(const Json& value, std::string& problem) {
    // Each branch clamps before converting, so nothing overflows: 1e30 becomes kMaxQuantity + 1
    // and fails the range check, 3.0 gives 3, and 2.5 is not whole. Null, bool, object and array
    // leave whole false; null gets its own message below.
    long long quantity = 0;
    bool whole = false;
    if (value.is_number_unsigned()) {
        const auto n = value.get<unsigned long long>();
        whole = true;
        quantity = n > static_cast<unsigned long long>(kMaxQuantity) ? kMaxQuantity + 1
                                                                     : static_cast<long long>(n);
    } else if (value.is_number_integer()) {
        quantity = value.get<long long>();
        whole = true;
    } else if (value.is_number_float()) {
        const double n = value.get<double>();
        whole = std::isfinite(n) && std::floor(n) == n;
        quantity = !whole || n < 1    ? 0
                   : n > kMaxQuantity ? kMaxQuantity + 1
                                      : static_cast<long long>(n);
    } else if (value.is_string()) {
        const std::string text = value.get<std::string>();
        whole = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        // More than seven digits is over the bound without parsing, which also keeps std::stoll
        // from throwing on text too long for 64 bits; a seven-digit text such as "1000000" is
        // parsed and then fails the range check.
        quantity = !whole ? 0 : text.size() > 7 ? kMaxQuantity + 1 : std::stoll(text);
    }
    // As the answer wrote it, within a bound.
    std::string shown = value.dump();
    // The value goes into a message, so a long string from the answer is cut to 40 characters plus
    // "...".
    if (shown.size() > 40) shown = shown.substr(0, 40) + "...";
    if (value.is_null()) {
        problem = "the answer gives no quantity (num)";
    } else if (!whole) {
        problem = "the quantity " + shown + " is not a whole number";
    } else if (quantity < 1 || quantity > kMaxQuantity) {
        problem = "the quantity " + shown + " is not from 1 to " + std::to_string(kMaxQuantity);
    } else {
        return static_cast<int>(quantity);
    }
    return std::nullopt;
}

// The item's id as the gateway writes it, a number or a string of digits; empty unless it is a
// positive 64-bit integer.
std::string item_id_of(const Json& object) {
    const auto it = object.find("num_iid");
    if (it == object.end()) return {};
    std::string id;
    // A non-negative integer is written in decimal, any other type leaves id empty, and is_item_id
    // decides for both forms.
    if (it->is_number_unsigned()) id = std::to_string(it->get<std::uint64_t>());
    if (it->is_string()) id = it->get<std::string>();
    return is_item_id(id) ? id : std::string();
}

// The answer's "items"."item" list; an empty list when it has none or another shape.
const Json& listed_items(const Json& body) {
    // The result refers either into body or to this static empty array, so the caller must keep
    // body alive while iterating.
    static const Json kNone = Json::array();
    const auto items = body.find("items");
    if (items == body.end() || !items->is_object()) return kNone;
    const auto list = items->find("item");
    return list != items->end() && list->is_array() ? *list : kNone;
}

ShopItem item_of(const Json& object) {
    ShopItem item;
    item.id = item_id_of(object);
    item.title = utf8_to_text(json_text(object.value("title", Json())));
    // A bad quantity stores 0 with its reason in num_problem instead of dropping the item.
    item.num = quantity_of(object.value("num", Json()), item.num_problem).value_or(0);
    // A missing approve_status counts as on sale; any present value other than "onsale" means off
    // sale.
    item.on_sale = json_text(object.value("approve_status", Json("onsale"))) == "onsale";
    item.list_time = time_value(object, "list_time");
    item.delist_time = time_value(object, "delist_time");
    return item;
}

}  // namespace

std::string ShopFailure::text() const {
    std::string out = code + " " + message;
    // Example: code "X", message "m", sub_code "s" and no sub_message give "X m (s)"; with neither
    // sub-part, just "X m".
    if (!sub_code.empty() || !sub_message.empty())
        out += " (" + sub_code + (sub_message.empty() ? "" : ": " + sub_message) + ")";
    return out;
}

int minute_of_week(const DateTime& t) {
    // Example: a Monday (weekday 1) at 09:30 gives 1440 + 570 = 2010.
    return weekday_of(t) * 1440 + t.hour * 60 + t.minute;
}

int slot_distance(const DateTime& a, const DateTime& b) {
    // The week wraps, so the shorter way round is taken: Sunday 00:10 (10) and Saturday 23:50
    // (10070) differ by 10060, which becomes 10080 - 10060 = 20.
    const int d = std::abs(minute_of_week(a) - minute_of_week(b));
    return std::min(d, 7 * 1440 - d);
}

double write_calls_per_second() {
    const char* value = std::getenv("DELIST_WRITE_CALLS_PER_SECOND");
    // std::atof gives 0 for text that is not a number, so unset, unreadable, zero and negative
    // settings all fall back to 2.
    const double rate = value != nullptr ? std::atof(value) : 0;
    return rate > 0 ? rate : 2;
}

// The rate is floored at 0.01 before dividing, so zero cannot divide by zero: 2 calls a second
// gives 500 ms between changing calls, 3 gives 333 ms after truncation.
ShopClient::ShopClient(SellerSession session, OAuthClient application,
                       double write_calls_per_second)
    : session_(std::move(session)),
      application_(std::move(application)),
      write_spacing_(static_cast<long>(1000 / std::max(write_calls_per_second, 0.01))),
      answer_timeout_(kIdleTimeout) {}

std::optional<std::string> ShopClient::call(const std::string& method,
                                            const std::vector<Param>& params, bool changes,
                                            ShopFailure& failure) {
    // Reset first so fields from an earlier failure never linger in the one this call reports.
    failure = ShopFailure{};
    if (changes) {
        const auto next = last_write_ + write_spacing_;
        if (std::chrono::steady_clock::now() < next) std::this_thread::sleep_until(next);
        // Taken again after any sleep, so the next wait is measured from this send.
        last_write_ = std::chrono::steady_clock::now();
    }
    TopRequest request;
    request.set_param("session", session_.access_token);
    for (const Param& param : params) request.set_param(param.key, param.value);
    request.set_app_key(application_.client_id);
    request.set_app_secret(application_.client_secret);
    request.set_param("format", "json");
    request.set_param("method", method);
    request.compute_sign();
    // POST: the session stays out of any address that might be logged. The signed query never
    // follows a redirect to another host.
    RequestLimits limits;
    limits.idle = answer_timeout_;
    // Raised to at least the answer timeout so a longer wait set through set_answer_timeout is not
    // cut short by the total limit.
    limits.total = std::max(limits.total, answer_timeout_);
    const RequestResult result =
        http_request_limited(limits, gateway_address(), "POST", {}, nullptr, request.build_query(1),
                             Redirects::same_host);
    const Text answer = bytes_to_text(result.body);
    // A transport failure reports the web outcome as the code and marks no_answer, unlike a
    // refusal from the gateway.
    if (!result.ok()) {
        failure.code = outcome_code(result.outcome);
        failure.message = "the gateway did not answer";
        failure.no_answer = true;
        return std::nullopt;
    }
    const Json body = read_json(answer).value;
    if (!body.is_object()) {
        failure.code = "bad_answer";
        failure.message =
            "the gateway's answer is no JSON (HTTP " + std::to_string(result.status) + ")";
        failure.no_answer = true;
        return std::nullopt;
    }
    // An error object means the gateway did answer, so no_answer stays false; codes 26 and 27, or
    // a sub_code mentioning "session", mark the session as refused.
    if (const auto error = body.find("error_response"); error != body.end() && error->is_object()) {
        failure.code = json_text(error->value("code", Json()));
        failure.message = json_text(error->value("msg", Json()));
        failure.sub_code = json_text(error->value("sub_code", Json()));
        failure.sub_message = json_text(error->value("sub_msg", Json()));
        failure.session_refused = failure.code == "26" || failure.code == "27" ||
                                  failure.sub_code.find("session") != std::string::npos;
        return std::nullopt;
    }
    // The key is derived from the method: "taobao.items.onsale.get" becomes
    // "items_onsale_get_response". Each method passed here starts with "taobao.", whose length is
    // cut off.
    std::string name = method.substr(std::string("taobao.").size());
    for (char& c : name)
        if (c == '.') c = '_';
    const auto response = body.find(name + "_response");
    if (response == body.end() || !response->is_object()) {
        failure.code = "bad_answer";
        failure.message = "the gateway's answer lacks " + name + "_response";
        failure.no_answer = true;
        return std::nullopt;
    }
    return response->dump();
}

std::optional<std::vector<ShopItem>> ShopClient::on_sale_items(ShopFailure& failure) {
    std::vector<ShopItem> items;
    std::set<std::string> seen;
    // Example: total_results 450 fetches page 1 (200 < 450), page 2 (400 < 450), then page 3 and
    // stops as 600 >= 450. A missing or non-numeric total counts as 0, so only the first page is
    // read.
    for (int page = 1; page <= kMaxPages; ++page) {
        const std::optional<std::string> answer =
            call("taobao.items.onsale.get",
                 {{"fields", kItemFields},
                  {"page_no", std::to_string(page)},
                  {"page_size", std::to_string(kMaxPageSize)}},
                 false, failure);
        // One failed page fails the whole listing; items from earlier pages are dropped.
        if (!answer) return std::nullopt;
        const Json body = read_json(*answer).value;
        bool news = false;
        for (const Json& object : listed_items(body)) {
            if (!object.is_object()) continue;
            ShopItem item = item_of(object);
            // An item without a usable id cannot be acted on; one already listed is not new.
            if (item.id.empty() || !seen.insert(item.id).second) continue;
            items.push_back(std::move(item));
            news = true;
        }
        const Json total = body.value("total_results", Json(0));
        const double count = total.is_number() ? total.get<double>() : 0;
        // A page that brings nothing new ends the listing, whatever total it claims.
        if (!news || static_cast<double>(page) * kMaxPageSize >= count) break;
    }
    return items;
}

std::optional<ShopItem> ShopClient::item(const std::string& id, ShopFailure& failure) {
    const std::optional<std::string> answer =
        call("taobao.item.get", {{"fields", kItemFields}, {"num_iid", id}}, false, failure);
    if (!answer) return std::nullopt;
    const Json body = read_json(*answer).value;
    const Json object = body.value("item", Json());
    // approve_status is required because item_of would take a missing one as on sale; this failure
    // leaves no_answer false.
    if (!object.is_object() || !object.contains("approve_status")) {
        failure.code = "bad_answer";
        failure.message = "the gateway's answer does not say whether the item is on sale";
        return std::nullopt;
    }
    ShopItem item = item_of(object);
    if (item.id.empty()) item.id = id;
    return item;
}

bool ShopClient::take_off_sale(const std::string& id, ShopFailure& failure) {
    return call("taobao.item.update.delisting", {{"num_iid", id}}, true, failure).has_value();
}

bool ShopClient::put_on_sale(const std::string& id, int num, ShopFailure& failure) {
    // Checked before call, so a bad quantity sends nothing and uses no write slot; failure is
    // reset here because call, which would reset it, is not reached.
    if (num < 1 || num > kMaxQuantity) {
        failure = ShopFailure{};
        failure.code = "bad_quantity";
        failure.message = "the quantity " + std::to_string(num) + " is not from 1 to " +
                          std::to_string(kMaxQuantity) + "; not sent";
        return false;
    }
    return call("taobao.item.update.listing", {{"num_iid", id}, {"num", std::to_string(num)}}, true,
                failure)
        .has_value();
}

}  // namespace delist
