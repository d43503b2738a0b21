/*
 * Words a search read's outcome for the window. read_summary builds one line from the outcome's
 * counts and adds a part for each sort of failure that occurred, each with its first reason.
 * failure_kind_text names a single failure kind.
 */
#include "market/read_summary.hpp"

namespace delist {

namespace {

// The reason of the first failure of any of the kinds, in brackets; empty when there is none.
Text first_reason(const SearchOutcome& outcome, std::initializer_list<SearchFailureKind> kinds) {
    // Failures are searched in the outcome's order and empty reasons are passed over, so the
    // bracket holds the first reason actually given.
    for (const SearchFailure& failure : outcome.failures) {
        for (SearchFailureKind kind : kinds)
            if (failure.kind == kind && !failure.reason.empty()) return " (" + failure.reason + ")";
    }
    return {};
}

}  // namespace

Text failure_kind_text(SearchFailureKind kind) {
    switch (kind) {
        case SearchFailureKind::page:
            return "页面未能读取";
        case SearchFailureKind::ids:
            return "编号被舍弃";
        case SearchFailureKind::batch:
            return "宝贝查询失败";
        case SearchFailureKind::item:
            return "宝贝未能补全";
        case SearchFailureKind::seller:
            return "卖家等级未能读取";
        case SearchFailureKind::sales:
            return "销量未能读取";
    }
    // Reached only for a value outside the listed kinds, which gets no words.
    return {};
}

Text read_summary(const SearchOutcome& outcome) {
    using Kind = SearchFailureKind;
    Text line = "数据读取完成: 添加了 " + int_to_text(outcome.rows_added) + " 个宝贝";
    // A left-out item takes its reason from batch or item failures alike, since either kind leaves
    // a row out; dropped ids are reported with no reason.
    if (outcome.ids_left_out > 0)
        line += ", " + int_to_text(outcome.ids_left_out) + " 个未能补全" +
                first_reason(outcome, {Kind::batch, Kind::item});
    if (const int pages = outcome.failure_count(Kind::page); pages > 0)
        line += ", " + int_to_text(pages) + " 页未能读取" + first_reason(outcome, {Kind::page});
    if (outcome.ids_dropped > 0) line += ", " + int_to_text(outcome.ids_dropped) + " 个编号被舍弃";
    if (const int sellers = outcome.failure_count(Kind::seller); sellers > 0)
        line += ", " + int_to_text(sellers) + " 个卖家等级未能读取" +
                first_reason(outcome, {Kind::seller});
    if (const int sales = outcome.failure_count(Kind::sales); sales > 0)
        line +=
            ", " + int_to_text(sales) + " 个销量未能读取" + first_reason(outcome, {Kind::sales});
    return line;
}

}  // namespace delist
