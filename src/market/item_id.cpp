#include "market/item_id.hpp"

namespace delist {

bool is_item_id(const Text& text) {
    return text.size() <= 20 && is_all_digits(text);
}

}  // namespace delist
