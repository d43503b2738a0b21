#include "market/item_id.hpp"

#include <algorithm>

namespace delist {

bool is_item_id(const Text& text) {
    return !text.empty() && text.size() <= 20 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace delist
