// Any bytes as JSON: the bounded reading never crashes, and what it accepts nests within the
// bound and survives the recursive operations (dump, copy, compare) a reader may apply to it.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "market/bounded_json.hpp"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

int depth_of(const nlohmann::json& value) {
    int deepest = 0;
    if (value.is_structured())
        for (const auto& inner : value) deepest = std::max(deepest, depth_of(inner));
    return value.is_structured() ? deepest + 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // A small bound, so the fuzzer reaches it.
    const delist::JsonBounds bounds{4096, 8};
    const auto reading = delist::read_json(text, bounds);
    if (!reading.ok()) {
        check(reading.value.is_null());
        check(!reading.reason.empty());
        check(size > bounds.max_bytes || reading.fault != delist::JsonFault::too_large);
        return 0;
    }
    check(size <= bounds.max_bytes);
    check(depth_of(reading.value) <= bounds.max_depth);
    const nlohmann::json copy = reading.value;
    check(copy == reading.value);
    check(!reading.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).empty());
    return 0;
}
