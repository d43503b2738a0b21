#pragma once
// The Open Platform's JSON answers, read item by item. Values come back as GBK texts; a value the
// answer leaves out, or gives in a form that is neither a string nor a number, stays empty.
// Every "failure" is a short GBK reason, empty when the answer was read.

#include <map>

#include "text/text.hpp"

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
    Text failure;
};

struct SellerAnswer {
    int good_num = 0;
    Text failure;
};

struct ItemAnswer {
    Text nick;
    Text list_time;
    Text delist_time;
    Text failure;
};

// "taobao.items.list.get": the items under their num_iid; items without a usable id are skipped.
ItemsAnswer parse_items_answer(const Text& utf8_answer);
// "taobao.user.get": the seller's count of good ratings.
SellerAnswer parse_seller_answer(const Text& utf8_answer);
// "taobao.item.get".
ItemAnswer parse_item_answer(const Text& utf8_answer);

}  // namespace delist
