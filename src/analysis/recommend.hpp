#pragma once
// Recommended delisting slots. A slot is one of the grid's 7 x 24 hours (today and the six days
// after it); as the listing period is seven days, it stands for that weekday and hour in every
// week, so slots lie on a weekly circle of 168 hours.
//
// The score of a slot on day d at hour h, for an own item with own_sales:
//
//     score       = traffic[h] * weekday_factor[d] / (1 + competition)
//     competition = sum over the competitors c in the window of
//                   nearness(c) * (sales(c) + 1) / (own_sales + 1)
//
// traffic[h] is the hour's share of the day's buyer traffic in percent; nearness is 1 for a
// competitor delisting in the slot's hour and kNeighbourWeight for one up to
// kCompetitionWindowHours before or after it. The weight grows with the competitor's sales
// relative to the own item's, so one far stronger competitor costs more than several weaker ones.
// Equal scores rank the earlier slot first.

#include <array>
#include <optional>
#include <vector>

#include "analysis/precise.hpp"
#include "analysis/traffic_curve.hpp"
#include "market/item_id.hpp"
#include "market/item_row.hpp"
#include "text/time.hpp"

namespace delist {

constexpr int kSlotDays = 7;
constexpr int kSlotCount = kSlotDays * 24;
// Competitors delisting this many hours before or after a slot count against it too, at
// kNeighbourWeight of their weight.
constexpr int kCompetitionWindowHours = 1;
constexpr double kNeighbourWeight = 0.5;

using HourSet = std::array<bool, 24>;

struct RecommendOptions {
    TrafficCurve traffic = default_traffic_curve();
    WeekdayFactors weekday_factors = default_weekday_factors();
    int window_hours = kCompetitionWindowHours;
    HourSet excluded_hours{};  // never recommended
    int min_gap_hours = 1;     // between the slots of a plan, on the weekly circle
};

struct SlotCompetitor {
    Text nick;
    Text level;
    Text price;
    int sales = 0;
    int distance = 0;  // hours from the slot's hour, 0 in it
    int own_item = 0;  // 1-based number of an own item placed earlier in a plan, else 0
};

struct SlotScore {
    int day = 0;  // 0 = today
    int hour = 0;
    DateTime start;            // the slot's date at hour:00:00
    int weekday = 0;           // 0 = Sunday
    double traffic_share = 0;  // percent of the day
    double weekday_factor = 1;
    double competition = 0;
    double score = 0;
    int stronger = 0;  // competitors in the window with at least the own sales
    int weaker = 0;
    std::optional<SlotCompetitor> strongest;  // highest sales in the window, nearest first on ties
    DateTime relist_at;  // the next start of the slot from now: relisting then delists here weekly
    bool excluded = false;
    std::vector<SlotCompetitor> competitors;  // in the window: the slot's hour first, then by
                                              // distance, each in data-list order
};

// 168 slots, day by day, hours 0 to 23.
using SlotTable = std::vector<SlotScore>;

// An own item: its sales and, when it was looked up, its id (its own row in the data list is not
// a competitor), its seller's nick and when it delists now.
struct OwnItemSales {
    OwnItemSales(int sales, Text item_id = {}, Text nick = {}, Text delist_time = {})
        : sales(sales),
          item_id(std::move(item_id)),
          nick(std::move(nick)),
          delist_time(std::move(delist_time)) {}

    int sales = 0;
    Text item_id;
    Text nick;
    Text delist_time;
};

struct PlanEntry {
    int item = 0;  // 1-based, in the order the own items were given
    int own_sales = 0;
    std::optional<SlotScore> slot;  // none when no slot keeps the gap outside the excluded hours
    int rank = 0;  // the slot's place in this item's own ranking, 1 when it got its best slot
};

struct Recommendation {
    SlotTable table;              // scored for the strongest own item
    std::vector<int> ranking;     // indices into table, best first, excluded hours left out
    std::vector<PlanEntry> plan;  // for several own items, in the order they were placed
};

int slot_index(int day, int hour);
// Hours between two slots on the weekly circle (0..84).
int slot_distance(int a, int b);

SlotTable score_slots(const ItemRows& rows, int own_sales, const RecommendOptions& options,
                      const DateTime& now);
std::vector<int> rank_slots(const SlotTable& table);

// The ranking for the strongest own item and, for several, a plan: stronger items first, each on
// the best slot at least min_gap_hours from the slots already taken, each placed item then
// counting as a competitor for the next.
Recommendation recommend(const ItemRows& rows, const std::vector<OwnItemSales>& own,
                         const RecommendOptions& options);
Recommendation recommend(const ItemRows& rows, const std::vector<OwnItemSales>& own,
                         const RecommendOptions& options, const DateTime& now);

// A looked-up own item as the model takes it; nothing when its sales text is not a count (the
// look-up failed).
std::optional<OwnItemSales> own_item_sales(const Text& item_id, const OwnItem& item);

// "周日" for 0 ... "周六" for 6.
Text weekday_text(int weekday);
// "2026-12-12" and "2026-12-12 21:00:00".
Text format_date(const DateTime& t);
Text format_date_time(const DateTime& t);

// "0-7,13" -> hours 0..7 and 13; nullopt for anything else than hours 0..23 and ascending ranges.
std::optional<HourSet> parse_hour_list(const Text& text);

}  // namespace delist
