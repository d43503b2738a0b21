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

// The platform's codes that mean "ask again later": 7 (the application's call limit), 10 (the
// service is unavailable for now) and the sub-codes of call limits ("isp.call-limited",
// "accesscontrol.limited-by-..."). Any other code, or no error at all, is an answer.
bool asks_to_try_later(const Failure& failure);
// The same of an answer as it came.
bool answer_asks_to_try_later(const Text& utf8_answer);

// "taobao.items.list.get": the items under their num_iid; items without a usable id are skipped.
ItemsAnswer parse_items_answer(const Text& utf8_answer);
// "taobao.user.get": the seller's count of good ratings.
SellerAnswer parse_seller_answer(const Text& utf8_answer);
// "taobao.item.get".
ItemAnswer parse_item_answer(const Text& utf8_answer);

}  // namespace delist
