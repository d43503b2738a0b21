#pragma once
// Recommended delisting slots. A listing period is seven days, so a slot is a weekday and hour
// that comes round every week: the 168 slots lie on a weekly circle. Slot day 0 is today's
// weekday (on the marketplace's clock), day 6 the one before it; every row is placed at the
// weekday and hour of its delisting time, whatever its date, so a row dated a week ahead (it
// relisted today) or in the past (a read kept from last week) still counts where it delists.
//
// The score of a slot on day d at hour h, for an own item with own_sales:
//
//     score       = traffic[h] * weekday_factor[d] / (1 + competition)
//     competition = sum over the competitors c in the window of nearness(c) * weight(c)
//     weight(c)   = (sales(c) + 1) / (own_sales + 1), or 1 when c's sales are unknown
//
// traffic[h] is the hour's share of the day's buyer traffic in percent; nearness is 1 for a
// competitor delisting in the slot's hour and kNeighbourWeight for one up to
// kCompetitionWindowHours before or after it. The weight grows with the competitor's sales
// relative to the own item's, so one far stronger competitor costs more than several weaker ones;
// a competitor whose sales could not be read weighs as much as the own item, never less.
// Equal scores rank the slot that comes round first first.

#include <array>
#include <cstdint>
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
    std::optional<std::int64_t> sales;  // none when they could not be read
    int distance = 0;                   // hours from the slot's hour, 0 in it
    int own_item = 0;  // the number of an own item placed earlier in a plan, else 0
};

struct SlotScore {
    int day = 0;  // 0 = today's weekday
    int hour = 0;
    DateTime start;            // this week's day of the slot (today + day) at hour:00:00
    int weekday = 0;           // 0 = Sunday
    double traffic_share = 0;  // percent of the day
    double weekday_factor = 1;
    double competition = 0;
    double score = 0;
    int stronger = 0;  // competitors in the window with at least the own sales
    int weaker = 0;
    int unknown = 0;  // competitors in the window whose sales could not be read
    std::optional<SlotCompetitor> strongest;  // highest known sales in the window, nearest first
    // The next time the slot comes round from now (an hour under way counts as now), at the start
    // of its hour: the slot's date, and when to relist so that the item delists here every week.
    DateTime relist_at;
    bool excluded = false;
    std::vector<SlotCompetitor> competitors;  // in the window: the slot's hour first, then by
                                              // distance, each in data-list order
};

// 168 slots, day by day, hours 0 to 23.
using SlotTable = std::vector<SlotScore>;

// An own item: its sales and, when it was looked up, its id (its own row in the data list is not
// a competitor), its seller's nick and when it delists now. number is what the seller knows it
// by (its line or position), 0 for its place in the list given.
struct OwnItemSales {
    OwnItemSales(std::int64_t sales, Text item_id = {}, Text nick = {}, Text delist_time = {},
                 int number = 0)
        : sales(sales),
          item_id(std::move(item_id)),
          nick(std::move(nick)),
          delist_time(std::move(delist_time)),
          number(number) {}

    std::int64_t sales = 0;
    Text item_id;
    Text nick;
    Text delist_time;
    int number = 0;
};

// Where an own item delists now, scored as any slot for it.
struct CurrentSlot {
    int slot = 0;
    SlotScore score;
    int rank = 0;  // its place in the item's ranking, 0 when its hour is excluded
};

struct PlanEntry {
    int item = 0;  // 1-based, in the order the own items were given
    std::int64_t own_sales = 0;
    std::optional<SlotScore> slot;  // none when no slot keeps the gap outside the excluded hours
    int rank = 0;  // the slot's place in this item's own ranking, 1 when it got its best slot
    std::optional<CurrentSlot> current;  // when the item's delisting time is known
    Text unplaced_reason;                // why it has no slot
};

// How the rows went into the slots.
struct Placement {
    int placed = 0;    // competitors
    int own = 0;       // the own items' rows, no competitors
    int unplaced = 0;  // no readable delisting time
};

struct Recommendation {
    SlotTable table;                     // scored for the strongest own item
    std::vector<int> ranking;            // indices into table, best first, excluded hours left out
    std::optional<CurrentSlot> current;  // the strongest own item's slot now, when known
    std::vector<PlanEntry> plan;         // for several own items, in the order they were placed
    Placement placement;
};

int slot_index(int day, int hour);
// The slot a delisting time falls in on the weekly circle, whatever its date; nothing when the
// text is not a time.
std::optional<int> slot_of_time(const Text& delist_time, const DateTime& now);
// This week's day of the slot (today + day) at hour:00:00.
DateTime slot_start(int slot, const DateTime& now);
// The next time the slot comes round from now, at the start of its hour (an hour under way
// counts as now): when to relist so that an item delists there every week.
DateTime slot_relist_at(int slot, const DateTime& now);
// Hours between two slots on the weekly circle (0..84).
int slot_distance(int a, int b);

SlotTable score_slots(const ItemRows& rows, std::int64_t own_sales, const RecommendOptions& options,
                      const DateTime& now);
std::vector<int> rank_slots(const SlotTable& table);

// The ranking for the strongest own item and, for several, a plan: stronger items first, each on
// its best slot at least min_gap_hours from the slots already taken that still leaves room for
// the items after it, each placed item then counting as a competitor for the next. When the week
// cannot hold them all, the weakest go without a slot, with the reason.
Recommendation recommend(const ItemRows& rows, const std::vector<OwnItemSales>& own,
                         const RecommendOptions& options);
Recommendation recommend(const ItemRows& rows, const std::vector<OwnItemSales>& own,
                         const RecommendOptions& options, const DateTime& now);

// The verdict on a looked-up own item: its sales, or why they cannot be used. An own item whose
// sales could not be read is never taken to sell 0.
struct OwnItemVerdict {
    std::optional<OwnItemSales> item;
    std::vector<Failure> failures;  // when there is no item: the item's own, or why its sales
                                    // are no count (sales_not_a_number)
};
OwnItemVerdict own_item_verdict(const Text& item_id, const OwnItem& item, int number = 0);

// How the seller knows a competitor: its nick, or the own item it is ("自己的第2件宝贝").
Text competitor_name(const SlotCompetitor& competitor);
// The slot's score in words, like the heat map's tooltip: weekday, hour, traffic, the weekday's
// factor, the competition with its stronger, weaker and unknown, and the strongest competitor.
Text slot_reason(const SlotScore& slot);
// The latest listing time among the rows: a read took place after it, so on the live marketplace,
// where some item relists every few minutes, it tells when the rows were read.
std::optional<DateTime> latest_listing(const ItemRows& rows);
// Whole days from a read to now, 0 for a read in the future.
int read_age_days(const DateTime& read_at, const DateTime& now);

// "周日" for 0 ... "周六" for 6.
Text weekday_text(int weekday);

// "0-7,13" -> hours 0..7 and 13; nullopt for anything else than hours 0..23 and ascending ranges.
std::optional<HourSet> parse_hour_list(const Text& text);

}  // namespace delist
