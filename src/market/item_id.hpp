#pragma once
// What counts as an item id: 1 to 20 ASCII digits. Nothing else ever goes into a request.

#include "text/text.hpp"

namespace delist {

bool is_item_id(const Text& text);

}  // namespace delist
