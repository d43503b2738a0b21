#pragma once
// Why a request gave no usable answer, in the words a read's failures are told in.

#include "text/text.hpp"
#include "web/request_result.hpp"

namespace delist {

// Empty for a whole answer with a status below 400; otherwise the web outcome ("连接超时") or
// the HTTP status ("HTTP 404").
Text web_failure(const RequestResult& result);

// `what` alone, or with the web failure in brackets: "开放平台没有应答 (无法连接)".
Text with_web_failure(const Text& what, const RequestResult& result);

}  // namespace delist
