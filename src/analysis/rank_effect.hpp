#pragma once
// The effect of a move: an item's rank on its keyword's result pages in the 7 days before its
// relisting against the 7 days after, beside the keyword's items that did not move (the
// control), and a verdict that says whether the move helped by more than the control's own
// change. Pure: the samples come from the store.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/time.hpp"

namespace delist {

constexpr long long kMinutesPerWeek = 7 * 24 * 60;
// Days a window reaches before and after the move.
constexpr int kEffectDays = 7;
// Samples the item needs in the 6 hours before its delisting, on each side of the move: hourly
// rank reads give 6 a week, one of them may be missed.
constexpr int kEffectMinSamples = 5;
// Control items with samples on both sides that the verdict needs.
constexpr int kEffectMinControlItems = 3;

// Minutes since 1970-01-01 00:00 of the same wall clock (Beijing time in, Beijing time out).
long long epoch_minute(const DateTime& t);
DateTime time_of_epoch_minute(long long minute);
// The minute of the week, Monday 00:00 being 0.
int week_minute(long long minute);
// Hours from the minute to the next turn of the weekly slot (0 up to 168).
double hours_before(long long minute, int slot_week_minute);

struct RankSample {
    long long at = 0;  // epoch minute
    int rank = 0;      // from 1; an item not on the pages counts as the first rank after them
};

struct SalesReading {
    long long at = 0;  // epoch minute
    std::int64_t sales = 0;
};

struct EffectSamples {
    std::vector<RankSample> ranks;
    std::vector<SalesReading> sales;
};

struct ControlItem {
    int slot = 0;  // the week minute it delists at, unchanged through the 14 days
    EffectSamples samples;
};

struct EffectInput {
    long long moved_at = 0;         // epoch minute of the relisting
    std::optional<int> moved_from;  // week minute of its delisting before (unknown: nothing)
    int moved_to = 0;               // week minute of its delisting after
    EffectSamples item;
    std::vector<ControlItem> control;
};

// A median with its sample count (no median without samples).
struct Figure {
    std::optional<double> value;
    int count = 0;
};

// Hours before delisting: 0-6, 6-24, 24-168.
constexpr int kHourBands = 3;
extern const std::array<const char*, kHourBands> kHourBandNames;  // "0-6h", "6-24h", "1-7d"

struct SideFigures {
    std::array<Figure, kHourBands> rank;  // median rank in each band
    // Sales per day from the first and last reading of the side (a day apart at least); for the
    // control the median over its items, counted in items.
    Figure sales_per_day;
};

enum class EffectVerdict { better, worse, no_measurable_effect, too_little_data };
const char* effect_verdict_name(EffectVerdict verdict);

struct EffectReport {
    SideFigures before, after;                  // the item
    SideFigures control_before, control_after;  // the control, every item's samples pooled
    int control_items = 0;                      // with samples on both sides
    std::optional<double> item_change;          // 0-6 h median, after minus before
    std::optional<double> control_change;       // median of the control items' changes
    std::optional<double> control_spread;       // their interquartile range, 1 at the least
    EffectVerdict verdict = EffectVerdict::too_little_data;
    std::string reason;  // English, UTF-8
    // The item's median rank by hour of the week (Monday 00 first), before and after.
    std::array<std::optional<double>, 168> before_by_hour{}, after_by_hour{};
};

// A smaller rank is a better place: a change below 0 moved the item up.
EffectReport measure_effect(const EffectInput& input);

}  // namespace delist
