/*
 * Turns failures and search outcomes into the window's Chinese wording. failure_reason_text picks
 * the wording by a failure's source. Gateway failures join the platform's text with the web's
 * share from web_text. Item and sales requests put the request's name before web-level faults.
 * Everything else goes to answer_text, which falls back on web_text. read_summary builds one line
 * from a SearchOutcome, adding a clause for each sort of failure with its count and, through
 * first_reason, the reason of the first matching failure.
 */
#include "shell/failure_text.hpp"

#include <QStringList>

#include "shell/qt_text.hpp"

namespace delist {

namespace {

// The web's share: the outcome, or the HTTP status; empty when the answer itself was the fault.
QString web_text(const Failure& failure) {
    // A web cause reads as the request outcome, such as "连接超时". Any other cause with a status of
    // 400 or more reads as "HTTP 404" and the like, so a lower status gives nothing.
    if (failure.cause == FailureCause::web) return outcome_text(failure.outcome);
    if (failure.http_status >= 400) return QStringLiteral("HTTP %1").arg(failure.http_status);
    return {};
}

// The gateway's side of a gateway-sourced failure. Causes not listed, web and HTTP status among
// them, fall to the default.
QString gateway_text(const Failure& failure) {
    switch (failure.cause) {
        case FailureCause::gateway_error: {
            // A missing code shows as "?", so the text still reads "开放平台错误 ?: ..." with a code
            // slot filled.
            const QString code = failure.gateway_code.empty() ? QStringLiteral("?")
                                                              : to_qstring(failure.gateway_code);
            QString message = to_qstring(failure.gateway_msg);
            if (!failure.gateway_sub_msg.empty())
                message += QStringLiteral(" (%1)").arg(to_qstring(failure.gateway_sub_msg));
            // Worked: code "29" and message "Invalid app Key" with no sub message give "开放平台错误 29:
            // Invalid app Key". With an empty message the colon is left off.
            QString text = QStringLiteral("开放平台错误 ") + code;
            if (!message.isEmpty()) text += QStringLiteral(": ") + message;
            return text;
        }
        case FailureCause::unreadable_answer:
            return QStringLiteral("开放平台应答无法解析");
        case FailureCause::incomplete_answer:
            return QStringLiteral("开放平台应答不完整");
        case FailureCause::item_not_returned:
            return QStringLiteral("开放平台未返回此宝贝");
        case FailureCause::no_seller_credit:
            return QStringLiteral("开放平台未返回卖家信用");
        default:
            // No answer, whether the web failed or the answer came empty.
            return QStringLiteral("开放平台没有应答");
    }
}

// What the answer held or lacked, for the causes that are not the web's.
QString answer_text(const Failure& failure) {
    switch (failure.cause) {
        case FailureCause::empty_answer:
            // The same cause reads as an empty page for search pages and as an empty answer for
            // every other source.
            return failure.source == FailureSource::search_page ? QStringLiteral("空页面")
                                                                : QStringLiteral("空回答");
        case FailureCause::not_result_page:
            return QStringLiteral("不是搜索结果页");
        case FailureCause::invalid_ids:
            // count holds how many ids were rejected.
            return QStringLiteral("%1 个编号不是宝贝编号").arg(failure.count);
        case FailureCause::too_many_ids:
            // kMaxIdsPerPage is the page limit, and count is the number of ids beyond it that were
            // left unread.
            return QStringLiteral("超过每页 %1 个, %2 个未读取")
                .arg(kMaxIdsPerPage)
                .arg(failure.count);
        case FailureCause::no_items:
            return QStringLiteral("结果页没有宝贝");
        case FailureCause::no_sales_address:
            return QStringLiteral("宝贝页面中没有销量地址");
        case FailureCause::not_on_marketplace:
            return QStringLiteral("销量地址不在市场网站上");
        case FailureCause::no_sales:
            return QStringLiteral("销量应答中没有销量");
        case FailureCause::no_item_id:
            return QStringLiteral("链接中没有宝贝编号");
        case FailureCause::sales_not_a_number:
            return QStringLiteral("宝贝的销量不是一个数");
        case FailureCause::login_page:
            return QStringLiteral("登录页面");
        case FailureCause::human_check:
            return QStringLiteral("滑块或验证码页面");
        default:
            // Web and HTTP-status causes, and any cause not listed, take the web's share, which
            // may be empty.
            return web_text(failure);
    }
}

// The reason of the first failure of any of the kinds, in brackets; empty when there is none.
QString first_reason(const SearchOutcome& outcome, std::initializer_list<FailureKind> kinds) {
    // Failures are searched in their stored order, so the reason shown belongs to the earliest
    // failure matching any of the kinds, not to the first kind in the list.
    for (const Failure& failure : outcome.failures) {
        for (FailureKind kind : kinds)
            if (failure.kind == kind)
                return QStringLiteral(" (%1)").arg(failure_reason_text(failure));
    }
    return {};
}

}  // namespace

QString outcome_text(RequestOutcome outcome) {
    switch (outcome) {
        case RequestOutcome::ok:
            return QStringLiteral("成功");
        case RequestOutcome::no_connection:
            return QStringLiteral("无法连接");
        case RequestOutcome::connect_timeout:
            return QStringLiteral("连接超时");
        case RequestOutcome::idle_timeout:
            return QStringLiteral("等待超时");
        case RequestOutcome::total_timeout:
            return QStringLiteral("请求超时");
        case RequestOutcome::too_slow:
            return QStringLiteral("传输过慢");
        case RequestOutcome::too_large:
            return QStringLiteral("回答过大");
        case RequestOutcome::truncated:
            return QStringLiteral("回答不完整");
        case RequestOutcome::bad_answer:
            return QStringLiteral("回答格式错误");
        case RequestOutcome::corrupt_compressed:
            return QStringLiteral("压缩数据损坏");
        case RequestOutcome::too_many_redirects:
            return QStringLiteral("重定向过多");
        case RequestOutcome::refused_redirect:
            return QStringLiteral("拒绝重定向");
        case RequestOutcome::bad_certificate:
            return QStringLiteral("证书无效");
        case RequestOutcome::refused_address:
            return QStringLiteral("地址无效");
        case RequestOutcome::control_character:
            return QStringLiteral("请求含控制字符");
        case RequestOutcome::unsupported_method:
            return QStringLiteral("不支持的请求方法");
        case RequestOutcome::aborted:
            return QStringLiteral("已中止");
        case RequestOutcome::skipped:
            return QStringLiteral("未请求: 市场已拦截本次读取");
        case RequestOutcome::failed:
            return QStringLiteral("请求失败");
    }
    // Reached only for a value outside the listed enumerators, which then reads as a generic
    // failure.
    return QStringLiteral("请求失败");
}

QString blocked_advice() {
    return QStringLiteral("请稍后再读, 少读几页, 或先在浏览器中登录市场");
}

QString failure_kind_text(FailureKind kind) {
    switch (kind) {
        case FailureKind::page:
            return QStringLiteral("页面未能读取");
        case FailureKind::ids:
            return QStringLiteral("编号被舍弃");
        case FailureKind::batch:
            return QStringLiteral("宝贝查询失败");
        case FailureKind::item:
            return QStringLiteral("宝贝未能补全");
        case FailureKind::seller:
            return QStringLiteral("卖家等级未能读取");
        case FailureKind::sales:
            return QStringLiteral("销量未能读取");
        case FailureKind::blocked:
            return QStringLiteral("市场要求登录或验证");
    }
    // An unlisted kind gives an empty text.
    return {};
}

QString failure_reason_text(const Failure& failure) {
    switch (failure.source) {
        case FailureSource::gateway: {
            // A gateway failure with a web share shows both. A web cause with outcome
            // no_connection gives "开放平台没有应答 (无法连接)", because gateway_text's default covers the web
            // cause.
            const QString web = web_text(failure);
            return web.isEmpty() ? gateway_text(failure)
                                 : QStringLiteral("%1 (%2)").arg(gateway_text(failure), web);
        }
        case FailureSource::item_page:
        case FailureSource::sales_address: {
            // A request's own failure names the request: "宝贝页面: HTTP 404".
            if (failure.cause != FailureCause::web && failure.cause != FailureCause::http_status &&
                failure.cause != FailureCause::empty_answer)
                return answer_text(failure);
            // Only web, HTTP-status and empty-answer causes get here; the content causes above are
            // returned bare. An empty item page reads "宝贝页面: 空回答", since its source is not a
            // search page.
            const QString request = failure.source == FailureSource::item_page
                                        ? QStringLiteral("宝贝页面")
                                        : QStringLiteral("销量地址");
            return request + QStringLiteral(": ") + answer_text(failure);
        }
        case FailureSource::search_page:
        case FailureSource::link:
            break;
    }
    // Search pages and links name no request: their reason is answer_text alone.
    return answer_text(failure);
}

QString read_summary(const SearchOutcome& outcome) {
    using Kind = FailureKind;
    // Clauses follow in a fixed order: blocked pages with advice, unfilled ids, unread pages,
    // dropped ids, sellers, then sales. Each clause appears only when its count is above zero.
    QString line = QStringLiteral("数据读取完成: 添加了 %1 个宝贝").arg(outcome.rows_added);
    // Example: 2 blocked pages append ", 市场要求登录或验证 (2 页). " followed by the advice. The advice
    // ends without a full stop, so later clauses continue after it.
    if (const int blocked = outcome.failure_count(Kind::blocked); blocked > 0)
        line += QStringLiteral(", %1 (%2 页). %3")
                    .arg(failure_kind_text(Kind::blocked))
                    .arg(blocked)
                    .arg(blocked_advice());
    // The reason comes from whichever batch or item failure is stored first.
    if (outcome.ids_left_out > 0)
        line += QStringLiteral(", %1 个未能补全").arg(outcome.ids_left_out) +
                first_reason(outcome, {Kind::batch, Kind::item});
    if (const int pages = outcome.failure_count(Kind::page); pages > 0)
        line += QStringLiteral(", %1 页未能读取").arg(pages) + first_reason(outcome, {Kind::page});
    // Dropped ids get only their count, with no reason.
    if (outcome.ids_dropped > 0)
        line += QStringLiteral(", %1 个编号被舍弃").arg(outcome.ids_dropped);
    if (const int sellers = outcome.failure_count(Kind::seller); sellers > 0)
        line += QStringLiteral(", %1 个卖家等级未能读取").arg(sellers) +
                first_reason(outcome, {Kind::seller});
    if (const int sales = outcome.failure_count(Kind::sales); sales > 0)
        line +=
            QStringLiteral(", %1 个销量未能读取").arg(sales) + first_reason(outcome, {Kind::sales});
    return line;
}

// Each failure becomes one part and the parts are joined with "; " in the given order, so an empty
// vector gives an empty string.
QString own_item_failure_text(const std::vector<Failure>& failures) {
    QStringList parts;
    for (const Failure& failure : failures) {
        // These say all there is by themselves.
        if (failure.cause == FailureCause::no_item_id ||
            failure.cause == FailureCause::sales_not_a_number) {
            parts << failure_reason_text(failure);
            continue;
        }
        // Every kind other than item is labelled as a sales failure.
        const QString kind = failure.kind == FailureKind::item ? QStringLiteral("宝贝查询失败")
                                                               : QStringLiteral("销量未能读取");
        parts << kind + QStringLiteral(": ") + failure_reason_text(failure);
    }
    return parts.join(QStringLiteral("; "));
}

QString store_failure_text(const QString& what) {
    // The caller's text comes first, then the fixed advice after a Chinese full stop.
    return what + QStringLiteral(
                      "。数据文件无法读写: 请确认磁盘还有空间、数据文件夹可以写入; "
                      "若别的程序 (如命令行工具) 正在使用它, 请稍后再试");
}

QString secret_failure_text(const QString& what) {
    return what + QStringLiteral(
                      "。密钥无法保存: 请确认桌面的密钥环已解锁; 没有密钥环时, "
                      "请确认数据文件夹可以写入, 然后再试");
}

QString no_session_text() {
    return QStringLiteral("还没有授权, 或授权已过期: 请在「账户」页按“授权”");
}

QString shop_failure_text(const ShopFailure& failure) {
    // The platform's own text is kept in every variant. A refused session is checked before a
    // missing answer, so a failure flagged as both reads as a refused session.
    const QString platform = QString::fromStdString(failure.text());
    if (failure.session_refused)
        return QStringLiteral("会话已失效，请在「账户」页重新授权 (开放平台: %1)").arg(platform);
    if (failure.no_answer)
        return QStringLiteral("开放平台没有应答, 请检查网络后再试 (%1)").arg(platform);
    return QStringLiteral("开放平台错误 %1").arg(platform);
}

}  // namespace delist
