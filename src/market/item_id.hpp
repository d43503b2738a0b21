#pragma once
// What counts as an item id: a positive 64-bit integer written in ASCII digits without a leading
// zero (1 ... 9223372036854775807). Nothing else ever goes into a request.

#include "text/text.hpp"

namespace delist {

bool is_item_id(const Text& text);

}  // namespace delist
