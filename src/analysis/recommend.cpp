#include "analysis/recommend.hpp"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "analysis/distribution.hpp"

namespace delist {

namespace {

constexpr int kDayUnit = 5;

using Buckets = std::array<std::vector<SlotCompetitor>, kSlotCount>;

// The data list's rows in their slots, placed as the distribution grids place them. Rows of the
// own items are left out: an item does not compete with itself.
Buckets place_competitors(const ItemRows& rows, const std::vector<OwnItemSales>& own,
                          const DateTime& now) {
    Grid grid;
    title_date_columns(grid, now);
    Buckets buckets;
    for (const ItemRow& row : rows) {
        const bool is_own = std::any_of(own.begin(), own.end(), [&](const OwnItemSales& item) {
            return !item.item_id.empty() && item.item_id == row.item_id;
        });
        if (is_own) continue;
        const auto place = grid_place(grid, row.delist_time);
        if (!place) continue;
        // Grid row r holds hour r + 1; row 23 holds hour 0.
        const int slot = slot_index(place->column - 1, (place->row + 1) % 24);
        buckets[slot].push_back(
            SlotCompetitor{row.nick, row.level, row.price, std::max(0, text_to_int(row.sales))});
    }
    return buckets;
}

DateTime slot_start(const DateTime& now, int day, int hour) {
    DateTime start = add_to_time(now, kDayUnit, day);
    start.hour = hour;
    start.minute = 0;
    start.second = 0;
    return start;
}

SlotScore score_slot(const Buckets& buckets, int slot, int own_sales,
                     const RecommendOptions& options, const DateTime& now) {
    SlotScore score;
    score.day = slot / 24;
    score.hour = slot % 24;
    score.start = slot_start(now, score.day, score.hour);
    score.weekday = weekday_of(score.start);
    score.traffic_share = options.traffic[score.hour];
    score.weekday_factor = options.weekday_factors[score.weekday];
    score.excluded = options.excluded_hours[score.hour];
    score.relist_at =
        score.start < now ? add_to_time(score.start, kDayUnit, kSlotDays) : score.start;

    // Less than half the circle, so that no competitor is counted twice.
    const int window = std::clamp(options.window_hours, 0, kSlotCount / 2 - 1);
    const double own = std::max(own_sales, 0);
    for (int distance = 0; distance <= window; ++distance) {
        const double nearness = distance == 0 ? 1.0 : kNeighbourWeight;
        for (const int offset : {-distance, distance}) {
            const int other = ((slot + offset) % kSlotCount + kSlotCount) % kSlotCount;
            for (SlotCompetitor competitor : buckets[other]) {
                competitor.distance = distance;
                score.competition += nearness * (competitor.sales + 1.0) / (own + 1.0);
                if (competitor.sales >= own) {
                    ++score.stronger;
                } else {
                    ++score.weaker;
                }
                if (!score.strongest || competitor.sales > score.strongest->sales)
                    score.strongest = competitor;
                score.competitors.push_back(std::move(competitor));
            }
            if (distance == 0) break;
        }
    }
    score.score = score.traffic_share * score.weekday_factor / (1.0 + score.competition);
    return score;
}

SlotTable score_buckets(const Buckets& buckets, int own_sales, const RecommendOptions& options,
                        const DateTime& now) {
    SlotTable table;
    table.reserve(kSlotCount);
    for (int slot = 0; slot < kSlotCount; ++slot)
        table.push_back(score_slot(buckets, slot, own_sales, options, now));
    return table;
}

// The best ranked slot at least gap hours from every taken one.
std::optional<int> pick_slot(const std::vector<int>& ranking, const std::vector<int>& taken,
                             int gap) {
    for (const int slot : ranking) {
        const bool clear = std::all_of(taken.begin(), taken.end(), [&](int other) {
            return slot_distance(slot, other) >= gap;
        });
        if (clear) return slot;
    }
    return std::nullopt;
}

std::optional<int> read_hour(const Text& text) {
    const Text digits = trim_spaces(text);
    if (digits.empty() || digits.size() > 2) return std::nullopt;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int hour = std::stoi(digits);
    if (hour > 23) return std::nullopt;
    return hour;
}

}  // namespace

int slot_index(int day, int hour) {
    return day * 24 + hour;
}

int slot_distance(int a, int b) {
    const int apart = ((a - b) % kSlotCount + kSlotCount) % kSlotCount;
    return std::min(apart, kSlotCount - apart);
}

SlotTable score_slots(const ItemRows& rows, int own_sales, const RecommendOptions& options,
                      const DateTime& now) {
    return score_buckets(place_competitors(rows, {}, now), own_sales, options, now);
}

std::vector<int> rank_slots(const SlotTable& table) {
    std::vector<int> ranking;
    for (int slot = 0; slot < static_cast<int>(table.size()); ++slot) {
        if (!table[slot].excluded) ranking.push_back(slot);
    }
    // Stable over ascending indices: equal scores keep the earlier slot first.
    std::stable_sort(ranking.begin(), ranking.end(),
                     [&](int a, int b) { return table[a].score > table[b].score; });
    return ranking;
}

Recommendation recommend(const ItemRows& rows, const std::vector<OwnItemSales>& own,
                         const RecommendOptions& options) {
    return recommend(rows, own, options, current_time());
}

Recommendation recommend(const ItemRows& rows, const std::vector<OwnItemSales>& own,
                         const RecommendOptions& options, const DateTime& now) {
    Recommendation result;
    if (own.empty()) return result;
    std::vector<int> order(own.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return own[a].sales > own[b].sales; });

    Buckets buckets = place_competitors(rows, own, now);
    const int gap = std::clamp(options.min_gap_hours, 1, kSlotCount / 2);
    std::vector<int> taken;
    for (const int item : order) {
        SlotTable table = score_buckets(buckets, own[item].sales, options, now);
        std::vector<int> ranking = rank_slots(table);
        if (result.table.empty()) {
            result.table = table;
            result.ranking = ranking;
        }
        if (own.size() == 1) break;

        PlanEntry entry{item + 1, own[item].sales, std::nullopt, 0};
        if (const auto slot = pick_slot(ranking, taken, gap)) {
            entry.slot = table[*slot];
            entry.rank = static_cast<int>(std::find(ranking.begin(), ranking.end(), *slot) -
                                          ranking.begin() + 1);
            taken.push_back(*slot);
            // The shop's own items compete with each other as much as with anyone.
            buckets[*slot].push_back(
                SlotCompetitor{own[item].nick, {}, {}, std::max(own[item].sales, 0), 0, item + 1});
        }
        result.plan.push_back(std::move(entry));
    }
    return result;
}

std::optional<OwnItemSales> own_item_sales(const Text& item_id, const OwnItem& item) {
    const Text count = trim_spaces(item.sales);
    // Nine digits at most, so that it fits an int.
    if (count.empty() || count.size() > 9 ||
        !std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return OwnItemSales{std::stoi(count), item_id, item.nick, item.delist_time};
}

Text weekday_text(int weekday) {
    static const char* const names[] = {"周日", "周一", "周二", "周三", "周四", "周五", "周六"};
    return names[((weekday % 7) + 7) % 7];
}

Text format_date(const DateTime& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
    return text;
}

Text format_date_time(const DateTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

std::optional<HourSet> parse_hour_list(const Text& text) {
    HourSet hours{};
    if (trim_spaces(text).empty()) return hours;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t comma = text.find(',', begin);
        const Text part = text.substr(begin, comma == Text::npos ? Text::npos : comma - begin);
        const std::size_t dash = part.find('-');
        const auto first = read_hour(part.substr(0, dash));
        const auto last = dash == Text::npos ? first : read_hour(part.substr(dash + 1));
        if (!first || !last || *first > *last) return std::nullopt;
        for (int hour = *first; hour <= *last; ++hour) hours[hour] = true;
        if (comma == Text::npos) return hours;
        begin = comma + 1;
    }
}

}  // namespace delist
