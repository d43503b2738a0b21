/*
 * Measures whether moving an item's weekly delisting hour changed its rank. measure_effect builds
 * two 7-day windows that meet at the move. In each window it groups rank samples into hour bands
 * by how long before the weekly delisting slot they were taken, and takes medians of each band. It
 * does this for the item and for the pooled control items, and adds sales-per-day figures. The
 * verdict compares the item's 0-6 h median change with the median of the control items' own
 * changes, measured against their interquartile spread. The epoch-minute and week-minute helpers
 * convert wall-clock times so that windows and slots are plain integer comparisons.
 */
#include "analysis/rank_effect.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace delist {

namespace {

constexpr long long kMinutesPerDay = 24 * 60;

// Days since 1970-01-01 of a civil date (H. Hinnant's algorithm).
long long days_from_civil(int y, int m, int d) {
    // Counts January and February as the last months of the previous year, so a leap day falls at
    // the end of the shifted year.
    y -= m <= 2 ? 1 : 0;
    // Floor division for negative years; plain / would round toward zero.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    // Day of the March-based year: 1 March gives (2)/5 + 0 = 0, and 1 January gives (153*10 + 2)/5
    // = 306.
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Worked check: 1970-01-01 gives y = 1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097 +
    // 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// Takes the vector by value, so sorting never reorders the caller's samples. An even count
// averages the two middle values: {1, 5, 3, 9} gives (3 + 5) / 2 = 4.
std::optional<double> median_of(std::vector<double> values) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Linear interpolation on an already sorted, non-empty vector; size() - 1 would wrap on an empty
// one. With 4 values and q = 0.25, at = 0.75, so the result is s0 + 0.75 * (s1 - s0).
double quantile(const std::vector<double>& sorted, double q) {
    const double at = q * static_cast<double>(sorted.size() - 1);
    const auto low = static_cast<std::size_t>(std::floor(at));
    const std::size_t high = std::min(low + 1, sorted.size() - 1);
    return sorted[low] + (sorted[high] - sorted[low]) * (at - static_cast<double>(low));
}

Figure figure_of(const std::vector<double>& values) {
    return {median_of(values), static_cast<int>(values.size())};
}

// Half-open, so a sample exactly at moved_at belongs to the after window only.
struct Window {
    long long from = 0;
    long long to = 0;  // not included
    bool holds(long long at) const { return at >= from && at < to; }
};

// Bands split at 6 and 24 hours; hours_before stays below 168, so band 2 covers the rest of the
// week.
int band_of(double hours) {
    return hours < 6 ? 0 : hours < 24 ? 1 : 2;
}

// Ranks of the samples in the window, by band.
struct Bands {
    std::array<std::vector<double>, kHourBands> ranks;
};

// Each sample inside the window is filed by the hours left until the next turn of slot, so the
// same sample lands in different bands for different slots.
void add_ranks(Bands& bands, const std::vector<RankSample>& samples, const Window& window,
               int slot) {
    for (const RankSample& sample : samples) {
        if (!window.holds(sample.at)) continue;
        bands.ranks[static_cast<std::size_t>(band_of(hours_before(sample.at, slot)))].push_back(
            sample.rank);
    }
}

// The readings are copied and then filtered to the window. A side needs two readings at least a
// day apart. Example: 100 sales, then 130 two days (2880 minutes) later, gives 30 * 1440 / 2880 =
// 15 per day. Falling sales give a negative rate.
std::optional<double> sales_per_day(std::vector<SalesReading> readings, const Window& window) {
    std::erase_if(readings, [&](const SalesReading& r) { return !window.holds(r.at); });
    if (readings.size() < 2) return std::nullopt;
    std::sort(readings.begin(), readings.end(),
              [](const SalesReading& a, const SalesReading& b) { return a.at < b.at; });
    const long long span = readings.back().at - readings.front().at;
    if (span < kMinutesPerDay) return std::nullopt;
    return static_cast<double>(readings.back().sales - readings.front().sales) *
           static_cast<double>(kMinutesPerDay) / static_cast<double>(span);
}

// Fills only the rank bands; the caller sets sales_per_day afterwards.
SideFigures side_of(const Bands& bands) {
    SideFigures side;
    for (int b = 0; b < kHourBands; ++b)
        side.rank[static_cast<std::size_t>(b)] =
            figure_of(bands.ranks[static_cast<std::size_t>(b)]);
    return side;
}

std::string places(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

// week_minute is 0..10079, so dividing by 60 indexes 0..167. Hours with no sample in the window
// stay empty. The slot is not used here.
void by_hour(const std::vector<RankSample>& samples, const Window& window,
             std::array<std::optional<double>, 168>& target) {
    std::array<std::vector<double>, 168> hours;
    for (const RankSample& sample : samples)
        if (window.holds(sample.at))
            hours[static_cast<std::size_t>(week_minute(sample.at) / 60)].push_back(sample.rank);
    for (std::size_t h = 0; h < hours.size(); ++h) target[h] = median_of(hours[h]);
}

}  // namespace

const std::array<const char*, kHourBands> kHourBandNames{"0-6h", "6-24h", "1-7d"};

long long epoch_minute(const DateTime& t) {
    return days_from_civil(t.year, t.month, t.day) * kMinutesPerDay + t.hour * 60LL + t.minute;
}

// C++ division truncates toward zero, so a negative remainder borrows a day. Minute -1 gives days
// -1 and rest 1439, which is 1969-12-31 23:59.
DateTime time_of_epoch_minute(long long minute) {
    long long days = minute / kMinutesPerDay;
    long long rest = minute % kMinutesPerDay;
    if (rest < 0) {
        rest += kMinutesPerDay;
        --days;
    }
    // civil_from_days (H. Hinnant's algorithm).
    days += 719468;
    // Floor division again, as in days_from_civil, so negative day counts fall into the previous
    // 400-year era.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    // Year within the era, 0..399, with the leap corrections taken off.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // Turns the March-based month index back into 1..12.
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Adds back the year taken off for January and February.
    const int y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
    return {y, m, d, static_cast<int>(rest / 60), static_cast<int>(rest % 60), 0};
}

int week_minute(long long minute) {
    // 1970-01-01 was a Thursday: three days after a Monday.
    const long long shifted = (minute + 3 * kMinutesPerDay) % kMinutesPerWeek;
    return static_cast<int>(shifted < 0 ? shifted + kMinutesPerWeek : shifted);
}

double hours_before(long long minute, int slot_week_minute) {
    // Week minutes from the sample forward to the slot, wrapped. A sample on Monday 22:00 (1320)
    // with a slot on Tuesday 02:00 (1560) gives 240 minutes, which is 4 hours. A sample exactly at
    // the slot gives 0.
    long long ahead = (slot_week_minute - week_minute(minute)) % kMinutesPerWeek;
    if (ahead < 0) ahead += kMinutesPerWeek;
    return static_cast<double>(ahead) / 60.0;
}

// too_little_data and any value outside the four named ones both return "too_little_data".
const char* effect_verdict_name(EffectVerdict verdict) {
    switch (verdict) {
        case EffectVerdict::better:
            return "better";
        case EffectVerdict::worse:
            return "worse";
        case EffectVerdict::no_measurable_effect:
            return "no_measurable_effect";
        case EffectVerdict::too_little_data:
            break;
    }
    return "too_little_data";
}

EffectReport measure_effect(const EffectInput& input) {
    EffectReport report;
    const Window before{input.moved_at - kEffectDays * kMinutesPerDay, input.moved_at};
    const Window after{input.moved_at, input.moved_at + kEffectDays * kMinutesPerDay};

    // The by-hour medians cover every sample in the window, whatever the delisting slot.
    by_hour(input.item.ranks, before, report.before_by_hour);
    by_hour(input.item.ranks, after, report.after_by_hour);
    Bands item_after;
    add_ranks(item_after, input.item.ranks, after, input.moved_to);
    report.after = side_of(item_after);
    Bands item_before;
    // Without a known previous slot, the before bands stay empty, so their 0-6 h count is 0.
    if (input.moved_from) add_ranks(item_before, input.item.ranks, before, *input.moved_from);
    report.before = side_of(item_before);
    // Counts the readings in the window even when sales_per_day returns nothing for it.
    auto readings_in = [&](const Window& window) {
        return static_cast<int>(
            std::count_if(input.item.sales.begin(), input.item.sales.end(),
                          [&](const SalesReading& r) { return window.holds(r.at); }));
    };
    report.before.sales_per_day = {sales_per_day(input.item.sales, before), readings_in(before)};
    report.after.sales_per_day = {sales_per_day(input.item.sales, after), readings_in(after)};

    Bands control_before, control_after;
    std::vector<double> changes, sales_before, sales_after;
    // Each control item is banded against its own fixed slot. It goes into its own per-item bands,
    // for its change, and into the pooled bands, for the report.
    for (const ControlItem& item : input.control) {
        Bands own_before, own_after;
        add_ranks(own_before, item.samples.ranks, before, item.slot);
        add_ranks(own_after, item.samples.ranks, after, item.slot);
        add_ranks(control_before, item.samples.ranks, before, item.slot);
        add_ranks(control_after, item.samples.ranks, after, item.slot);
        // Only the 0-6 h band is compared. An item lacking a median on either side adds no change,
        // though it may still add sales figures.
        const auto b = median_of(own_before.ranks[0]);
        const auto a = median_of(own_after.ranks[0]);
        if (a && b) changes.push_back(*a - *b);
        if (const auto s = sales_per_day(item.samples.sales, before)) sales_before.push_back(*s);
        if (const auto s = sales_per_day(item.samples.sales, after)) sales_after.push_back(*s);
    }
    report.control_before = side_of(control_before);
    report.control_after = side_of(control_after);
    report.control_before.sales_per_day = figure_of(sales_before);
    report.control_after.sales_per_day = figure_of(sales_after);
    report.control_items = static_cast<int>(changes.size());

    const Figure& item_before_6h = report.before.rank[0];
    const Figure& item_after_6h = report.after.rank[0];
    if (item_before_6h.value && item_after_6h.value)
        report.item_change = *item_after_6h.value - *item_before_6h.value;
    if (!changes.empty()) {
        // quantile needs a sorted vector; median_of sorts its own copy.
        std::sort(changes.begin(), changes.end());
        report.control_change = median_of(changes);
        // Example changes {-3, -1, 0, 2}: q75 at 2.25 gives 0 + 0.25 * 2 = 0.5, and q25 at 0.75
        // gives -3 + 0.75 * 2 = -1.5, so the spread is 2.0. The floor of 1 keeps a one-place
        // difference from ever counting.
        report.control_spread = std::max(1.0, quantile(changes, 0.75) - quantile(changes, 0.25));
    }

    const int n_before = item_before_6h.count;
    const int n_after = item_after_6h.count;
    // The checks run in order, and the first that fails writes the only reason.
    if (!input.moved_from) {
        report.reason =
            "the item's delisting hour before the move is not known (no daily sample "
            "of the item before it)";
    } else if (n_before < kEffectMinSamples || n_after < kEffectMinSamples) {
        report.reason = "the item has " + std::to_string(n_before) + " rank samples in the 6 " +
                        "hours before its delisting before the move and " +
                        std::to_string(n_after) + " after; " + std::to_string(kEffectMinSamples) +
                        " on each side are needed";
    } else if (report.control_items < kEffectMinControlItems) {
        report.reason = std::to_string(report.control_items) +
                        " items of the keyword that did not move have samples on both sides; " +
                        std::to_string(kEffectMinControlItems) +
                        " are needed (their delisting hours come from saved reads of the "
                        "keyword)";
    } else {
        // Both optionals hold here. Counts of at least kEffectMinSamples give both item medians,
        // and at least kEffectMinControlItems control items make changes non-empty.
        const double effect = *report.item_change - *report.control_change;
        const std::string figures =
            "the item's median rank in the 6 hours before delisting " +
            std::string(*report.item_change <= 0 ? "rose by " : "fell by ") +
            places(std::fabs(*report.item_change)) + " places, the " + "control's changed by " +
            places(*report.control_change) + " (spread " + places(*report.control_spread) + ")";
        // Example: item change -6, control change -1, spread 2 gives an effect of -5. That is
        // beyond the spread, so the verdict is better, by 5.0 places.
        if (std::fabs(effect) <= *report.control_spread) {
            report.verdict = EffectVerdict::no_measurable_effect;
            report.reason = figures + ": within the control's spread";
        } else {
            report.verdict = effect < 0 ? EffectVerdict::better : EffectVerdict::worse;
            report.reason = figures + ": " + places(std::fabs(effect)) + " places " +
                            (effect < 0 ? "better" : "worse") + " than the control";
        }
        return report;
    }
    // The early-exit paths still return every figure computed above.
    report.verdict = EffectVerdict::too_little_data;
    return report;
}

}  // namespace delist
