/*
 * Maps each JsonFault to its short code; none, and any value outside the enum, give the empty
 * string.
 */
#include "market/bounded_json.hpp"

namespace delist {

const char* json_fault_code(JsonFault fault) {
    switch (fault) {
        case JsonFault::none:
            return "";
        case JsonFault::too_large:
            return "too_large";
        case JsonFault::too_deep:
            return "too_deep";
        case JsonFault::not_json:
            return "not_json";
    }
    return "";
}

}  // namespace delist
