#include "market/item_page.hpp"

#include "market/page_body.hpp"
#include "market/settings.hpp"
#include "market/web_failure.hpp"
#include "web/http_object_request.hpp"

namespace delist {

namespace {

// The request-object routine's plain reading, with how it went.
Text plain_text(const Text& address, RequestResult& result) {
    ObjectRequestOptions options;
    result = http_object_request_result(address, options);
    return bytes_to_text(result.body);
}

bool is_number(const Text& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

Text item_page_address(const Text& item_id) {
    return market_settings().item_origin + "/item.htm?id=" + item_id;
}

SalesSource sales_source(const Text& page) {
    SalesSource source;
    source.tmall = find_text(page, "天猫</title>") != -1;
    if (source.tmall) {
        const Text piece = text_between(page, "initApi\"", "\"changeLocationApi");
        source.address = text_between(piece, "\"", "\"");
    } else {
        source.address = text_between(page, "\"apiItemInfo\":\"", "\"");
    }
    return source;
}

Text sales_from_answer(const Text& answer, bool tmall) {
    const Text sales = tmall ? text_between(answer, "\"sellCount\":", "},")
                             : text_between(answer, "quanity:", ",");
    const Text trimmed = trim_spaces(sales);
    return is_number(trimmed) ? trimmed : Text{};
}

Text read_item_page(const Text& item_id, bool gzip, Text* failure) {
    auto failed = [&](const Text& reason) {
        if (failure != nullptr) *failure = reason;
        return Text{};
    };
    // "宝贝页面: HTTP 404", or the empty answer told as such.
    auto unread = [&](const Text& what, const RequestResult& result) {
        const Text why = web_failure(result);
        return failed(what + ": " + (why.empty() ? Text("空回答") : why));
    };
    const Text address = item_page_address(item_id);
    RequestResult result;
    const Text page = gzip ? read_compressed_page(address, &result) : plain_text(address, result);
    if (page.empty() || !web_failure(result).empty()) return unread("宝贝页面", result);
    const SalesSource source = sales_source(page);
    if (source.address.empty()) return failed("宝贝页面中没有销量地址");
    // The page is the marketplace's word only about the marketplace's own addresses.
    if (!is_marketplace_address(source.address)) return failed("销量地址不在市场网站上");
    const Text answer = plain_text(source.address, result);
    if (answer.empty() || !web_failure(result).empty()) return unread("销量地址", result);
    const Text sales = sales_from_answer(answer, source.tmall);
    if (sales.empty()) return failed("销量应答中没有销量");
    if (failure != nullptr) failure->clear();
    return sales;
}

}  // namespace delist
