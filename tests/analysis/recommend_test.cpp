#include "analysis/recommend.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

namespace delist {
namespace {

// A Saturday: day 6 of the slots is Friday, the weekday of most traffic.
const DateTime kNow{2026, 12, 12, 10, 30, 0};
constexpr int kFriday = 6;

ItemRow competitor(const Text& delist_time, int sales, const Text& nick = "rival",
                   const Text& item_id = {}) {
    ItemRow row;
    row.nick = nick;
    row.level = "三钻";
    row.price = "99.00";
    row.delist_time = delist_time;
    row.sales = int_to_text(sales);
    row.item_id = item_id;
    return row;
}

const SlotScore& slot_at(const SlotTable& table, int day, int hour) {
    return table.at(slot_index(day, hour));
}

TEST(ScoreSlots, WithoutCompetitorsTheRankingFollowsTheTraffic) {
    TrafficCurve early{};
    early.fill(1.0);
    early[3] = 10.0;
    const struct {
        const char* name;
        TrafficCurve traffic;
        int peak_hour;
    } cases[] = {{"default", default_traffic_curve(), 21}, {"early", early, 3}};
    for (const auto& c : cases) {
        RecommendOptions options;
        options.traffic = c.traffic;
        const SlotTable table = score_slots({}, 50, options, kNow);
        const std::vector<int> ranking = rank_slots(table);
        ASSERT_EQ(ranking.size(), static_cast<std::size_t>(kSlotCount)) << c.name;
        EXPECT_EQ(table[ranking[0]].day, kFriday) << c.name;
        EXPECT_EQ(table[ranking[0]].hour, c.peak_hour) << c.name;
        for (std::size_t i = 1; i < ranking.size(); ++i)
            EXPECT_GE(table[ranking[i - 1]].score, table[ranking[i]].score) << c.name;
    }
}

TEST(ScoreSlots, EqualScoresRankTheSlotThatComesRoundFirstFirst) {
    // Saturday (today, 10:30) and Sunday carry the same weekday factor: Saturday's hours before
    // ten come round only after Sunday's.
    const SlotTable table = score_slots({}, 10, RecommendOptions{}, kNow);
    const std::vector<int> ranking = rank_slots(table);
    for (int hour = 0; hour < 24; ++hour) {
        const auto saturday = std::find(ranking.begin(), ranking.end(), slot_index(0, hour));
        const auto sunday = std::find(ranking.begin(), ranking.end(), slot_index(1, hour));
        ASSERT_EQ(table[*saturday].score, table[*sunday].score);
        EXPECT_EQ(hour < 10 ? saturday - sunday : sunday - saturday, 1) << hour;
    }
}

TEST(ScoreSlots, CompetitorsLowerTheirSlotAndItsNeighbours) {
    const SlotTable empty = score_slots({}, 100, RecommendOptions{}, kNow);
    // Tuesday is day 3.
    const SlotTable one_strong =
        score_slots({competitor("2026-12-15 20:10:00", 1000)}, 100, RecommendOptions{}, kNow);
    const SlotTable three_weak =
        score_slots({competitor("2026-12-15 20:01:00", 30), competitor("2026-12-15 20:02:00", 40),
                     competitor("2026-12-15 20:59:59", 50)},
                    100, RecommendOptions{}, kNow);

    EXPECT_LT(slot_at(one_strong, 3, 20).score, slot_at(empty, 3, 20).score);
    // One far stronger competitor costs more than several weaker ones.
    EXPECT_LT(slot_at(one_strong, 3, 20).score, slot_at(three_weak, 3, 20).score);
    // The neighbouring hours pay half; two hours off nothing.
    EXPECT_NEAR(slot_at(one_strong, 3, 20).competition, 1001.0 / 101, 1e-12);
    EXPECT_NEAR(slot_at(one_strong, 3, 19).competition, 0.5 * 1001.0 / 101, 1e-12);
    EXPECT_NEAR(slot_at(one_strong, 3, 21).competition, 0.5 * 1001.0 / 101, 1e-12);
    EXPECT_EQ(slot_at(one_strong, 3, 22).score, slot_at(empty, 3, 22).score);
    EXPECT_EQ(slot_at(one_strong, 3, 18).score, slot_at(empty, 3, 18).score);

    // A wider window reaches further.
    RecommendOptions wide;
    wide.window_hours = 2;
    const SlotTable reached =
        score_slots({competitor("2026-12-15 20:10:00", 1000)}, 100, wide, kNow);
    EXPECT_LT(slot_at(reached, 3, 22).score, slot_at(empty, 3, 22).score);
}

TEST(ScoreSlots, TheWindowWrapsRoundTheWeek) {
    // Day 6 at 23 and day 0 at 0 are one hour apart on the weekly circle.
    const SlotTable table =
        score_slots({competitor("2026-12-18 23:30:00", 10, "late")}, 10, RecommendOptions{}, kNow);
    ASSERT_EQ(slot_at(table, 0, 0).competitors.size(), 1u);
    EXPECT_EQ(slot_at(table, 0, 0).competitors[0].nick, "late");
    EXPECT_EQ(slot_at(table, 0, 0).competitors[0].distance, 1);
    EXPECT_EQ(slot_distance(slot_index(6, 23), slot_index(0, 0)), 1);
    EXPECT_EQ(slot_distance(slot_index(0, 0), slot_index(3, 12)), 84);
}

// A slot is a weekday and hour of every week: a row's date only tells its weekday.
TEST(ScoreSlots, RowsArePlacedOnTheWeeklyCircle) {
    const struct {
        const char* delist_time;
        int day;  // -1: not placed
        int hour;
    } cases[] = {
        {"2026-12-12 00:30:00", 0, 0},   // today, an hour already past
        {"2026-12-12 23:59:59", 0, 23},  // today, to come
        {"2026-12-18 21:00:00", 6, 21},  // Friday, the last date of the grids
        {"2026-12-19 10:00:00", 0, 10},  // relisted today: dated a week ahead
        {"2026-12-11 21:00:00", 6, 21},  // yesterday, in a read kept from then
        {"2026-12-05 03:00:00", 0, 3},   // last week's Saturday
        {"2026-11-29 08:00:00", 1, 8},   // a Sunday weeks ago
        {"2026-12-13 23:30:00", 1, 23},  // Sunday night ...
        {"2026-12-14 00:30:00", 2, 0},   // ... and Monday's first hour, one apart
        {"not a time", -1, 0},          {"", -1, 0},
    };
    for (const auto& c : cases) {
        const Recommendation r = recommend({competitor(c.delist_time, 5)}, {{5}}, {}, kNow);
        int placed = -1;
        for (const SlotScore& slot : r.table) {
            const bool in_it = std::any_of(slot.competitors.begin(), slot.competitors.end(),
                                           [](const SlotCompetitor& x) { return x.distance == 0; });
            if (in_it) placed = slot_index(slot.day, slot.hour);
        }
        EXPECT_EQ(placed, c.day == -1 ? -1 : slot_index(c.day, c.hour)) << c.delist_time;
        EXPECT_EQ(r.placement.placed, c.day == -1 ? 0 : 1) << c.delist_time;
        EXPECT_EQ(r.placement.unplaced, c.day == -1 ? 1 : 0) << c.delist_time;
    }
    EXPECT_EQ(slot_distance(*slot_of_time("2026-12-13 23:30:00", kNow),
                            *slot_of_time("2026-12-14 00:30:00", kNow)),
              1);
}

// Sales that could not be read neither help nor frighten: counted apart, weighing as much as the
// own item. Sales past 2^31 stay what they are.
TEST(ScoreSlots, UnknownAndHugeSales) {
    ItemRow unread = competitor("2026-12-14 09:05:00", 0, "unread");
    unread.sales.clear();
    ItemRow words = competitor("2026-12-14 09:10:00", 0, "words");
    words.sales = "many";
    ItemRow huge = competitor("2026-12-15 09:10:00", 0, "huge");
    huge.sales = "5000000000";
    const SlotTable table = score_slots({unread, words, huge}, 300, RecommendOptions{}, kNow);

    const SlotScore& monday = slot_at(table, 2, 9);
    EXPECT_EQ(monday.unknown, 2);
    EXPECT_EQ(monday.stronger, 0);
    EXPECT_EQ(monday.weaker, 0);
    EXPECT_FALSE(monday.strongest);
    EXPECT_DOUBLE_EQ(monday.competition, 2.0);
    // The hour after pays half for each.
    EXPECT_EQ(slot_at(table, 2, 10).unknown, 2);
    EXPECT_DOUBLE_EQ(slot_at(table, 2, 10).competition, 1.0);

    const SlotScore& tuesday = slot_at(table, 3, 9);
    EXPECT_EQ(tuesday.stronger, 1);
    ASSERT_TRUE(tuesday.strongest);
    EXPECT_EQ(tuesday.strongest->sales, 5000000000LL);
    EXPECT_NEAR(tuesday.competition, 5000000001.0 / 301.0, 1e-3);
}

TEST(ScoreSlots, ReasonsOfASlot) {
    const ItemRows rows = {
        competitor("2026-12-14 09:05:00", 80, "weak"),
        competitor("2026-12-14 09:40:00", 300, "strong"),
        competitor("2026-12-14 10:15:00", 300, "strong too"),  // the hour after
        competitor("2026-12-14 08:15:00", 100, "equal"),       // the hour before
        competitor("2026-12-14 11:00:00", 900, "outside"),
    };
    const SlotTable table = score_slots(rows, 100, RecommendOptions{}, kNow);
    const SlotScore& slot = slot_at(table, 2, 9);
    EXPECT_EQ(format_date(slot.start), "2026-12-14");
    EXPECT_EQ(weekday_text(slot.weekday), "周一");
    EXPECT_EQ(slot.traffic_share, default_traffic_curve()[9]);
    EXPECT_EQ(slot.stronger, 3);  // the equal one counts as a danger too
    EXPECT_EQ(slot.weaker, 1);
    ASSERT_TRUE(slot.strongest);
    // Equal sales: the one in the slot's own hour comes first.
    EXPECT_EQ(slot.strongest->nick, "strong");
    EXPECT_EQ(slot.strongest->sales, 300);
    ASSERT_EQ(slot.competitors.size(), 4u);
    EXPECT_EQ(slot.competitors[0].nick, "weak");
    EXPECT_EQ(slot.competitors[1].nick, "strong");
    EXPECT_EQ(slot.competitors[2].nick, "equal");
    EXPECT_EQ(slot.competitors[3].nick, "strong too");
}

TEST(ScoreSlots, RelistTimeIsTheNextStartOfTheSlot) {
    const SlotTable table = score_slots({}, 1, RecommendOptions{}, kNow);
    const struct {
        int day;
        int hour;
        const char* relist_at;
    } cases[] = {
        {0, 9, "2026-12-19 09:00:00"},   // today, past: next week
        {0, 10, "2026-12-12 10:00:00"},  // the hour under way counts as now
        {0, 11, "2026-12-12 11:00:00"},
        {6, 23, "2026-12-18 23:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_date_time(slot_at(table, c.day, c.hour).relist_at), c.relist_at)
            << c.day << " " << c.hour;
    }
}

TEST(Recommend, ExcludedHoursAreNeverRecommended) {
    // The quiet night hours would otherwise win: every evening hour is crowded by strong rivals.
    ItemRows rows;
    for (int day = 12; day <= 18; ++day) {
        for (int hour = 8; hour <= 23; ++hour) {
            rows.push_back(competitor(
                "2026-12-" + int_to_text(day) + " " + int_to_text(hour) + ":10:00", 5000));
        }
    }
    RecommendOptions options;
    options.excluded_hours = *parse_hour_list("0-7,13");
    const Recommendation result = recommend(rows, {{100}, {90}, {80}}, options, kNow);
    ASSERT_FALSE(result.ranking.empty());
    for (const int slot : result.ranking) {
        const int hour = result.table[slot].hour;
        EXPECT_TRUE(hour > 7 && hour != 13) << hour;
    }
    ASSERT_EQ(result.plan.size(), 3u);
    for (const PlanEntry& entry : result.plan) {
        ASSERT_TRUE(entry.slot);
        EXPECT_TRUE(entry.slot->hour > 7 && entry.slot->hour != 13) << entry.slot->hour;
    }

    options.excluded_hours.fill(true);
    const Recommendation none = recommend(rows, {{100}, {90}}, options, kNow);
    EXPECT_TRUE(none.ranking.empty());
    for (const PlanEntry& entry : none.plan) EXPECT_FALSE(entry.slot);
}

TEST(Recommend, APlanKeepsTheGapAndGivesEveryItemItsOwnSlot) {
    const ItemRows rows = {competitor("2026-12-18 21:20:00", 400, "rival", "555")};
    const std::vector<OwnItemSales> own = {
        {50, "1", "me"}, {300, "2", "me"}, {50, "3", "me"}, {120, "4", "me"}, {0, "5", "me"}};
    for (const int gap : {1, 3, 16}) {
        RecommendOptions options;
        options.min_gap_hours = gap;
        const Recommendation result = recommend(rows, own, options, kNow);
        ASSERT_EQ(result.plan.size(), own.size()) << gap;
        // Stronger own items first; equal sales keep the given order.
        const int order[] = {2, 4, 1, 3, 5};
        std::set<int> slots;
        for (std::size_t i = 0; i < result.plan.size(); ++i) {
            const PlanEntry& entry = result.plan[i];
            EXPECT_EQ(entry.item, order[i]) << gap;
            ASSERT_TRUE(entry.slot) << gap << " item " << entry.item;
            const int slot = slot_index(entry.slot->day, entry.slot->hour);
            for (const int other : slots) EXPECT_GE(slot_distance(slot, other), gap) << gap;
            slots.insert(slot);
        }
    }
    // Opposite points of the circle are the only slots 84 hours apart: a third item has none.
    RecommendOptions widest;
    widest.min_gap_hours = 84;
    const Recommendation crowded = recommend(rows, {{3}, {2}, {1}}, widest, kNow);
    ASSERT_EQ(crowded.plan.size(), 3u);
    ASSERT_TRUE(crowded.plan[0].slot && crowded.plan[1].slot);
    EXPECT_EQ(slot_distance(slot_index(crowded.plan[0].slot->day, crowded.plan[0].slot->hour),
                            slot_index(crowded.plan[1].slot->day, crowded.plan[1].slot->hour)),
              84);
    EXPECT_FALSE(crowded.plan[2].slot);
    EXPECT_FALSE(crowded.plan[2].unplaced_reason.empty());
}

// The best slot of the first item can leave no room for the rest: the plan looks beyond it
// whenever the week holds every item at the gap, and the weakest go without when it cannot.
TEST(Recommend, PlansThatJustFit) {
    const struct {
        int items;
        int gap;
        const char* excluded;
        int placed;
    } cases[] = {
        {6, 28, "", 6},                      // 6 x 28 = 168: only evenly spaced slots do
        {5, 30, "", 5},                      // a greedy first choice can leave room for four
        {6, 30, "", 5},     {7, 24, "", 7},  // one a day, same hour
        {7, 28, "", 6},                      // one too many
        {3, 24, "0-20", 3},                  // three evening hours a day
        {4, 48, "", 3},
    };
    for (const auto& c : cases) {
        std::vector<OwnItemSales> own;
        for (int i = 0; i < c.items; ++i) own.emplace_back(100 - i);
        RecommendOptions options;
        options.min_gap_hours = c.gap;
        options.excluded_hours = *parse_hour_list(c.excluded);
        // A crowd on the best evening makes the greedy first choice an odd hour.
        const ItemRows rows = {competitor("2026-12-18 21:10:00", 9000),
                               competitor("2026-12-18 20:10:00", 9000)};
        const Recommendation r = recommend(rows, own, options, kNow);
        std::vector<int> slots;
        for (const PlanEntry& entry : r.plan) {
            if (!entry.slot) {
                // The weakest go without, and say why.
                EXPECT_GT(entry.item, c.placed) << c.items << "/" << c.gap;
                EXPECT_FALSE(entry.unplaced_reason.empty());
                continue;
            }
            const int slot = slot_index(entry.slot->day, entry.slot->hour);
            EXPECT_FALSE(options.excluded_hours[entry.slot->hour]);
            for (const int other : slots) EXPECT_GE(slot_distance(slot, other), c.gap);
            slots.push_back(slot);
        }
        EXPECT_EQ(static_cast<int>(slots.size()), c.placed) << c.items << "/" << c.gap;
    }
}

TEST(Recommend, PlacedItemsCompeteWithTheNext) {
    // Friday evening at 21 and 22 outweighs everything else.
    RecommendOptions options;
    options.traffic.fill(1.0);
    options.traffic[21] = 10.0;
    options.traffic[22] = 9.9;
    options.weekday_factors.fill(1.0);
    options.weekday_factors[5] = 2.0;
    const std::vector<OwnItemSales> own = {{200, "1", "shop"}, {200, "2", "shop"}};
    const Recommendation result = recommend({}, own, options, kNow);
    ASSERT_EQ(result.plan.size(), 2u);
    ASSERT_TRUE(result.plan[0].slot && result.plan[1].slot);
    EXPECT_EQ(slot_index(result.plan[0].slot->day, result.plan[0].slot->hour),
              slot_index(kFriday, 21));
    EXPECT_EQ(result.plan[0].slot->competition, 0.0);
    // The second takes the next hour and pays for the first one beside it.
    const SlotScore& second = *result.plan[1].slot;
    EXPECT_EQ(slot_index(second.day, second.hour), slot_index(kFriday, 22));
    EXPECT_EQ(result.plan[0].rank, 1);
    EXPECT_EQ(result.plan[1].rank, 1);
    // Three hours apart, the second must pass over Friday 22 and 20 (and 21, taken).
    options.min_gap_hours = 3;
    const Recommendation gapped = recommend({}, own, options, kNow);
    ASSERT_TRUE(gapped.plan[1].slot);
    EXPECT_GT(gapped.plan[1].rank, 1);
    EXPECT_GE(slot_distance(slot_index(gapped.plan[1].slot->day, gapped.plan[1].slot->hour),
                            slot_index(kFriday, 21)),
              3);
    EXPECT_DOUBLE_EQ(second.competition, 0.5);
    EXPECT_DOUBLE_EQ(second.score, 9.9 * 2.0 / 1.5);
    ASSERT_TRUE(second.strongest);
    EXPECT_EQ(second.strongest->own_item, 1);
    EXPECT_EQ(second.strongest->nick, "shop");
    EXPECT_EQ(competitor_name(*second.strongest), "自己的第1件宝贝");
    EXPECT_NE(find_text(slot_reason(second), "自己的第1件宝贝"), -1) << slot_reason(second);
    EXPECT_EQ(second.stronger, 1);
    // The ranking is that of the strongest item, which sees no own item.
    EXPECT_EQ(result.ranking[0], slot_index(kFriday, 21));
    EXPECT_EQ(result.ranking[1], slot_index(kFriday, 22));
}

TEST(Recommend, TheOwnItemsRowsAreNoCompetitors) {
    const ItemRows rows = {competitor("2026-12-18 21:10:00", 5000, "me", "42")};
    const Recommendation looked_up = recommend(rows, {{10, "42", "me"}}, RecommendOptions{}, kNow);
    EXPECT_EQ(looked_up.ranking[0], slot_index(kFriday, 21));
    EXPECT_TRUE(looked_up.plan.empty());
    // Sales typed in name no item: the row competes.
    const Recommendation typed = recommend(rows, {{10}}, RecommendOptions{}, kNow);
    EXPECT_NE(typed.ranking[0], slot_index(kFriday, 21));
}

// Where the own item delists now, scored in its own ranking.
TEST(Recommend, TheOwnItemsCurrentSlot) {
    const ItemRows rows = {competitor("2026-12-16 21:10:00", 900, "rival")};
    const Recommendation r =
        recommend(rows, {{100, "42", "me", "2026-12-09 21:30:00"}}, RecommendOptions{}, kNow);
    ASSERT_TRUE(r.current);
    // A Wednesday: day 4.
    EXPECT_EQ(r.current->slot, slot_index(4, 21));
    EXPECT_EQ(r.current->score.score, r.table[slot_index(4, 21)].score);
    EXPECT_EQ(r.ranking[static_cast<std::size_t>(r.current->rank - 1)], r.current->slot);
    EXPECT_GT(r.current->rank, 1);

    RecommendOptions night;
    night.excluded_hours = *parse_hour_list("21");
    const Recommendation excluded =
        recommend(rows, {{100, "42", "me", "2026-12-09 21:30:00"}, {5, "43", "me"}}, night, kNow);
    ASSERT_TRUE(excluded.plan[0].current);
    EXPECT_EQ(excluded.plan[0].current->rank, 0);
    EXPECT_FALSE(excluded.plan[1].current);
    EXPECT_FALSE(recommend(rows, {{100}}, RecommendOptions{}, kNow).current);
}

TEST(OwnItemVerdict, SalesOrTheReasonNot) {
    OwnItem read;
    read.nick = "me";
    read.sales = "5000000000";
    read.delist_time = "2026-12-16 21:10:00";
    Failure page_missing;
    page_missing.kind = FailureKind::sales;
    page_missing.what = "42";
    page_missing.source = FailureSource::item_page;
    page_missing.cause = FailureCause::http_status;
    page_missing.http_status = 404;
    Failure refused;
    refused.kind = FailureKind::item;
    refused.what = "42";
    refused.source = FailureSource::gateway;
    refused.cause = FailureCause::gateway_error;
    OwnItem unread = read;
    unread.sales.clear();
    unread.failures = {page_missing};
    // A failed look-up says nothing about sales that were read.
    OwnItem unlisted = read;
    unlisted.failures = {refused};
    OwnItem words = read;
    words.sales = "abc";
    OwnItem both = words;
    both.failures = {refused};
    const struct {
        Text id;
        OwnItem item;
        std::optional<std::int64_t> sales;
        std::vector<std::string> codes;  // of the failures when there are no sales
    } cases[] = {
        {"42", read, 5000000000LL, {}},
        {"42", unlisted, 5000000000LL, {}},
        {"42", unread, std::nullopt, {"http_status"}},
        {"42", words, std::nullopt, {"sales_not_a_number"}},
        {"42", both, std::nullopt, {"gateway_error", "sales_not_a_number"}},
        {"x1", read, std::nullopt, {"no_item_id"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item.sales);
        const OwnItemVerdict verdict = own_item_verdict(c.id, c.item, 3);
        ASSERT_EQ(verdict.item.has_value(), c.sales.has_value());
        std::vector<std::string> codes;
        for (const Failure& failure : verdict.failures) {
            codes.push_back(failure_code(failure));
            EXPECT_EQ(failure.what, c.id);
        }
        EXPECT_EQ(codes, c.codes);
        if (verdict.item) {
            EXPECT_EQ(verdict.item->sales, *c.sales);
            EXPECT_EQ(verdict.item->number, 3);
            EXPECT_EQ(verdict.item->delist_time, c.item.delist_time);
        }
    }
}

TEST(Recommend, AKeywordReadTwiceRecommendsWhatOneReadDoes) {
    const ItemRows read = {competitor("2026-12-18 21:10:00", 500, "a", "7001"),
                           competitor("2026-12-18 20:30:00", 40, "b", "7002"),
                           competitor("2026-12-15 10:00:00", 80, "c", "7003"),
                           competitor("2026-12-16 22:00:00", 7, "own", "7100")};
    ItemRows twice = read;
    twice.insert(twice.end(), read.begin(), read.end());
    // A third read in which item 7001 moved: its latest row counts, the earlier ones not at all.
    ItemRows moved = twice;
    moved.push_back(competitor("2026-12-14 03:00:00", 500, "a", "7001"));
    ItemRows read_moved = {read[1], read[2], read[3], moved.back()};

    const std::vector<OwnItemSales> one{OwnItemSales(120, "7100")};
    const std::vector<OwnItemSales> three{OwnItemSales(120), OwnItemSales(60), OwnItemSales(9)};
    RecommendOptions options;
    options.min_gap_hours = 3;
    for (const auto* own : {&one, &three}) {
        const Recommendation single = recommend(read, *own, options, kNow);
        const Recommendation doubled = recommend(twice, *own, options, kNow);
        EXPECT_EQ(doubled.ranking, single.ranking);
        EXPECT_EQ(doubled.placement.placed, single.placement.placed);
        EXPECT_EQ(doubled.placement.own, single.placement.own);
        ASSERT_EQ(doubled.plan.size(), single.plan.size());
        for (std::size_t i = 0; i < single.plan.size(); ++i)
            EXPECT_EQ(doubled.plan[i].slot->relist_at, single.plan[i].slot->relist_at);
        const SlotScore& friday_21 = slot_at(doubled.table, kFriday, 21);
        EXPECT_EQ(friday_21.competitors.size(),
                  slot_at(single.table, kFriday, 21).competitors.size());

        const Recommendation latest = recommend(moved, *own, options, kNow);
        EXPECT_EQ(latest.ranking, recommend(read_moved, *own, options, kNow).ranking);
    }
    EXPECT_EQ(recommend(twice, one, options, kNow).placement.placed, 3);
}

TEST(Recommend, EqualInputsGiveEqualOutput) {
    const ItemRows rows = {competitor("2026-12-13 20:10:00", 70),
                           competitor("2026-12-16 21:00:00", 7),
                           competitor("2026-12-18 22:30:00", 700)};
    const std::vector<OwnItemSales> own = {{70}, {7}, {700}};
    const Recommendation a = recommend(rows, own, RecommendOptions{}, kNow);
    const Recommendation b = recommend(rows, own, RecommendOptions{}, kNow);
    EXPECT_EQ(a.ranking, b.ranking);
    ASSERT_EQ(a.plan.size(), b.plan.size());
    for (std::size_t i = 0; i < a.plan.size(); ++i) {
        EXPECT_EQ(a.plan[i].item, b.plan[i].item);
        EXPECT_EQ(a.plan[i].slot->start, b.plan[i].slot->start);
        EXPECT_EQ(a.plan[i].slot->score, b.plan[i].slot->score);
    }
}

TEST(ParseHourList, HoursAndRanges) {
    const struct {
        const char* text;
        std::vector<int> hours;  // empty with valid false: rejected
        bool valid;
    } cases[] = {
        {"", {}, true},
        {"0-7,13", {0, 1, 2, 3, 4, 5, 6, 7, 13}, true},
        {" 23 , 5-5 ", {5, 23}, true},
        {"22-23,0-1", {0, 1, 22, 23}, true},
        {"24", {}, false},
        {"7-0", {}, false},
        {"1,,2", {}, false},
        {"1,", {}, false},
        {"-3", {}, false},
        {"a", {}, false},
        {"1-2-3", {}, false},
    };
    for (const auto& c : cases) {
        const auto hours = parse_hour_list(c.text);
        ASSERT_EQ(hours.has_value(), c.valid) << c.text;
        if (!hours) continue;
        std::vector<int> set;
        for (int hour = 0; hour < 24; ++hour)
            if ((*hours)[hour]) set.push_back(hour);
        EXPECT_EQ(set, c.hours) << c.text;
    }
}

}  // namespace
}  // namespace delist
