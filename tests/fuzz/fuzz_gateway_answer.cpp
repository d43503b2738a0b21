// An Open Platform answer from an untrusted server: read as JSON without crashing or recursing
// away, items only under item ids, no text with a zero byte, a failure or an answer.

#include <cstdint>
#include <cstdlib>

#include "market/gateway_answer.hpp"
#include "market/item_id.hpp"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

void check_text(const delist::Text& text) {
    check(text.find('\0') == delist::Text::npos);
}

// The gateway's words kept with a failure are texts, shortened.
void check_failure(const std::optional<delist::Failure>& failure) {
    if (!failure) return;
    for (const delist::Text* text : {&failure->gateway_code, &failure->gateway_msg,
                                     &failure->gateway_sub_code, &failure->gateway_sub_msg}) {
        check_text(*text);
        check(text->size() <= 1000);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const delist::Text answer(reinterpret_cast<const char*>(data), size);
    const delist::ItemsAnswer items = delist::parse_items_answer(answer);
    check(!items.failure || items.items.empty());
    check_failure(items.failure);
    for (const auto& [id, details] : items.items) {
        check(delist::is_item_id(id));
        for (const delist::Text* field : {&details.title, &details.list_time, &details.delist_time,
                                          &details.price, &details.nick})
            check_text(*field);
    }
    const delist::SellerAnswer seller = delist::parse_seller_answer(answer);
    check(!seller.failure || seller.good_num == 0);
    check(seller.good_num >= -1);
    check_failure(seller.failure);
    const delist::ItemAnswer item = delist::parse_item_answer(answer);
    check_text(item.nick);
    check_failure(item.failure);
    return 0;
}
