#pragma once
// The one way JSON comes in, from the web or from a file: a size bound and a nesting bound are
// checked before anything is built, so a hostile document is a failure value, never a deep
// structure that later recursion (copies, dumps, comparisons) would overflow the stack on.
// Types and ranges are still checked by each reader where it uses a value.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace delist {

// Real answers and files nest five or six levels deep.
inline constexpr int kMaxJsonDepth = 64;
// The web's own bound on a body; files (rows, plans, saved reads) are far smaller.
inline constexpr std::size_t kMaxJsonBytes = 16u << 20;

enum class JsonFault {
    none,
    too_large,  // more bytes than the bound
    too_deep,   // objects and lists nested past the bound
    not_json,   // a syntax error, or a number that no double can hold
};

// "too_large", "too_deep", "not_json"; "" for none.
const char* json_fault_code(JsonFault fault);

template <class Json>
struct JsonReading {
    Json value;  // null unless the reading succeeded
    JsonFault fault = JsonFault::none;
    std::size_t byte = 0;  // where a syntax error was found, counted from 0
    std::string reason;    // in English, for a person

    bool ok() const { return fault == JsonFault::none; }
};

struct JsonBounds {
    std::size_t max_bytes = kMaxJsonBytes;
    int max_depth = kMaxJsonDepth;
};

template <class Json = nlohmann::json>
JsonReading<Json> read_json(std::string_view text, const JsonBounds& bounds = {}) {
    JsonReading<Json> reading;
    if (text.size() > bounds.max_bytes) {
        reading.fault = JsonFault::too_large;
        reading.reason = "more than " + std::to_string(bounds.max_bytes) + " bytes";
        return reading;
    }
    // The library's parser keeps its own stack on the heap; a container opened past the bound
    // is dropped at once, so nothing deeper is ever built.
    bool too_deep = false;
    const typename Json::parser_callback_t keep = [&](int depth,
                                                      nlohmann::json::parse_event_t event, Json&) {
        const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                           event == nlohmann::json::parse_event_t::array_start;
        if (opens && depth >= bounds.max_depth) too_deep = true;
        return !too_deep;
    };
    try {
        Json value = Json::parse(text, keep, true);
        if (!too_deep) {
            reading.value = std::move(value);
            return reading;
        }
        reading.fault = JsonFault::too_deep;
    } catch (const nlohmann::json::exception& e) {
        // Too deep already says enough about a document that also breaks off further on.
        reading.fault = too_deep ? JsonFault::too_deep : JsonFault::not_json;
        if (const auto* syntax = dynamic_cast<const nlohmann::json::parse_error*>(&e))
            reading.byte = syntax->byte > 0 ? syntax->byte - 1 : 0;
        // The library's message without its "[json.exception...]" prefix.
        const std::string what = e.what();
        const auto end = what.find("] ");
        reading.reason = end == std::string::npos ? what : what.substr(end + 2);
    }
    if (reading.fault == JsonFault::too_deep)
        reading.reason = "nested more than " + std::to_string(bounds.max_depth) + " levels";
    return reading;
}

}  // namespace delist
