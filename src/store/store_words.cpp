// Every text of the store layer in Chinese: the watches' alerts.

#include "store/store_words.hpp"

#include <string>

#include "analysis/recommend.hpp"

namespace delist {

namespace {

Text slot_text(int weekday, int hour) {
    return join_texts(weekday_text(weekday), " ", int_to_text(hour), "点");
}

}  // namespace

Text slot_taken_alert_text(const Text& nick, std::int64_t sales, int weekday, int hour,
                           int own_item) {
    return join_texts("竞争对手 ", nick, " (销量 ", std::to_string(sales), ") 现在 ",
                      slot_text(weekday, hour), " 下架, 离自己的第", int_to_text(own_item),
                      "件宝贝的下架时段不到一小时");
}

Text recommended_slot_alert_text(int own_item, int old_weekday, int old_hour, int new_weekday,
                                 int new_hour) {
    return join_texts("自己的第", int_to_text(own_item), "件宝贝的推荐时段由 ",
                      slot_text(old_weekday, old_hour), " 变为 ", slot_text(new_weekday, new_hour));
}

}  // namespace delist
