#pragma once
// The store layer's words: the watches' alerts. Defined in store_words.cpp, the layer's one
// source compiled with the GBK execution character set.

#include <cstdint>

#include "text/text.hpp"

namespace delist {

// A competitor at least as strong as own item `own_item` now delists within an hour of its slot.
Text slot_taken_alert_text(const Text& nick, std::int64_t sales, int weekday, int hour,
                           int own_item);
// Own item `own_item`'s recommended slot is another one than after the previous read.
Text recommended_slot_alert_text(int own_item, int old_weekday, int old_hour, int new_weekday,
                                 int new_hour);

}  // namespace delist
