/*
 * Checks that read_summary turns a SearchOutcome into one status line. Each count appears only
 * when it is non-zero. Item gaps, unread pages, sellers and sales carry the reason of their first
 * failure in brackets. Dropped ids are shown as a bare count.
 */
#include "market/read_summary.hpp"

#include <gtest/gtest.h>

namespace delist {
namespace {

TEST(ReadSummaryTest, CountsEachSortOfFailureWithItsFirstReason) {
    using Kind = SearchFailureKind;
    SearchOutcome clean;
    clean.rows_added = 80;

    SearchOutcome refused;
    refused.rows_added = 200;
    refused.ids_left_out = 40;
    refused.failures = {{Kind::page, "http://s/1", "连接超时"},
                        {Kind::batch, "1,2", "开放平台错误 29: Invalid app Key"},
                        {Kind::batch, "3,4", "开放平台没有应答"},
                        {Kind::item, "5", "开放平台未返回此宝贝"}};

    SearchOutcome rows_with_gaps;
    rows_with_gaps.rows_added = 78;
    rows_with_gaps.ids_left_out = 2;
    rows_with_gaps.ids_dropped = 12;
    rows_with_gaps.failures = {{Kind::ids, "http://s/1", "6 个编号不是宝贝编号"},
                               {Kind::item, "5", "开放平台未返回此宝贝"},
                               {Kind::item, "6", "开放平台未返回此宝贝"},
                               {Kind::seller, "王", "开放平台未返回卖家信用"},
                               {Kind::sales, "7", "销量地址: HTTP 404"},
                               {Kind::sales, "8", "销量地址不在市场网站上"}};
    // Holds a reference to the outcome, which is safe because the three outcomes above outlive the
    // array.
    struct Case {
        const SearchOutcome& outcome;
        Text line;
    } cases[] = {
        {clean, "数据读取完成: 添加了 80 个宝贝"},
        {refused,
         "数据读取完成: 添加了 200 个宝贝, 40 个未能补全 (开放平台错误 29: Invalid app Key), 1 "
         "页未能读取 (连接超时)"},
        {rows_with_gaps,
         "数据读取完成: 添加了 78 个宝贝, 2 个未能补全 (开放平台未返回此宝贝), 12 个编号被舍弃, 1 "
         "个卖家等级未能读取 (开放平台未返回卖家信用), 2 个销量未能读取 (销量地址: HTTP 404)"},
    };
    // In refused, the left-out reason comes from the first batch failure, not the later item one.
    // In rows_with_gaps it comes from the item failure, and the ids failure adds no bracketed
    // reason to the dropped count.
    for (const Case& c : cases) EXPECT_EQ(read_summary(c.outcome), c.line);
}

}  // namespace
}  // namespace delist
