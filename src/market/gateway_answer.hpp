#pragma once
// The Open Platform's JSON answers, read item by item. Values come back as GBK texts; a value the
// answer leaves out, or gives in a form that is neither a string nor a number, stays empty.
// Every "failure" is a failure of the gateway source without kind or subject, absent when the
// answer was read.

#include <map>
#include <optional>

#include "market/failure.hpp"

namespace delist {

struct ItemDetails {
    Text title;
    Text list_time;
    Text delist_time;
    Text price;
    Text nick;
};

struct ItemsAnswer {
    std::map<Text, ItemDetails> items;  // by num_iid
    std::optional<Failure> failure;
};

struct SellerAnswer {
    int good_num = 0;
    std::optional<Failure> failure;
};

struct ItemAnswer {
    Text nick;
    Text list_time;
    Text delist_time;
    std::optional<Failure> failure;
};

// "taobao.items.list.get": the items under their num_iid; items without a usable id are skipped.
ItemsAnswer parse_items_answer(const Text& utf8_answer);
// "taobao.user.get": the seller's count of good ratings.
SellerAnswer parse_seller_answer(const Text& utf8_answer);
// "taobao.item.get".
ItemAnswer parse_item_answer(const Text& utf8_answer);

}  // namespace delist
