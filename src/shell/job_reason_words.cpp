/*
 * Maps a runner's reason code to Chinese text for the seller by a linear search of a fixed table,
 * where each entry says what happened and then what to do.
 */
#include "shell/job_reason_words.hpp"

#include <string_view>

#include "act/relist_runner.hpp"

namespace delist {

namespace {

struct ReasonWords {
    std::string_view code;
    // A UTF-16 literal, turned into a QString by fromUtf16 on each lookup.
    const char16_t* words;
};

// Each: what happened, then what to do.
const ReasonWords kWords[] = {
    {job_reason::item_unreadable,
     u"宝贝无法读取 (可能已删除, 或已不属于本店), 任务没有执行。请在店铺里核对这件宝贝, "
     u"需要时重新生成任务"},
    {job_reason::off_sale_already,
     u"宝贝在任务之前已经下架 (可能是手动下架的), 任务没有动它。要调整时段, 请先把它上架, "
     u"再重新生成任务"},
    {job_reason::quantity_unknown,
     u"读不出宝贝的有效库存, 为免重新上架时库存出错, 没有下架它。请在卖家后台核对库存后"
     u"重新生成任务"},
    {job_reason::no_answer,
     u"开放平台没有应答, 任务还没有执行。程序在宽限时间内每分钟再试, 请检查网络"},
    {job_reason::session_refused,
     u"会话已失效，请在「账户」页重新授权。宽限时间内授权, 任务照常执行, 否则改到下周同一时间"},
    {job_reason::take_off_unknown,
     u"下架请求没有得到应答, 结果还不知道, 宝贝目前在售。程序会再读取宝贝确认, 无需操作"},
    {job_reason::take_off_refused,
     u"开放平台拒绝下架, 宝贝仍在售, 时段没有改变。请在卖家后台查看宝贝的状态, "
     u"需要时重新生成任务"},
    {job_reason::off_sale_unreadable,
     u"宝贝可能处于下架状态, 现在却读不出来。程序每分钟先处理它, 把它重新上架; "
     u"请检查网络"},
    {job_reason::put_on_failed,
     u"重新上架失败, 宝贝现在处于下架状态。程序每分钟再试; 若一直失败, "
     u"请在卖家后台手动上架"},
    {job_reason::off_sale_session_refused,
     u"宝贝处于下架状态, 会话却已失效, 无法重新上架。请马上在「账户」页重新授权, "
     u"程序随即把它上架"},
    {job_reason::listed_early,
     u"宝贝已重新上架, 但上架时间早于计划, 下架时段没有移到计划的时间。请重新生成任务"},
};

}  // namespace

QString job_reason_text(const std::string& code, bool has_error) {
    for (const ReasonWords& entry : kWords)
        if (entry.code == code) return QString::fromUtf16(entry.words);
    // An empty code without an error means nothing to report and yields an empty string. An
    // unknown code, or an empty one with an error, gets the general text pointing to the command
    // line.
    if (code.empty() && !has_error) return {};
    return QStringLiteral("任务出了问题。详情 (英文) 可用 delist-cli schedule list 查看");
}

}  // namespace delist
