#include "market/item_id.hpp"

namespace delist {

bool is_item_id(const Text& text) {
    static const Text kLargest = "9223372036854775807";
    if (text.empty() || text.size() > kLargest.size() || text[0] == '0' || !is_all_digits(text))
        return false;
    // Equal lengths of digits compare as their numbers do.
    return text.size() < kLargest.size() || text <= kLargest;
}

}  // namespace delist
