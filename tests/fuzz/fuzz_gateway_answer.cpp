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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const delist::Text answer(reinterpret_cast<const char*>(data), size);
    const delist::ItemsAnswer items = delist::parse_items_answer(answer);
    check(items.failure.empty() || items.items.empty());
    check_text(items.failure);
    for (const auto& [id, details] : items.items) {
        check(delist::is_item_id(id));
        for (const delist::Text* field : {&details.title, &details.list_time, &details.delist_time,
                                          &details.price, &details.nick})
            check_text(*field);
    }
    const delist::SellerAnswer seller = delist::parse_seller_answer(answer);
    check(seller.failure.empty() || seller.good_num == 0);
    check(seller.good_num >= -1);
    check_text(seller.failure);
    const delist::ItemAnswer item = delist::parse_item_answer(answer);
    check_text(item.nick);
    check_text(item.failure);
    return 0;
}
