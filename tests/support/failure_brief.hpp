#pragma once
// Failures in one line for tables of test cases and for GoogleTest's messages; inline, so the
// support library itself needs no layer of the core.

#include <optional>
#include <ostream>
#include <string>

#include "market/failure.hpp"

namespace delist {

// "" for none; else the source and the code, then what the code leaves open:
// "item_page http_status 404", "gateway gateway_error 15: Remote service error (item not found)",
// "search_page invalid_ids 6", "gateway no_connection".
inline std::string failure_brief(const std::optional<Failure>& failure) {
    if (!failure) return {};
    std::string brief =
        std::string(failure_source_name(failure->source)) + " " + failure_code(*failure);
    if (failure->http_status > 0) brief += " " + std::to_string(failure->http_status);
    if (failure->cause == FailureCause::gateway_error) {
        brief += " " + (failure->gateway_code.empty() ? "?" : failure->gateway_code);
        if (!failure->gateway_msg.empty()) brief += ": " + failure->gateway_msg;
        if (!failure->gateway_sub_code.empty()) brief += " [" + failure->gateway_sub_code + "]";
        if (!failure->gateway_sub_msg.empty()) brief += " (" + failure->gateway_sub_msg + ")";
    }
    if (failure->count > 0) brief += " " + std::to_string(failure->count);
    return brief;
}

inline void PrintTo(const Failure& failure, std::ostream* out) {
    *out << failure_kind_name(failure.kind) << " " << failure.what << ": "
         << failure_brief(failure);
}

}  // namespace delist
