#pragma once
// A read's outcome told in one line and its failures named for a list, in the window's words.

#include "market/search_reader.hpp"

namespace delist {

// "数据读取完成: 添加了 200 个宝贝, 40 个未能补全 (开放平台错误 29: Invalid app Key), 1 页未能读取
// (连接超时)": the rows added, then each sort of failure with its count and its first reason.
Text read_summary(const SearchOutcome& outcome);

// What a failure of this kind means, such as "页面未能读取".
Text failure_kind_text(SearchFailureKind kind);

}  // namespace delist
