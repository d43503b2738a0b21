// Every text of the analysis layer in Chinese: grid labels, the level markers of sellers, the
// captions, the precise analysis's lines and the recommendation's reasons.

#include "analysis/analysis_words.hpp"

#include <cstdio>

#include "analysis/distribution.hpp"
#include "analysis/heat_map_picture.hpp"
#include "analysis/precise.hpp"
#include "analysis/recommend.hpp"

namespace delist {

// Function-local so that a Grid built during static initialisation elsewhere still finds them.
const std::array<Text, Grid::kRows>& grid_row_labels() {
    // Rows 0 to 22 are 1 to 23 o'clock and row 23 is midnight, matching hour_row_index, which
    // sends hours 0 and 24 to row 23; the last row holds the totals.
    static const std::array<Text, Grid::kRows> labels = {
        "凌晨1点",  "凌晨2点",  "凌晨3点",  "凌晨4点",  "凌晨5点",  "早上6点",  "早上7点",
        "早上8点",  "上午9点",  "上午10点", "上午11点", "中午12点", "中午13点", "中午14点",
        "下午15点", "下午16点", "下午17点", "晚上18点", "晚上19点", "晚上20点", "晚上21点",
        "午夜22点", "午夜23点", "午夜0点",  "总计",
    };
    return labels;
}

const std::array<Text, Grid::kColumns>& grid_design_titles() {
    // Column 0 heads the label column; titles 1 to 7 are placeholders that title_date_columns
    // replaces with month-day keys, and the last column holds the totals.
    static const std::array<Text, Grid::kColumns> titles = {"",  "1", "2", "3",   "4",
                                                            "5", "6", "7", "总计"};
    return titles;
}

namespace {

bool contains(const Text& text, const Text& sub) {
    // find_text gives -1 when sub is absent.
    return find_text(text, sub) != -1;
}

}  // namespace

Text no_room_reason(int gap) {
    return join_texts("一周内没有离已安排的宝贝至少 ", int_to_text(gap),
                      " 小时且不在排除时段内的时段");
}

int level_icon(const Text& seller_nick, const Text& level) {
    // A nick containing 旗舰 decides the icon, whatever the level says.
    if (contains(seller_nick, "旗舰")) return kIconTmall;
    // Later checks overwrite earlier ones, so a level naming both 钻 and 皇 gets the blue crown; a
    // level matching none, such as 无等级, gives kIconNone.
    int icon = kIconNone;
    if (contains(level, "心")) icon = kIconHeart;
    if (contains(level, "钻")) icon = kIconDiamond;
    if (contains(level, "皇")) icon = kIconBlueCrown;
    if (contains(level, "金")) icon = kIconGoldCrown;
    return icon;
}

Text distribution_caption(const Text& link_text, const Text& search_caption) {
    // A link text containing "/" is taken as an address, so the search caption names the subject
    // instead.
    const Text& subject = contains(link_text, "/") ? search_caption : link_text;
    return join_texts("此表为 ", subject, " 的人气搜索 下架时间分布图");
}

Text precise_first_line(const OwnItem& item) {
    return join_texts("亲爱的 ", item.nick, " 您好! 您此款宝贝的销量为 ", item.sales,
                      " 件  您的宝贝是在 ", item.list_time, " 上架的");
}

Text precise_second_line(const OwnItem& item) {
    return precise_second_line(item, marketplace_now());
}

Text precise_second_line(const OwnItem& item, const DateTime& now) {
    return join_texts("您的宝贝的下架时间为: ", item.delist_time,
                      "  离现在还剩:", remaining_time_text(item.delist_time, now));
}

Text competitor_name(const SlotCompetitor& competitor) {
    // Own items are named by their position; a competitor with own_item 0 or less is named by its
    // nick.
    if (competitor.own_item > 0)
        return join_texts("自己的第", int_to_text(competitor.own_item), "件宝贝");
    return competitor.nick;
}

Text slot_reason(const SlotScore& slot) {
    char numbers[160];
    // Written into 160 bytes, so snprintf truncates anything longer; the two Chinese labels are
    // passed in as %s arguments.
    std::snprintf(numbers, sizeof numbers, "%.2f%%, %s %.2f, %s %.2f", slot.traffic_share,
                  "星期系数", slot.weekday_factor, "对手分量", slot.competition);
    Text reason = join_texts(weekday_text(slot.weekday), " ", int_to_text(slot.hour),
                             "点: 流量占比 ", numbers);
    reason += join_texts(" (更强 ", int_to_text(slot.stronger), ", 更弱 ", int_to_text(slot.weaker),
                         ", 销量未知 ", int_to_text(slot.unknown), ")");
    if (slot.competitors.empty()) return reason + ", 附近的小时里没有对手";
    if (slot.strongest) {
        reason += join_texts(", 最强的是 ", competitor_name(*slot.strongest), " (销量 ",
                             std::to_string(*slot.strongest->sales), ")");
    }
    return reason;
}

Text heat_map_legend_text() {
    return "颜色越亮分数越高 (买家多、对手弱); 灰色: 排除的小时; 红框: 推荐";
}

Text heat_map_cell_title(const SlotScore& slot) {
    char score[32];
    std::snprintf(score, sizeof score, "%.3f", slot.score);
    Text title = join_texts(date_key(slot.relist_at), " ", slot_reason(slot), "; 分数 ", score);
    if (slot.excluded) title += "; 排除的小时";
    return title;
}

Text weekday_text(int weekday) {
    static const char* const names[] = {"周日", "周一", "周二", "周三", "周四", "周五", "周六"};
    // The double modulo also maps days outside 0 to 6: -1 gives 6 (周六) and 8 gives 1 (周一).
    return names[((weekday % 7) + 7) % 7];
}

}  // namespace delist
