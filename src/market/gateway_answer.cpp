#include "market/gateway_answer.hpp"

#include <cstdio>
#include <limits>
#include "market/bounded_json.hpp"
#include "market/item_id.hpp"
#include "text/encoding.hpp"

namespace delist {

namespace {

using Json = nlohmann::json;

// Long enough for any message the gateway writes; a hostile one cannot flood the report.
constexpr std::size_t kMessageLimit = 200;

// The text of a JSON string or number; empty for anything else.
std::string utf8_value(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number()) return value.dump();
    return {};
}

// GBK, cut at a zero byte (a Text never holds one).
Text gbk_text(std::string utf8) {
    const std::size_t zero = utf8.find('\0');
    if (zero != std::string::npos) utf8.resize(zero);
    return utf8.empty() ? Text{} : utf8_to_text(utf8);
}

Text gbk_value(const Json& value) {
    return gbk_text(utf8_value(value));
}

Text shortened(Text utf8) {
    if (utf8.size() <= kMessageLimit) return utf8;
    std::size_t end = kMessageLimit;
    // Back to the start of a UTF-8 sequence.
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    utf8.resize(end);
    return utf8 + "...";
}

const Json* member(const Json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

const Json* path(const Json& root, std::initializer_list<const char*> names) {
    const Json* at = &root;
    for (const char* name : names) {
        at = member(*at, name);
        if (at == nullptr) return nullptr;
    }
    return at;
}

Text field(const Json& object, const char* name) {
    const Json* value = member(object, name);
    return value == nullptr ? Text{} : gbk_value(*value);
}

Failure gateway_failure(FailureCause cause) {
    Failure failure;
    failure.source = FailureSource::gateway;
    failure.cause = cause;
    return failure;
}

// A price as the gateway writes it, a string kept as it stands, or a number with two decimals as
// prices are written ("12.50", not "12.5").
Text price_field(const Json& item) {
    const Json* value = member(item, "price");
    if (value == nullptr || !value->is_number())
        return value == nullptr ? Text{} : gbk_value(*value);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value->get<double>());
    return text;
}

// The answer as JSON, or why it cannot be used: no answer, not JSON within the bounds (size,
// nesting), or the gateway's own error
// with its code and messages.
bool read_answer(const Text& utf8_answer, Json& root, std::optional<Failure>& failure) {
    if (utf8_answer.empty()) {
        failure = gateway_failure(FailureCause::empty_answer);
        return false;
    }
    JsonReading<Json> reading = read_json(utf8_answer);
    root = std::move(reading.value);
    if (!reading.ok() || !root.is_object()) {
        failure = gateway_failure(FailureCause::unreadable_answer);
        return false;
    }
    const Json* error = member(root, "error_response");
    if (error == nullptr) return true;
    auto text_of = [&](const char* name) {
        const Json* value = member(*error, name);
        return value == nullptr ? Text{} : gbk_text(shortened(utf8_value(*value)));
    };
    failure = gateway_failure(FailureCause::gateway_error);
    failure->gateway_code = text_of("code");
    failure->gateway_msg = text_of("msg");
    failure->gateway_sub_code = text_of("sub_code");
    failure->gateway_sub_msg = text_of("sub_msg");
    return false;
}

// A num_iid as the gateway writes it (a number) or as a string of digits.
Text item_id_of(const Json& item) {
    const Json* id = member(item, "num_iid");
    if (id == nullptr) return {};
    Text text;
    if (id->is_number_unsigned()) text = std::to_string(id->get<std::uint64_t>());
    if (id->is_string()) text = id->get<std::string>();
    return is_item_id(text) ? text : Text{};
}

}  // namespace

bool asks_to_try_later(const Failure& failure) {
    if (failure.cause != FailureCause::gateway_error) return false;
    const Text& sub = failure.gateway_sub_code;
    return failure.gateway_code == "7" || failure.gateway_code == "10" ||
           sub == "isp.call-limited" || find_text(sub, "accesscontrol.limited") == 1;
}

bool answer_asks_to_try_later(const Text& utf8_answer) {
    Json root;
    std::optional<Failure> failure;
    return !read_answer(utf8_answer, root, failure) && failure && asks_to_try_later(*failure);
}

ItemsAnswer parse_items_answer(const Text& utf8_answer) {
    ItemsAnswer answer;
    Json root;
    if (!read_answer(utf8_answer, root, answer.failure)) return answer;
    const Json* response = member(root, "items_list_get_response");
    if (response == nullptr) {
        answer.failure = gateway_failure(FailureCause::incomplete_answer);
        return answer;
    }
    // No "items" member: none of the ids is known.
    const Json* list = path(*response, {"items", "item"});
    if (list == nullptr || !list->is_array()) return answer;
    for (const Json& item : *list) {
        const Text id = item_id_of(item);
        if (id.empty()) continue;
        ItemDetails details;
        details.title = field(item, "title");
        details.list_time = field(item, "list_time");
        details.delist_time = field(item, "delist_time");
        details.price = price_field(item);
        details.nick = field(item, "nick");
        // The first answer for an id counts.
        answer.items.emplace(id, std::move(details));
    }
    return answer;
}

SellerAnswer parse_seller_answer(const Text& utf8_answer) {
    SellerAnswer answer;
    Json root;
    if (!read_answer(utf8_answer, root, answer.failure)) return answer;
    const Json* good = path(root, {"user_get_response", "user", "seller_credit", "good_num"});
    if (good == nullptr || !good->is_number_integer()) {
        answer.failure = gateway_failure(FailureCause::no_seller_credit);
        return answer;
    }
    constexpr auto kMax = std::numeric_limits<int>::max();
    if (good->is_number_unsigned()) {
        answer.good_num =
            static_cast<int>(std::min<std::uint64_t>(good->get<std::uint64_t>(), kMax));
    } else {
        answer.good_num = static_cast<int>(std::max<std::int64_t>(good->get<std::int64_t>(), -1));
    }
    return answer;
}

ItemAnswer parse_item_answer(const Text& utf8_answer) {
    ItemAnswer answer;
    Json root;
    if (!read_answer(utf8_answer, root, answer.failure)) return answer;
    const Json* item = path(root, {"item_get_response", "item"});
    if (item == nullptr || !item->is_object()) {
        answer.failure = gateway_failure(FailureCause::item_not_returned);
        return answer;
    }
    answer.nick = field(*item, "nick");
    answer.list_time = field(*item, "list_time");
    answer.delist_time = field(*item, "delist_time");
    return answer;
}

}  // namespace delist
