#pragma once
// Failures told in the window's words: the reason column of "详情", the read's summary line and
// the own item's line on the analysis and recommendation pages.

#include <QString>
#include <vector>

#include "act/shop_client.hpp"
#include "market/failure.hpp"
#include "market/search_reader.hpp"

namespace delist {

// A short text of a web outcome, such as "等待超时".
QString outcome_text(RequestOutcome outcome);
// What a failure of this kind means, such as "页面未能读取".
QString failure_kind_text(FailureKind kind);
// What a seller can do when the marketplace asks to sign in or to prove a person is reading.
QString blocked_advice();
// Why: "连接超时", "开放平台错误 29: Invalid app Key", "开放平台没有应答 (无法连接)",
// "销量地址: HTTP 404", "3 个编号不是宝贝编号".
QString failure_reason_text(const Failure& failure);

// "数据读取完成: 添加了 200 个宝贝, 40 个未能补全 (开放平台错误 29: Invalid app Key), 1 页未能读取
// (连接超时)": the rows added, then each sort of failure with its count and its first reason.
QString read_summary(const SearchOutcome& outcome);

// The own item's failures on one line: "宝贝查询失败: 开放平台没有应答; 销量未能读取: 宝贝页面:
// HTTP 404"; a link without an item id once, as "链接中没有宝贝编号". Empty for none.
QString own_item_failure_text(const std::vector<Failure>& failures);

// No session to act on the shop with: what to do.
QString no_session_text();
// A failed call on the seller's shop, with what to do: "会话已失效，请在「账户」页重新授权" for a
// refused session, to try again later when the platform did not answer.
QString shop_failure_text(const ShopFailure& failure);

// The saved reads' database (jobs, watches, history) could not be read or written: what failed,
// then what to do. The store's own words (English) never go here.
QString store_failure_text(const QString& what);
// The secret store (the desktop's keyring, else the data folder's file) could not be written.
QString secret_failure_text(const QString& what);

}  // namespace delist
