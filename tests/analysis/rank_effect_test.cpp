/*
 * Tests the rank-effect measurement after an item's delisting slot is moved. It covers the
 * week-minute clock helpers, measure_effect's verdict against control items, its refusals on thin
 * data, sales-per-day figures and the effect picture. hourly() builds synthetic hourly rank
 * samples around kMove from a RankAt function. input_of assembles an EffectInput that moves the
 * item from a Wednesday slot to a Friday slot, with control items at spread-out, unmoved slots.
 */
#include "analysis/rank_effect.hpp"

#include "analysis/effect_picture.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace delist {
namespace {

// A Sunday evening; the week starts on Monday.
const DateTime kMove{2026, 12, 13, 20, 0, 0};
// The step between samples.
constexpr int kMinutesPerHour = 60;

// week_minute counts minutes from Monday 00:00 and holds before the epoch too, and
// time_of_epoch_minute undoes epoch_minute. hours_before measures forward to the next time that
// week minute comes round. From Sunday 20:00, Sunday 19:00 is 167 h away and Monday 01:00 is 5 h
// away.
TEST(RankEffectTest, WeekMinutesStartOnMondayAndTimesGoRoundTrip) {
    struct Case {
        DateTime t;
        int week_minute;
    } cases[] = {
        {{2026, 12, 14, 0, 0, 0}, 0},
        {{2026, 12, 13, 20, 0, 0}, 6 * 1440 + 20 * 60},
        {{2024, 2, 29, 23, 59, 0}, 3 * 1440 + 23 * 60 + 59},  // a Thursday, a leap day
        {{2000, 1, 1, 0, 0, 0}, 5 * 1440},                    // a Saturday
        {{1969, 12, 31, 12, 0, 0}, 2 * 1440 + 12 * 60},       // before the epoch
    };
    for (const Case& c : cases) {
        const long long minute = epoch_minute(c.t);
        EXPECT_EQ(week_minute(minute), c.week_minute) << format_date_time(c.t);
        EXPECT_EQ(time_of_epoch_minute(minute), c.t) << format_date_time(c.t);
    }
    const long long sunday_20 = epoch_minute(kMove);
    EXPECT_DOUBLE_EQ(hours_before(sunday_20, 6 * 1440 + 22 * 60), 2.0);
    EXPECT_DOUBLE_EQ(hours_before(sunday_20, 6 * 1440 + 20 * 60), 0.0);
    // A slot just past comes round next week.
    EXPECT_DOUBLE_EQ(hours_before(sunday_20, 6 * 1440 + 19 * 60), 167.0);
    EXPECT_DOUBLE_EQ(hours_before(sunday_20, 1 * 60), 5.0);  // Monday 01:00
}

using RankAt = std::function<int(bool after, double hours_before)>;

// Hourly samples from `days` before the move to `days` after, each rank given by the side and
// the hours before the slot's delisting.
std::vector<RankSample> hourly(int slot_before, int slot_after, const RankAt& rank, int days = 7) {
    // Covers [move - days, move + days) hourly, which is 168 samples on each side for 7 days.
    // Samples from the move on are ranked against the new slot.
    std::vector<RankSample> samples;
    const long long moved = epoch_minute(kMove);
    for (long long at = moved - days * 1440LL; at < moved + days * 1440LL; at += kMinutesPerHour) {
        const bool after = at >= moved;
        samples.push_back({at, rank(after, hours_before(at, after ? slot_after : slot_before))});
    }
    return samples;
}

constexpr int kOldSlot = 2 * 1440 + 10 * 60;  // Wednesday 10:00
constexpr int kNewSlot = 4 * 1440 + 21 * 60;  // Friday 21:00

EffectInput input_of(const RankAt& item, const RankAt& control, int control_items = 5,
                     int days = 7) {
    // Controls sit at i × 1500 minutes modulo a week: 0, 1500, 3000, 4500, 6000 for five items.
    // Each keeps the same slot on both sides of the move.
    EffectInput input;
    input.moved_at = epoch_minute(kMove);
    input.moved_from = kOldSlot;
    input.moved_to = kNewSlot;
    input.item.ranks = hourly(kOldSlot, kNewSlot, item, days);
    for (int i = 0; i < control_items; ++i) {
        const int slot = (i * 1500) % static_cast<int>(kMinutesPerWeek);
        input.control.push_back({slot, {hourly(slot, slot, control, days), {}}});
    }
    return input;
}

// Near its delisting an item stands at `near`, elsewhere at 30.
RankAt near_delisting(int before, int after) {
    // 6 of every 168 hourly samples fall less than six hours before their delisting.
    return
        [=](bool is_after, double hours) { return hours < 6 ? (is_after ? after : before) : 30; };
}

TEST(RankEffectTest, VerdictComparesTheItemsChangeNearDelistingWithTheControls) {
    struct Case {
        const char* what;
        RankAt item;
        RankAt control;
        EffectVerdict verdict;
    } cases[] = {
        {"moved up near its delisting", near_delisting(20, 5), near_delisting(10, 10),
         EffectVerdict::better},
        {"moved down", near_delisting(5, 20), near_delisting(10, 10), EffectVerdict::worse},
        {"unchanged", near_delisting(10, 10), near_delisting(10, 10),
         EffectVerdict::no_measurable_effect},
        // The whole keyword moved up as much: nothing of it is the move's.
        {"as the control did", near_delisting(20, 5), near_delisting(20, 5),
         EffectVerdict::no_measurable_effect},
        {"one place is within the spread", near_delisting(10, 9), near_delisting(10, 10),
         EffectVerdict::no_measurable_effect},
    };
    for (const Case& c : cases) {
        const EffectReport report = measure_effect(input_of(c.item, c.control));
        EXPECT_EQ(report.verdict, c.verdict) << c.what << ": " << report.reason;
        // The before-side counts 6, 18 and 144 add up to all 168 samples, so each sample falls in
        // exactly one rank band.
        EXPECT_EQ(report.before.rank[0].count, 6) << c.what;
        EXPECT_EQ(report.after.rank[0].count, 6) << c.what;
        EXPECT_EQ(report.before.rank[1].count, 18) << c.what;
        EXPECT_EQ(report.before.rank[2].count, 144) << c.what;
        EXPECT_EQ(report.control_items, 5) << c.what;
    }
    const EffectReport better =
        measure_effect(input_of(near_delisting(20, 5), near_delisting(10, 10)));
    EXPECT_EQ(better.before.rank[0].value, 20);
    EXPECT_EQ(better.after.rank[0].value, 5);
    EXPECT_EQ(better.before.rank[1].value, 30);
    // Change is after minus before, so -15 means the item climbed 15 places.
    EXPECT_EQ(better.item_change, -15);
    EXPECT_EQ(better.control_change, 0);
    // The near_delisting(10, 9) case changes by one place, no more than this spread, so it is not
    // counted as an effect.
    EXPECT_EQ(better.control_spread, 1);
    // The picture's hours: the old slot's hours before the move, the new one's after.
    EXPECT_EQ(better.before_by_hour[static_cast<std::size_t>(kOldSlot / 60 - 1)], 20);
    EXPECT_EQ(better.after_by_hour[static_cast<std::size_t>(kNewSlot / 60 - 1)], 5);
}

TEST(RankEffectTest, TooLittleDataSaysWhatIsMissing) {
    const RankAt item = near_delisting(20, 5);
    const RankAt control = near_delisting(10, 10);
    struct Case {
        const char* what;
        EffectInput input;
        const char* reason;
    } cases[] = {
        {"two days of samples", input_of(item, control, 5, 2), "rank samples"},
        {"two control items", input_of(item, control, 2), "did not move"},
        {"old slot unknown", input_of(item, control), "not known"},
    };
    // input_of always sets the old slot, so it is removed after the case is built.
    cases[2].input.moved_from.reset();
    for (const Case& c : cases) {
        const EffectReport report = measure_effect(c.input);
        EXPECT_EQ(report.verdict, EffectVerdict::too_little_data) << c.what;
        EXPECT_NE(report.reason.find(c.reason), std::string::npos)
            << c.what << ": " << report.reason;
    }
}

TEST(RankEffectTest, SalesPerDayNeedTwoReadingsADayApart) {
    EffectInput input = input_of(near_delisting(10, 10), near_delisting(10, 10));
    const long long moved = epoch_minute(kMove);
    // Before the move: 160 - 100 over six days gives 10 a day. After it, the readings are nine
    // hours apart, less than a day, so there is no figure even though there are two readings.
    input.item.sales = {{moved - 7 * 1440, 100},
                        {moved - 1440, 160},  // 10 a day before
                        {moved + 60, 200},
                        {moved + 600, 205}};  // under a day after
    input.control[0].samples.sales = {{moved - 2 * 1440, 0}, {moved - 1440, 4}};
    // A reading at the move itself counts as after, so this item has only one reading before the
    // move.
    input.control[1].samples.sales = {{moved - 2 * 1440, 0}, {moved, 8}};
    const EffectReport report = measure_effect(input);
    EXPECT_EQ(report.before.sales_per_day.value, 10);
    EXPECT_EQ(report.before.sales_per_day.count, 2);
    EXPECT_FALSE(report.after.sales_per_day.value);
    EXPECT_EQ(report.after.sales_per_day.count, 2);
    // The second control item's last reading falls after the move: one item has a figure.
    EXPECT_EQ(report.control_before.sales_per_day.value, 4);
    EXPECT_EQ(report.control_before.sales_per_day.count, 1);
}

// The picture draws both weeks by hour, marks the old slot only when it is known and keeps the
// title's markup as text.
TEST(RankEffectTest, PictureMarksTheSlotsAndEscapesItsTitle) {
    EffectInput input = input_of(near_delisting(20, 5), near_delisting(10, 10));
    // The title's markup must arrive as entities, with no raw "<1>" left anywhere.
    const std::string svg = effect_svg(measure_effect(input), input, "item <1> & \"dress\"");
    EXPECT_NE(svg.find("<title>item &lt;1&gt; &amp; &quot;dress&quot;</title>"), std::string::npos)
        << svg;
    EXPECT_EQ(svg.find("<1>"), std::string::npos);
    for (const char* part :
         {"<polyline class=\"before\" points=\"5", "<polyline class=\"after\" points=\"5",
          "class=\"mark old\"", "class=\"mark new\"", "better"})
        EXPECT_NE(svg.find(part), std::string::npos) << part;
    // Without a known old slot, the picture draws no old mark.
    input.moved_from.reset();
    EXPECT_EQ(effect_svg(measure_effect(input), input, "t").find("mark old"), std::string::npos);
}

}  // namespace
}  // namespace delist
