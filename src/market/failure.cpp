/*
 * Converts failure causes, kinds and sources to their stored names and back, and builds a Failure
 * from a web request's result. Causes go through a table of pairs that is searched in order. Kinds
 * and sources use arrays indexed by the enum's value, so each array's order must follow its enum's
 * order.
 */
#include "market/failure.hpp"

#include <array>
#include <utility>

namespace delist {

namespace {

// The web cause is in the table, but no lookup returns its name: failure_code answers it with the
// request outcome's code, and failure_cause_from_code skips it.
constexpr std::array<std::pair<FailureCause, const char*>, 19> kCauseCodes{{
    {FailureCause::web, "web"},
    {FailureCause::http_status, "http_status"},
    {FailureCause::gateway_error, "gateway_error"},
    {FailureCause::empty_answer, "empty_answer"},
    {FailureCause::unreadable_answer, "unreadable_answer"},
    {FailureCause::incomplete_answer, "incomplete_answer"},
    {FailureCause::not_result_page, "not_result_page"},
    {FailureCause::invalid_ids, "invalid_ids"},
    {FailureCause::too_many_ids, "too_many_ids"},
    {FailureCause::no_items, "no_items"},
    {FailureCause::item_not_returned, "item_not_returned"},
    {FailureCause::no_seller_credit, "no_seller_credit"},
    {FailureCause::no_sales_address, "no_sales_address"},
    {FailureCause::not_on_marketplace, "not_on_marketplace"},
    {FailureCause::no_sales, "no_sales"},
    {FailureCause::no_item_id, "no_item_id"},
    {FailureCause::sales_not_a_number, "sales_not_a_number"},
    {FailureCause::login_page, "login_page"},
    {FailureCause::human_check, "human_check"},
}};

// Position i holds the name of FailureKind value i, and failure_kind_from_name casts the position
// it finds back to the kind.
constexpr std::array<const char*, kFailureKinds> kKindNames{"page",   "ids",   "batch",  "item",
                                                            "seller", "sales", "blocked"};

constexpr std::array<const char*, 5> kSourceNames{"search_page", "gateway", "item_page",
                                                  "sales_address", "link"};

}  // namespace

// A cause missing from the table falls through to "failed".
const char* failure_code(const Failure& failure) {
    if (failure.cause == FailureCause::web) return outcome_code(failure.outcome);
    for (const auto& [cause, code] : kCauseCodes)
        if (cause == failure.cause) return code;
    return "failed";
}

// Gives nullopt for an unknown code and also for "web", whose failures carry an outcome instead.
std::optional<FailureCause> failure_cause_from_code(const Text& code) {
    for (const auto& [cause, name] : kCauseCodes)
        if (cause != FailureCause::web && code == name) return cause;
    return std::nullopt;
}

const char* failure_kind_name(FailureKind kind) {
    // There is no range check, so the kind must be one of the enum's first kFailureKinds values.
    return kKindNames[static_cast<std::size_t>(kind)];
}

std::optional<FailureKind> failure_kind_from_name(const Text& name) {
    for (std::size_t i = 0; i < kKindNames.size(); ++i)
        if (name == kKindNames[i]) return static_cast<FailureKind>(i);
    return std::nullopt;
}

const char* failure_source_name(FailureSource source) {
    return kSourceNames[static_cast<std::size_t>(source)];
}

std::optional<FailureSource> failure_source_from_name(const Text& name) {
    for (std::size_t i = 0; i < kSourceNames.size(); ++i)
        if (name == kSourceNames[i]) return static_cast<FailureSource>(i);
    return std::nullopt;
}

// A request that did not complete gives a Failure with only the source and the outcome set. A
// completed one fails only from status 400 up, so 404 gives http_status with 404 while 302 gives
// nullopt.
std::optional<Failure> web_failure(FailureSource source, const RequestResult& result) {
    Failure failure;
    failure.source = source;
    if (!result.ok()) {
        failure.outcome = result.outcome;
        return failure;
    }
    if (result.status < 400) return std::nullopt;
    failure.cause = FailureCause::http_status;
    failure.http_status = result.status;
    return failure;
}

}  // namespace delist
