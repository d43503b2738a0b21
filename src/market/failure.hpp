#pragma once
// Something a read or a look-up could not get, as a value: what sort of thing it was, what it
// concerned, which request failed and why. The window and the command line each tell it in their
// own words; nothing here does.

#include <optional>

#include "text/text.hpp"
#include "web/request_result.hpp"

namespace delist {

// What a failure concerned.
enum class FailureKind {
    page,     // a result page could not be read; what: its address
    ids,      // a page listed texts that are not item ids, or too many, or no page listed any item;
              // what: its address
    batch,    // an item look-up call failed, its items got no rows; what: the ids, joined by ","
    item,     // an item was not looked up (left out of an answer, or its own look-up failed);
              // what: the item id
    seller,   // a seller's level could not be read, its rows' level cells are empty; what: nick
    sales,    // an item's sales could not be read, its sales cell is empty; what: the item id
    blocked,  // the marketplace answered a search page with a login page or a human check;
              // what: the page's address
};
constexpr int kFailureKinds = 7;

// The request that failed.
enum class FailureSource {
    search_page,    // a search result page
    gateway,        // the Open Platform gateway
    item_page,      // an item's page
    sales_address,  // the item-information address an item page names
    link,           // no request: the own item's link or its sales as read
};

// Why. `web` defers to the request's outcome; the others say what the answer held or lacked.
enum class FailureCause {
    web,                 // the request went wrong: `outcome`
    http_status,         // an answer with an HTTP status of 400 or above: `http_status`
    gateway_error,       // the gateway's error answer: its code and messages
    empty_answer,        // the answer came with no content
    unreadable_answer,   // the gateway's answer is not a JSON object
    incomplete_answer,   // the gateway answered another method's answer, or none
    not_result_page,     // a page that lists no items at all (JSON, a login page)
    invalid_ids,         // `count` page texts are not item ids
    too_many_ids,        // `count` ids beyond kMaxIdsPerPage on one page
    no_items,            // the result pages list no item (reads saved by older versions)
    item_not_returned,   // the gateway left the item out of its answer
    no_seller_credit,    // the gateway's answer names no seller credit
    no_sales_address,    // the item page names no item-information address
    not_on_marketplace,  // the item-information address lies off the marketplace
    no_sales,            // the item-information answer holds no sales number
    no_item_id,          // the own item's link holds no item id
    sales_not_a_number,  // the own item's sales are not a count
    login_page,          // a login page (a login form, or a redirect to a login address)
    human_check,         // a slider or captcha page
};

struct Failure {
    FailureKind kind = FailureKind::page;
    Text what;
    FailureSource source = FailureSource::search_page;
    FailureCause cause = FailureCause::web;
    RequestOutcome outcome = RequestOutcome::ok;  // not ok only for the web cause
    long http_status = 0;  // of an answer that was not usable, when 400 or above; else 0
    // The gateway's error answer (GBK, each message shortened).
    Text gateway_code;
    Text gateway_msg;
    Text gateway_sub_code;
    Text gateway_sub_msg;
    int count = 0;  // of invalid_ids and too_many_ids

    friend bool operator==(const Failure&, const Failure&) = default;
};

// A stable lower-case ASCII name of why: the web outcome's code ("idle_timeout") for the web
// cause, else the cause's ("http_status", "gateway_error", "not_on_marketplace", ...).
const char* failure_code(const Failure& failure);
// The cause of a code that names one; nullopt for the web outcomes' codes and unknown names.
std::optional<FailureCause> failure_cause_from_code(const Text& code);

// "page", "ids", "batch", "item", "seller", "sales", "blocked".
const char* failure_kind_name(FailureKind kind);
std::optional<FailureKind> failure_kind_from_name(const Text& name);
// "search_page", "gateway", "item_page", "sales_address", "link".
const char* failure_source_name(FailureSource source);
std::optional<FailureSource> failure_source_from_name(const Text& name);

// The web's share in a request's failure: nullopt when the whole answer arrived with a status
// below 400, else a failure of `source` whose cause is the outcome or the HTTP status.
std::optional<Failure> web_failure(FailureSource source, const RequestResult& result);

}  // namespace delist
