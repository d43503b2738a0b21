#pragma once
// Item and seller look-ups through the Open Platform. Answers are read as JSON item by item
// (market/gateway_answer.hpp) and matched to the ids asked for by num_iid, so an item can only
// ever fill its own row.

#include <optional>
#include <vector>

#include "market/gateway_answer.hpp"
#include "text/text.hpp"
#include "web/request_result.hpp"

namespace delist {

// One "taobao.items.list.get" call: the ids asked for and, for each, its details or nothing when
// the answer left it out. When the whole call failed, `failure` says why and no item is present.
struct ItemBatch {
    TextList ids;
    std::vector<std::optional<ItemDetails>> items;  // one per id
    std::optional<Failure> failure;
};

constexpr int kItemBatchSize = 20;

// The gateway's answer (UTF-8, unparsed) for up to 20 ids joined with ","; `result`, when given,
// receives how the request went.
Text request_items_batch(const Text& ids_text, RequestResult* result = nullptr);
// One call for up to 20 ids.
ItemBatch lookup_item_batch(const TextList& batch_ids);
// The ids in batches of 20, one call each, in order. No ids, no call.
std::vector<ItemBatch> lookup_item_batches(const TextList& ids);
// The five values of every item found, in the order of the ids; an item the gateway left out
// has no entry. Each out list is replaced.
void lookup_items(const TextList& ids, TextList& titles, TextList& list_times,
                  TextList& delist_times, TextList& prices, TextList& nicks);

// The seller's credit level text, by "taobao.user.get"; empty when the look-up failed, with the
// failure in `failure` when given.
Text lookup_seller_level(const Text& nick, std::optional<Failure>* failure = nullptr);
Text credit_level_text(int score);

// Nick, listing and delisting time of one item, by "taobao.item.get"; all empty when the
// look-up failed, with the failure in `failure` when given.
void lookup_item(const Text& item_id, Text& nick, Text& list_time, Text& delist_time,
                 std::optional<Failure>* failure = nullptr);

}  // namespace delist
