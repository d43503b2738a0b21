// The window's words for failures: the reason column of "详情", the read's summary line and the
// own item's line, for every sort of cause.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <set>

#include "act/relist_runner.hpp"
#include "shell/failure_text.hpp"
#include "shell/job_reason_words.hpp"
#include "shell/qt_text.hpp"

namespace delist {
namespace {

Failure failure(FailureKind kind, FailureSource source, FailureCause cause) {
    Failure f;
    f.kind = kind;
    f.what = "1";
    f.source = source;
    f.cause = cause;
    return f;
}

Failure web(FailureKind kind, FailureSource source, RequestOutcome outcome) {
    Failure f = failure(kind, source, FailureCause::web);
    f.outcome = outcome;
    return f;
}

Failure with_status(Failure f, long status) {
    f.http_status = status;
    return f;
}

Failure gateway_error(FailureKind kind, const char* code, const QString& msg,
                      const QString& sub_msg = {}) {
    Failure f = failure(kind, FailureSource::gateway, FailureCause::gateway_error);
    f.gateway_code = code;
    f.gateway_msg = to_text(msg);
    f.gateway_sub_code = sub_msg.isEmpty() ? "" : "isv.x";
    f.gateway_sub_msg = to_text(sub_msg);
    return f;
}

Failure counted(FailureCause cause, int count) {
    Failure f = failure(FailureKind::ids, FailureSource::search_page, cause);
    f.count = count;
    return f;
}

using Kind = FailureKind;
using Source = FailureSource;
using Cause = FailureCause;

TEST(FailureText, EveryCauseIsToldAsTheWindowAlwaysToldIt) {
    const struct {
        Failure failure;
        QString text;
    } cases[] = {
        {web(Kind::page, Source::search_page, RequestOutcome::connect_timeout),
         QStringLiteral("连接超时")},
        {with_status(failure(Kind::page, Source::search_page, Cause::http_status), 503),
         QStringLiteral("HTTP 503")},
        {failure(Kind::page, Source::search_page, Cause::empty_answer), QStringLiteral("空页面")},
        {failure(Kind::page, Source::search_page, Cause::not_result_page),
         QStringLiteral("不是搜索结果页")},
        {counted(Cause::invalid_ids, 6), QStringLiteral("6 个编号不是宝贝编号")},
        {counted(Cause::too_many_ids, 99940), QStringLiteral("超过每页 100 个, 99940 个未读取")},
        {failure(Kind::ids, Source::search_page, Cause::no_items),
         QStringLiteral("结果页没有宝贝")},
        {gateway_error(Kind::batch, "29", QStringLiteral("Invalid app Key")),
         QStringLiteral("开放平台错误 29: Invalid app Key")},
        {gateway_error(Kind::item, "15", QStringLiteral("Remote service error"),
                       QStringLiteral("宝贝不存在")),
         QStringLiteral("开放平台错误 15: Remote service error (宝贝不存在)")},
        {gateway_error(Kind::batch, "", {}), QStringLiteral("开放平台错误 ?")},
        {with_status(gateway_error(Kind::batch, "7", QStringLiteral("App Call Limited")), 500),
         QStringLiteral("开放平台错误 7: App Call Limited (HTTP 500)")},
        {web(Kind::batch, Source::gateway, RequestOutcome::no_connection),
         QStringLiteral("开放平台没有应答 (无法连接)")},
        {failure(Kind::seller, Source::gateway, Cause::empty_answer),
         QStringLiteral("开放平台没有应答")},
        {with_status(failure(Kind::seller, Source::gateway, Cause::unreadable_answer), 502),
         QStringLiteral("开放平台应答无法解析 (HTTP 502)")},
        {failure(Kind::batch, Source::gateway, Cause::incomplete_answer),
         QStringLiteral("开放平台应答不完整")},
        {failure(Kind::item, Source::gateway, Cause::item_not_returned),
         QStringLiteral("开放平台未返回此宝贝")},
        {failure(Kind::seller, Source::gateway, Cause::no_seller_credit),
         QStringLiteral("开放平台未返回卖家信用")},
        {with_status(failure(Kind::sales, Source::item_page, Cause::http_status), 404),
         QStringLiteral("宝贝页面: HTTP 404")},
        {failure(Kind::sales, Source::item_page, Cause::empty_answer),
         QStringLiteral("宝贝页面: 空回答")},
        {web(Kind::sales, Source::sales_address, RequestOutcome::bad_certificate),
         QStringLiteral("销量地址: 证书无效")},
        {failure(Kind::sales, Source::item_page, Cause::no_sales_address),
         QStringLiteral("宝贝页面中没有销量地址")},
        {failure(Kind::sales, Source::sales_address, Cause::not_on_marketplace),
         QStringLiteral("销量地址不在市场网站上")},
        {failure(Kind::sales, Source::sales_address, Cause::no_sales),
         QStringLiteral("销量应答中没有销量")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure_reason_text(c.failure), c.text) << failure_code(c.failure);
}

TEST(FailureText, EveryOutcomeHasAWordOfItsOwn) {
    std::set<QString> texts;
    for (int i = 0; i <= static_cast<int>(RequestOutcome::failed); ++i) {
        const QString text = outcome_text(static_cast<RequestOutcome>(i));
        EXPECT_FALSE(text.isEmpty()) << i;
        EXPECT_TRUE(texts.insert(text).second) << text.toStdString();
    }
    EXPECT_EQ(outcome_text(RequestOutcome::refused_redirect), QStringLiteral("拒绝重定向"));
}

TEST(FailureText, ReadSummaryCountsEachSortOfFailureWithItsFirstReason) {
    SearchOutcome clean;
    clean.rows_added = 80;

    SearchOutcome refused;
    refused.rows_added = 200;
    refused.ids_left_out = 40;
    refused.failures = {web(Kind::page, Source::search_page, RequestOutcome::connect_timeout),
                        gateway_error(Kind::batch, "29", QStringLiteral("Invalid app Key")),
                        failure(Kind::batch, Source::gateway, Cause::empty_answer),
                        failure(Kind::item, Source::gateway, Cause::item_not_returned)};

    SearchOutcome rows_with_gaps;
    rows_with_gaps.rows_added = 78;
    rows_with_gaps.ids_left_out = 2;
    rows_with_gaps.ids_dropped = 12;
    rows_with_gaps.failures = {
        counted(Cause::invalid_ids, 6),
        failure(Kind::item, Source::gateway, Cause::item_not_returned),
        failure(Kind::item, Source::gateway, Cause::item_not_returned),
        failure(Kind::seller, Source::gateway, Cause::no_seller_credit),
        with_status(failure(Kind::sales, Source::sales_address, Cause::http_status), 404),
        failure(Kind::sales, Source::sales_address, Cause::not_on_marketplace)};
    const struct {
        const SearchOutcome& outcome;
        QString line;
    } cases[] = {
        {clean, QStringLiteral("数据读取完成: 添加了 80 个宝贝")},
        {refused,
         QStringLiteral("数据读取完成: 添加了 200 个宝贝, 40 个未能补全 (开放平台错误 29: Invalid "
                        "app Key), 1 页未能读取 (连接超时)")},
        {rows_with_gaps,
         QStringLiteral("数据读取完成: 添加了 78 个宝贝, 2 个未能补全 (开放平台未返回此宝贝), 12 "
                        "个编号被舍弃, 1 个卖家等级未能读取 (开放平台未返回卖家信用), 2 "
                        "个销量未能读取 (销量地址: HTTP 404)")},
    };
    for (const auto& c : cases) EXPECT_EQ(read_summary(c.outcome), c.line);
}

TEST(FailureText, TheOwnItemsLineNamesTheLookUpAndTheSales) {
    const Failure no_id = failure(Kind::item, Source::link, Cause::no_item_id);
    const struct {
        std::vector<Failure> failures;
        QString text;
    } cases[] = {
        {{}, {}},
        {{gateway_error(Kind::item, "29", QStringLiteral("Invalid app Key"))},
         QStringLiteral("宝贝查询失败: 开放平台错误 29: Invalid app Key")},
        {{web(Kind::sales, Source::item_page, RequestOutcome::connect_timeout)},
         QStringLiteral("销量未能读取: 宝贝页面: 连接超时")},
        {{failure(Kind::item, Source::gateway, Cause::empty_answer),
          failure(Kind::sales, Source::sales_address, Cause::not_on_marketplace)},
         QStringLiteral("宝贝查询失败: 开放平台没有应答; 销量未能读取: 销量地址不在市场网站上")},
        {{no_id}, QStringLiteral("链接中没有宝贝编号")},
        {{failure(Kind::sales, Source::link, Cause::sales_not_a_number)},
         QStringLiteral("宝贝的销量不是一个数")},
    };
    for (const auto& c : cases) EXPECT_EQ(own_item_failure_text(c.failures), c.text);
}

// Every code the runner stores has words of its own, in Chinese, each with what to do; a job
// with an error but no code known here is told where its details are; no error, no words.
TEST(FailureText, EveryJobReasonCodeHasItsOwnChineseWords) {
    const QString general = job_reason_text("a code of a newer program", true);
    EXPECT_TRUE(general.contains(QStringLiteral("delist-cli schedule list")));
    EXPECT_EQ(job_reason_text("", true), general);  // written before the codes
    EXPECT_EQ(job_reason_text("", false), QString());
    const struct {
        const char* code;
        QString says;  // a word of what to do
    } cases[] = {
        {job_reason::item_unreadable, QStringLiteral("核对")},
        {job_reason::off_sale_already, QStringLiteral("先把它上架")},
        {job_reason::quantity_unknown, QStringLiteral("核对库存")},
        {job_reason::no_answer, QStringLiteral("检查网络")},
        {job_reason::session_refused, QStringLiteral("「账户」页重新授权")},
        {job_reason::take_off_unknown, QStringLiteral("无需操作")},
        {job_reason::take_off_refused, QStringLiteral("卖家后台")},
        {job_reason::off_sale_unreadable, QStringLiteral("重新上架")},
        {job_reason::put_on_failed, QStringLiteral("手动上架")},
        {job_reason::off_sale_session_refused, QStringLiteral("马上在「账户」页重新授权")},
        {job_reason::listed_early, QStringLiteral("重新生成任务")},
    };
    std::set<QString> seen;
    for (const auto& c : cases) {
        const QString words = job_reason_text(c.code, true);
        EXPECT_NE(words, general) << c.code;
        EXPECT_TRUE(words.contains(c.says)) << c.code << ": " << words.toStdString();
        EXPECT_FALSE(words.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))))
            << c.code << ": " << words.toStdString();
        EXPECT_TRUE(seen.insert(words).second) << c.code;
    }
}

// A failure of the data file or of the secret store says what failed and what to do, in Chinese
// only.
TEST(FailureText, AStoreFailureSaysWhatFailedAndWhatToDo) {
    const struct {
        QString text;
        QString what;
        QString advice;
    } cases[] = {
        {store_failure_text(QStringLiteral("任务没有生成")), QStringLiteral("任务没有生成。"),
         QStringLiteral("磁盘还有空间")},
        {secret_failure_text(QStringLiteral("应用没有保存")), QStringLiteral("应用没有保存。"),
         QStringLiteral("密钥环已解锁")},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.text.startsWith(c.what)) << c.text.toStdString();
        EXPECT_TRUE(c.text.contains(c.advice)) << c.text.toStdString();
        EXPECT_FALSE(c.text.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))))
            << c.text.toStdString();
    }
}

}  // namespace
}  // namespace delist
