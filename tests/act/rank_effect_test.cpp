// The effect of a move measured end to end against market-sim's ranking model: a week of hourly
// rank reads with the own item in a crowded slot, a relisting into a quiet evening slot, a week
// after it. Each test is a process of its own (its own sim, clock and shop).

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "act/relist_jobs.hpp"
#include "analysis/rank_effect.hpp"
#include "market/rank_read.hpp"
#include "market_sim.hpp"
#include "sim_shop.hpp"
#include "store/rank_samples.hpp"
#include "store/saved_reads.hpp"
#include "temp_dir.hpp"
#include "web/courtesy.hpp"

namespace delist {
namespace {

using test::TempDir;

constexpr std::time_t kHour = 3600;
constexpr std::time_t kWeek = 7 * 24 * kHour;
const std::string kKeyword = "连衣裙";
const std::string kOwn = "7000000000101";
constexpr int kPages = 2;

sim::MarketSim& rank_sim() {
    static sim::MarketSim* sim = [] {
        auto* started = new sim::MarketSim();  // lives as long as the process
        started->export_environment();
        CourtesySettings quick;
        quick.page_spacing = std::chrono::milliseconds(0);
        set_courtesy_settings(quick);
        return started;
    }();
    return *sim;
}

DateTime beijing(std::time_t t) {
    return *parse_minute_time(sim::beijing_text(t));
}

int week_hour(std::time_t t) {
    return week_minute(epoch_minute(beijing(t))) / 60;
}

// Seconds from t to the next start of the week's hour.
std::time_t until_hour(std::time_t t, int hour_of_week) {
    const std::time_t into =
        static_cast<std::time_t>(week_minute(epoch_minute(beijing(t)))) * 60 + beijing(t).second;
    std::time_t ahead = hour_of_week * kHour - into;
    while (ahead <= 0) ahead += kWeek;
    return ahead;
}

// How many of the keyword's items delist in the 6 hours up to each hour of the week: those that
// outrank an item delisting then, near its delisting.
std::array<int, 168> crowding(const sim::SimCatalog& catalog) {
    std::array<int, 168> crowd{};
    for (const std::string& id : catalog.keyword_ids(kKeyword)) {
        const int hour = week_hour(catalog.item(id)->delist_at);
        for (int back = 0; back < 6; ++back) ++crowd[static_cast<std::size_t>((hour + back) % 168)];
    }
    return crowd;
}

// The keyword's items as a saved read, which gives the control its delisting hours.
void save_keyword_read(const std::filesystem::path& path, const sim::SimCatalog& catalog,
                       std::time_t now) {
    SavedRead read;
    read.entry = kKeyword;
    read.started_at = read.ended_at = beijing(now);
    for (const std::string& id : catalog.keyword_ids(kKeyword)) {
        const sim::SimItem item = *catalog.item(id);
        ItemRow row;
        row.item_id = id;
        row.delist_time = item.delist_time;
        row.sales = std::to_string(item.sales);
        read.rows.push_back(row);
    }
    ReadStore reads(path);
    ASSERT_TRUE(reads.save(read)) << reads.error();
}

void sample_hours(sim::MarketSim& sim, RankStore& store, int hours) {
    for (int h = 0; h < hours; ++h) {
        sim.advance_clock(kHour);
        const RankRead read = read_ranks(kKeyword, kPages);
        ASSERT_EQ(read.pages_read, kPages);
        ASSERT_TRUE(store.save(read, beijing(sim.clock_now()))) << store.error();
    }
}

// The own item sits in the keyword's most crowded slot for a week, then moves to the quietest
// evening slot (19 to 22 o'clock); ranks are read every hour for hours_before before the move
// and hours_after after it.
EffectReport measure_move(double strength, int hours_before, int hours_after) {
    sim::MarketSim& sim = rank_sim();
    sim.set_ranking(strength);
    TempDir dir;
    const auto path = dir / "reads.sqlite";
    const std::array<int, 168> crowd = crowding(sim.catalog());
    const int crowded =
        static_cast<int>(std::max_element(crowd.begin(), crowd.end()) - crowd.begin());
    int quiet = 19;
    for (int h = 0; h < 168; ++h)
        if (h % 24 >= 19 && h % 24 <= 22 &&
            crowd[static_cast<std::size_t>(h)] < crowd[static_cast<std::size_t>(quiet)])
            quiet = h;

    sim.advance_clock(until_hour(sim.clock_now(), crowded));
    sim.shop().relist(kOwn);
    const std::time_t moved_at =
        sim.clock_now() + until_hour(sim.clock_now() + kWeek, quiet) + kWeek;
    sim.advance_clock(moved_at - sim.clock_now() - hours_before * kHour);

    RankStore store(path);
    EXPECT_TRUE(store.ok()) << store.error();
    // The daily sample of the own item gives its delisting hour before the move.
    const auto own = *sim.shop().item(kOwn);
    EXPECT_TRUE(store.save_item_sample(kOwn, beijing(sim.clock_now()), own.sales,
                                       beijing(own.delist_time)));
    save_keyword_read(path, sim.catalog(), sim.clock_now());
    sample_hours(sim, store, hours_before - 1);
    sim.advance_clock(moved_at - sim.clock_now());
    sim.shop().relist(kOwn);
    JobStore jobs(path);
    const auto job = jobs.add(kOwn, "t", beijing(moved_at));
    EXPECT_TRUE(job) << jobs.error();
    sample_hours(sim, store, hours_after);

    const auto input = store.effect_input(kKeyword, kOwn, beijing(moved_at),
                                          week_minute(epoch_minute(beijing(moved_at))));
    EXPECT_TRUE(input) << store.error();
    if (!input) return {};
    EXPECT_EQ(input->moved_from, crowded * 60);
    return measure_effect(*input);
}

TEST(MoveEffectSimTest, MoveIntoAQuietEveningSlotIsBetterWhenDelistingLiftsRank) {
    const EffectReport report = measure_move(3.0, 7 * 24, 7 * 24);
    EXPECT_EQ(report.verdict, EffectVerdict::better) << report.reason;
    EXPECT_GE(report.before.rank[0].count, kEffectMinSamples);
    EXPECT_GE(report.after.rank[0].count, kEffectMinSamples);
    EXPECT_GE(report.control_items, kEffectMinControlItems);
    ASSERT_TRUE(report.item_change);
    EXPECT_LT(*report.item_change, 0);
}

TEST(MoveEffectSimTest, MoveHasNoMeasurableEffectWhenDelistingDoesNotLiftRank) {
    const EffectReport report = measure_move(0.0, 7 * 24, 7 * 24);
    EXPECT_EQ(report.verdict, EffectVerdict::no_measurable_effect) << report.reason;
    ASSERT_TRUE(report.item_change);
    EXPECT_EQ(*report.item_change, 0);
}

TEST(MoveEffectSimTest, TwoDaysOfSamplesAreTooLittleData) {
    const EffectReport report = measure_move(3.0, 24, 24);
    EXPECT_EQ(report.verdict, EffectVerdict::too_little_data) << report.reason;
    EXPECT_LT(report.after.rank[0].count, kEffectMinSamples);
}

}  // namespace
}  // namespace delist
