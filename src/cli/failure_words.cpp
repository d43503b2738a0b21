/*
 * Turns Failure records into short English reasons. failure_reason goes by where the failure
 * arose: gateway failures give the gateway's words with the web's share in parentheses, item-page
 * and sales-address failures get a prefix, and search-page and link failures go straight to
 * answer_words. answer_words falls back to web_words for causes it does not name.
 * own_item_failure_reason joins several failures with "; ", each followed by its code in brackets.
 */
#include "cli/failure_words.hpp"

#include "market/search_reader.hpp"
#include "text/encoding.hpp"

namespace delist::cli {

namespace {

std::string outcome_words(RequestOutcome outcome) {
    switch (outcome) {
        case RequestOutcome::ok:
            return "no failure";
        case RequestOutcome::no_connection:
            return "no connection";
        case RequestOutcome::connect_timeout:
            return "connection timed out";
        case RequestOutcome::idle_timeout:
            return "no data for too long";
        case RequestOutcome::total_timeout:
            return "request timed out";
        case RequestOutcome::too_slow:
            return "transfer too slow";
        case RequestOutcome::too_large:
            return "answer too large";
        case RequestOutcome::truncated:
            return "answer cut short";
        case RequestOutcome::bad_answer:
            return "malformed answer";
        case RequestOutcome::corrupt_compressed:
            return "corrupt compressed data";
        case RequestOutcome::too_many_redirects:
            return "too many redirects";
        case RequestOutcome::refused_redirect:
            return "redirect refused";
        case RequestOutcome::bad_certificate:
            return "certificate not valid";
        case RequestOutcome::refused_address:
            return "address refused";
        case RequestOutcome::control_character:
            return "control character in the request";
        case RequestOutcome::unsupported_method:
            return "request method not supported";
        case RequestOutcome::aborted:
            return "aborted";
        case RequestOutcome::skipped:
            return "skipped: the marketplace had blocked this read";
        case RequestOutcome::failed:
            return "request failed";
    }
    // Reached only for a value outside the enumerators listed above.
    return "request failed";
}

// The web's share: the outcome or the HTTP status; empty when the answer itself was the fault.
std::string web_words(const Failure& failure) {
    // For a web cause, the transfer outcome; otherwise an HTTP status of 400 or more (e.g. "HTTP
    // 503"); otherwise empty, so only the answer's own words are shown.
    if (failure.cause == FailureCause::web) return outcome_words(failure.outcome);
    if (failure.http_status >= 400) return "HTTP " + std::to_string(failure.http_status);
    return {};
}

std::string gateway_words(const Failure& failure) {
    switch (failure.cause) {
        case FailureCause::gateway_error: {
            // A missing code shows as "?"; code 15 with message "bad" and sub-message "detail"
            // gives "gateway error 15: bad (detail)".
            std::string words =
                "gateway error " +
                (failure.gateway_code.empty() ? std::string("?") : utf8_of(failure.gateway_code));
            std::string message = utf8_of(failure.gateway_msg);
            if (!failure.gateway_sub_msg.empty())
                message += " (" + utf8_of(failure.gateway_sub_msg) + ")";
            return message.empty() ? words : words + ": " + message;
        }
        case FailureCause::unreadable_answer:
            return "unreadable gateway answer";
        case FailureCause::incomplete_answer:
            return "incomplete gateway answer";
        case FailureCause::item_not_returned:
            return "the gateway did not return the item";
        case FailureCause::no_seller_credit:
            return "the gateway returned no seller credit";
        // Every other cause, web ones included, for which failure_reason appends the web words in
        // parentheses.
        default:
            return "no answer from the gateway";
    }
}

std::string answer_words(const Failure& failure) {
    switch (failure.cause) {
        case FailureCause::empty_answer:
            // The same cause is worded by source: a search page is a page, anything else an
            // answer.
            return failure.source == FailureSource::search_page ? "empty page" : "empty answer";
        case FailureCause::not_result_page:
            return "not a search result page";
        case FailureCause::invalid_ids:
            return std::to_string(failure.count) + " texts are not item ids";
        case FailureCause::too_many_ids:
            return "more than " + std::to_string(kMaxIdsPerPage) + " ids on the page, " +
                   std::to_string(failure.count) + " not read";
        case FailureCause::no_items:
            return "the result pages list no items";
        case FailureCause::no_sales_address:
            return "the item page names no sales address";
        case FailureCause::not_on_marketplace:
            return "the sales address is not on the marketplace";
        case FailureCause::no_sales:
            return "the sales answer holds no sales";
        case FailureCause::no_item_id:
            return "the link holds no item id";
        case FailureCause::sales_not_a_number:
            return "the sales are not a count";
        case FailureCause::login_page:
        case FailureCause::human_check:
            // Both causes share the advice and differ only in the kind named in parentheses.
            return std::string(
                       "the marketplace asks to sign in or to prove a person is reading (") +
                   (failure.cause == FailureCause::login_page ? "login page"
                                                              : "slider or captcha") +
                   "): wait a while, read fewer pages, or sign in through the browser";
        default:
            return web_words(failure);
    }
}

}  // namespace

std::string failure_reason(const Failure& failure) {
    switch (failure.source) {
        case FailureSource::gateway: {
            const std::string web = web_words(failure);
            // For example, a gateway failure with cause web and outcome connect_timeout reads "no
            // answer from the gateway (connection timed out)".
            return web.empty() ? gateway_words(failure) : gateway_words(failure) + " (" + web + ")";
        }
        case FailureSource::item_page:
            return "item page: " + answer_words(failure);
        case FailureSource::sales_address:
            return "sales address: " + answer_words(failure);
        case FailureSource::search_page:
        // Search-page and link failures get no prefix and fall through to the bare answer words.
        case FailureSource::link:
            break;
    }
    return answer_words(failure);
}

std::string own_item_failure_reason(const std::vector<Failure>& failures) {
    std::string words;
    for (const Failure& failure : failures) {
        if (!words.empty()) words += "; ";
        // A missing item id and sales that are not a count need no tag; other failures are tagged
        // by kind, "look-up: " for the item and "sales: " for anything else.
        if (failure.cause != FailureCause::no_item_id &&
            failure.cause != FailureCause::sales_not_a_number)
            words += failure.kind == FailureKind::item ? "look-up: " : "sales: ";
        words += failure_reason(failure) + " [" + failure_code(failure) + "]";
    }
    return words;
}

}  // namespace delist::cli
