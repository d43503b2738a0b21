/*
 * Looks items and sellers up through the Open Platform gateway. Each look-up fills a request with
 * its fields, runs it through execute_reading (which asks again while the platform says "later"),
 * parses the answer with the gateway_answer readers, and stamps any failure with its kind, subject
 * and the web's outcome. Item ids go in calls of at most kItemBatchSize, in order, and every batch
 * keeps one row per id asked.
 */
#include "market/lookups.hpp"

#include <algorithm>

#include "market/settings.hpp"
#include "market/top_request.hpp"
#include "web/courtesy.hpp"

namespace delist {

namespace {

// A failure of the answer about `what`, with the web's outcome or status when the request went
// wrong too.
std::optional<Failure> told(std::optional<Failure> failure, FailureKind kind, const Text& what,
                            const RequestResult& result) {
    // When the answer itself was read, no failure is told, even if the web result shows a bad
    // status.
    if (!failure) return failure;
    failure->kind = kind;
    failure->what = what;
    // Only a request that went wrong replaces the cause; an HTTP status of 400 or above is added
    // alongside the answer's own cause, so a gateway_error keeps its codes and gains the status.
    if (const auto web = web_failure(FailureSource::gateway, result)) {
        if (web->cause == FailureCause::web) {
            failure->cause = FailureCause::web;
            failure->outcome = web->outcome;
        }
        failure->http_status = web->http_status;
    }
    return failure;
}

// A call that only reads, asked again while the platform says "later": by one of its try-later
// codes, or by a 429 or 503 status. A call that changes anything never comes here.
Text execute_reading(TopRequest& request, const Text& app_key, const Text& app_secret,
                     const Text& method) {
    // Each attempt starts again from the request as handed in.
    const TopRequest prepared = request;
    Text answer;
    RetryRule rule;
    // The predicate sees the answer of the attempt just run, because each attempt assigns `answer`
    // before returning its result.
    rule.passing = [&answer](const RequestResult& result) {
        return result.status == 429 || result.status == 503 || answer_asks_to_try_later(answer);
    };
    with_retries(
        [&] {
            request = prepared;
            answer = request.execute(app_key, app_secret, method);
            return request.last_result();
        },
        rule);
    return answer;
}

}  // namespace

Text request_items_batch(const Text& ids_text, RequestResult* result) {
    const MarketSettings& settings = market_settings();
    TopRequest request;
    // num_iid comes back with every item, so answers are matched to the ids by it.
    request.set_param("fields", "title,list_time,delist_time,price,nick,num_iid");
    request.set_param("num_iids", ids_text);
    const Text answer = execute_reading(request, settings.item_app_key, settings.item_app_secret,
                                        "taobao.items.list.get");
    // last_result is read after the params are cleared, so clearing does not lose how the call
    // went.
    request.clear_params();
    if (result != nullptr) *result = request.last_result();
    return answer;
}

ItemBatch lookup_item_batch(const TextList& batch_ids) {
    ItemBatch batch;
    batch.ids = batch_ids;
    Text ids_text;
    // Example: {"11", "22"} joins to "11,22"; this string is also the batch failure's subject.
    for (const Text& id : batch_ids) ids_text += (ids_text.empty() ? "" : ",") + id;
    RequestResult result;
    const ItemsAnswer answer = parse_items_answer(request_items_batch(ids_text, &result));
    batch.failure = told(answer.failure, FailureKind::batch, ids_text, result);
    // Rows follow batch_ids, not the answer's order; an id asked twice gets the same details
    // twice, and one left out, or every id after a failed call, gets nullopt.
    for (const Text& id : batch_ids) {
        const auto found = answer.items.find(id);
        if (found == answer.items.end()) {
            batch.items.emplace_back();
        } else {
            batch.items.emplace_back(found->second);
        }
    }
    return batch;
}

std::vector<ItemBatch> lookup_item_batches(const TextList& ids) {
    std::vector<ItemBatch> batches;
    // Example: 45 ids give calls for [0,20), [20,40) and [40,45); an empty list makes no call.
    for (std::size_t first = 0; first < ids.size(); first += kItemBatchSize) {
        const std::size_t last = std::min(ids.size(), first + kItemBatchSize);
        batches.push_back(lookup_item_batch(TextList(ids.begin() + static_cast<long>(first),
                                                     ids.begin() + static_cast<long>(last))));
    }
    return batches;
}

void lookup_items(const TextList& ids, TextList& titles, TextList& list_times,
                  TextList& delist_times, TextList& prices, TextList& nicks) {
    titles.clear();
    list_times.clear();
    delist_times.clear();
    prices.clear();
    nicks.clear();
    // Absent items are skipped, so the five lists stay aligned with each other but can be shorter
    // than ids.
    for (const ItemBatch& batch : lookup_item_batches(ids)) {
        for (const auto& item : batch.items) {
            if (!item) continue;
            titles.push_back(item->title);
            list_times.push_back(item->list_time);
            delist_times.push_back(item->delist_time);
            prices.push_back(item->price);
            nicks.push_back(item->nick);
        }
    }
}

Text lookup_seller_level(const Text& nick, std::optional<Failure>* failure) {
    const MarketSettings& settings = market_settings();
    TopRequest request;
    request.set_param("fields", "seller_credit");
    request.set_param("nick", nick, 1);
    const SellerAnswer answer = parse_seller_answer(execute_reading(
        request, settings.seller_app_key, settings.seller_app_secret, "taobao.user.get"));
    request.clear_params();
    // The level text is given only when the answer had no failure; a failed look-up yields empty
    // text rather than the level of a zero count.
    if (failure != nullptr)
        *failure = told(answer.failure, FailureKind::seller, nick, request.last_result());
    // A failed look-up must not read as the lowest real level.
    return !answer.failure ? credit_level_text(answer.good_num) : Text{};
}

void lookup_item(const Text& item_id, Text& nick, Text& list_time, Text& delist_time,
                 std::optional<Failure>* failure) {
    const MarketSettings& settings = market_settings();
    TopRequest request;
    request.set_param("fields", "nick,delist_time,list_time");
    request.set_param("num_iid", item_id);
    const ItemAnswer answer = parse_item_answer(execute_reading(
        request, settings.item_app_key, settings.item_app_secret, "taobao.item.get"));
    request.clear_params();
    // Assigned even on failure; the parsed answer then leaves all three empty.
    nick = answer.nick;
    list_time = answer.list_time;
    delist_time = answer.delist_time;
    if (failure != nullptr)
        *failure = told(answer.failure, FailureKind::item, item_id, request.last_result());
}

}  // namespace delist
