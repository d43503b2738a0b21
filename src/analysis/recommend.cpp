/*
 * Recommends delisting hours over a cycle of slots, each indexed day * 24 + hour, where the day
 * counts from today's weekday. Competitors from the data list are filed into slot buckets by their
 * delisting time, leaving the shop's own items out. A slot scores its hour's traffic share times
 * its weekday factor, divided by 1 plus the competition from its own and neighbouring buckets.
 * recommend scores the table once per own item, strongest sales first. For each it takes the
 * best-ranked slot that PlanRoom says still leaves room for the items still to place. It then puts
 * that item into the buckets, so later items see it as a competitor. The file also turns a
 * looked-up own item into sales or failures and parses excluded-hour lists.
 */
#include "analysis/recommend.hpp"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "analysis/analysis_words.hpp"
#include "analysis/distinct_items.hpp"
#include "analysis/distribution.hpp"

namespace delist {

namespace {

using Buckets = std::array<std::vector<SlotCompetitor>, kSlotCount>;

// Today's date at midnight on the marketplace's clock.
DateTime day_start(const DateTime& now) {
    // Keeps the date, and drops the time of day, so slot_start can count hours from midnight.
    DateTime day = now;
    day.hour = 0;
    day.minute = 0;
    day.second = 0;
    return day;
}

// The data list's items at their weekday and hour, each once. Rows of the own items are left out:
// an item does not compete with itself.
Buckets place_competitors(const ItemRows& rows, const std::vector<OwnItemSales>& own,
                          const DateTime& now, Placement& placement) {
    Buckets buckets;
    for (const ItemRow& row : distinct_items(rows)) {
        // Matched on item id only. An empty id never matches, so rows without an id are always
        // kept as competitors.
        const bool is_own = std::any_of(own.begin(), own.end(), [&](const OwnItemSales& item) {
            return !item.item_id.empty() && item.item_id == row.item_id;
        });
        if (is_own) {
            ++placement.own;
            continue;
        }
        // A row whose delisting time cannot be read is counted as unplaced and skipped.
        const auto slot = slot_of_time(row.delist_time, now);
        if (!slot) {
            ++placement.unplaced;
            continue;
        }
        ++placement.placed;
        // read_count may give no number, and score_slot counts such competitors as unknown.
        buckets[static_cast<std::size_t>(*slot)].push_back(
            SlotCompetitor{row.nick, row.level, row.price, read_count(row.sales)});
    }
    return buckets;
}

SlotScore score_slot(const Buckets& buckets, int slot, std::int64_t own_sales,
                     const RecommendOptions& options, const DateTime& now) {
    SlotScore score;
    score.day = slot / 24;
    score.hour = slot % 24;
    score.start = slot_start(slot, now);
    score.weekday = weekday_of(score.start);
    // Traffic and exclusion go by the hour of the slot, while the weekday factor goes by the
    // weekday of the slot's start this cycle.
    score.traffic_share = options.traffic[score.hour];
    score.weekday_factor = options.weekday_factors[score.weekday];
    score.excluded = options.excluded_hours[score.hour];
    score.relist_at = slot_relist_at(slot, now);

    // Less than half the circle, so that no competitor is counted twice.
    const int window = std::clamp(options.window_hours, 0, kSlotCount / 2 - 1);
    // Negative own sales count as 0, so the ratio below never divides by a value of 0 or less.
    const double own = static_cast<double>(std::max<std::int64_t>(own_sales, 0));
    for (int distance = 0; distance <= window; ++distance) {
        // The slot's own bucket weighs 1, and every neighbour within the window weighs
        // kNeighbourWeight, whatever its distance.
        const double nearness = distance == 0 ? 1.0 : kNeighbourWeight;
        for (const int offset : {-distance, distance}) {
            // Wraps around the circle: slot 0 with offset -1 reaches kSlotCount - 1.
            const int other = ((slot + offset) % kSlotCount + kSlotCount) % kSlotCount;
            // Taken by value, so the distance is set on the copy stored in the score, not in the
            // bucket.
            for (SlotCompetitor competitor : buckets[static_cast<std::size_t>(other)]) {
                competitor.distance = distance;
                // Unknown sales add the full nearness, the same as a competitor whose sales equal
                // the own sales.
                if (!competitor.sales) {
                    score.competition += nearness;
                    ++score.unknown;
                } else {
                    const auto sales = static_cast<double>(*competitor.sales);
                    // Example: own sales 9 and a competitor with 19 in the same slot add 20 / 10 =
                    // 2.
                    score.competition += nearness * (sales + 1.0) / (own + 1.0);
                    // Equal sales count as stronger.
                    if (sales >= own) {
                        ++score.stronger;
                    } else {
                        ++score.weaker;
                    }
                    // Only known sales can be strongest; on a tie the competitor met first stays.
                    if (!score.strongest || *competitor.sales > *score.strongest->sales)
                        score.strongest = competitor;
                }
                score.competitors.push_back(std::move(competitor));
            }
            if (distance == 0) break;
        }
    }
    // Example: traffic 0.05, weekday factor 1.2 and competition 2 give 0.06 / 3 = 0.02.
    score.score = score.traffic_share * score.weekday_factor / (1.0 + score.competition);
    return score;
}

// The table's index equals the slot, which rank_slots and current_slot rely on.
SlotTable score_buckets(const Buckets& buckets, std::int64_t own_sales,
                        const RecommendOptions& options, const DateTime& now) {
    SlotTable table;
    table.reserve(kSlotCount);
    for (int slot = 0; slot < kSlotCount; ++slot)
        table.push_back(score_slot(buckets, slot, own_sales, options, now));
    return table;
}

// The plan's free room: how many more slots fit at least gap apart from each other and from the
// taken ones, outside the excluded hours.
class PlanRoom {
  public:
    // Keeps a reference to the excluded hours, so the HourSet must outlive the PlanRoom.
    PlanRoom(const HourSet& excluded, int gap) : excluded_(excluded), gap_(gap) {}

    // A slot is usable when its hour is not excluded and it lies at least gap from every taken
    // slot, measured round the circle.
    bool usable(int slot, const std::vector<int>& taken) const {
        if (excluded_[static_cast<std::size_t>(slot % 24)]) return false;
        return std::all_of(taken.begin(), taken.end(),
                           [&](int other) { return slot_distance(slot, other) >= gap_; });
    }

    // Between taken slots the circle falls into arcs in which the earliest usable slot first is
    // the most that fit; with nothing taken, each usable slot is tried as the first.
    int capacity(const std::vector<int>& taken) const {
        // With nothing taken, each usable first slot is tried in turn, and the best total is kept.
        if (taken.empty()) {
            int best = 0;
            for (int first = 0; first < kSlotCount; ++first) {
                if (usable(first, {})) best = std::max(best, 1 + capacity({first}));
            }
            return best;
        }
        std::vector<int> sorted = taken;
        std::sort(sorted.begin(), sorted.end());
        int count = 0;
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            const int from = sorted[i];
            // The last arc runs from the largest taken slot round to the smallest, plus one full
            // circle.
            const int to = i + 1 < sorted.size() ? sorted[i + 1] : sorted.front() + kSlotCount;
            int last = from;
            // Greedy fill: with gap 3 between taken slots 0 and 10, slot 3 counts, then 6, while 7
            // is too close to 6. That gives 2 slots, and 6 is still 4 from 10.
            for (int at = from + gap_; at <= to - gap_; ++at) {
                if (at - last < gap_ || excluded_[static_cast<std::size_t>(at % 24)]) continue;
                ++count;
                last = at;
            }
        }
        return count;
    }

  private:
    const HourSet& excluded_;
    int gap_;
};

int own_number(const std::vector<OwnItemSales>& own, int item) {
    const int number = own[static_cast<std::size_t>(item)].number;
    // A number of 0 or less falls back to the item's 1-based position in own.
    return number > 0 ? number : item + 1;
}

std::optional<CurrentSlot> current_slot(const OwnItemSales& item, const SlotTable& table,
                                        const std::vector<int>& ranking, const DateTime& now) {
    const auto slot = slot_of_time(item.delist_time, now);
    if (!slot) return std::nullopt;
    const auto place = std::find(ranking.begin(), ranking.end(), *slot);
    // The rank is 1-based, or 0 when the slot is not in the ranking because its hour is excluded.
    return CurrentSlot{*slot, table[static_cast<std::size_t>(*slot)],
                       place == ranking.end() ? 0 : static_cast<int>(place - ranking.begin()) + 1};
}

std::optional<int> read_hour(const Text& text) {
    const Text digits = trim_spaces(text);
    // At most two digits after trimming keeps stoi within int, and the range check then allows
    // 0..23 only.
    if (digits.size() > 2 || !is_all_digits(digits)) return std::nullopt;
    const int hour = std::stoi(digits);
    if (hour > 23) return std::nullopt;
    return hour;
}

}  // namespace

int slot_index(int day, int hour) {
    return day * 24 + hour;
}

std::optional<int> slot_of_time(const Text& delist_time, const DateTime& now) {
    const DateTime delist = parse_time(delist_time);
    // An unreadable time would otherwise land on 1 January at midnight.
    if (delist == DateTime{}) return std::nullopt;
    // The number of days from today's weekday forward to the delisting weekday, wrapped into
    // 0..kSlotDays-1. A delisting on today's weekday gives day 0 whatever its date.
    const int day = ((weekday_of(delist) - weekday_of(now)) % kSlotDays + kSlotDays) % kSlotDays;
    return slot_index(day, delist.hour);
}

DateTime slot_start(int slot, const DateTime& now) {
    // Slot number of hours after today's midnight.
    return add_to_time(day_start(now), kHourUnit, slot);
}

DateTime slot_relist_at(int slot, const DateTime& now) {
    const DateTime start = slot_start(slot, now);
    // An hour under way counts as now; one that has passed comes round next week.
    return add_to_time(start, kHourUnit, 1) <= now ? add_to_time(start, kDayUnit, kSlotDays)
                                                   : start;
}

int slot_distance(int a, int b) {
    // The shorter way round the circle, so the result is 0..kSlotCount/2.
    const int apart = ((a - b) % kSlotCount + kSlotCount) % kSlotCount;
    return std::min(apart, kSlotCount - apart);
}

SlotTable score_slots(const ItemRows& rows, std::int64_t own_sales, const RecommendOptions& options,
                      const DateTime& now) {
    Placement placement;
    // With no own items nothing is left out, and the placement counts are thrown away.
    return score_buckets(place_competitors(rows, {}, now, placement), own_sales, options, now);
}

std::vector<int> rank_slots(const SlotTable& table) {
    std::vector<int> ranking;
    // Slots in excluded hours never enter the ranking.
    for (int slot = 0; slot < static_cast<int>(table.size()); ++slot) {
        if (!table[static_cast<std::size_t>(slot)].excluded) ranking.push_back(slot);
    }
    std::stable_sort(ranking.begin(), ranking.end(), [&](int a, int b) {
        const SlotScore& x = table[static_cast<std::size_t>(a)];
        const SlotScore& y = table[static_cast<std::size_t>(b)];
        // A higher score comes first. Equal scores go to the earlier relisting, and the stable
        // sort keeps slot order after that.
        if (x.score != y.score) return x.score > y.score;
        return x.relist_at < y.relist_at;
    });
    return ranking;
}

Recommendation recommend(const ItemRows& rows, const std::vector<OwnItemSales>& own,
                         const RecommendOptions& options) {
    return recommend(rows, own, options, marketplace_now());
}

Recommendation recommend(const ItemRows& rows, const std::vector<OwnItemSales>& own,
                         const RecommendOptions& options, const DateTime& now) {
    Recommendation result;
    // With no own items the result stays empty, including its table.
    if (own.empty()) return result;
    std::vector<int> order(own.size());
    std::iota(order.begin(), order.end(), 0);
    // Stable, so items with equal sales keep their input order.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return own[a].sales > own[b].sales; });

    Buckets buckets = place_competitors(rows, own, now, result.placement);
    // At least 1 hour apart; kSlotCount/2 is the largest distance slot_distance can give.
    const int gap = std::clamp(options.min_gap_hours, 1, kSlotCount / 2);
    const PlanRoom room(options.excluded_hours, gap);
    std::vector<int> taken;
    // The strongest items first; when the week cannot hold all of them, the weakest go without.
    int still_to_place = std::min(static_cast<int>(own.size()), room.capacity({}));
    for (const int item : order) {
        const OwnItemSales& own_item = own[static_cast<std::size_t>(item)];
        // Each item is scored against the buckets as they stand, which already hold the own items
        // placed before it.
        SlotTable table = score_buckets(buckets, own_item.sales, options, now);
        std::vector<int> ranking = rank_slots(table);
        // The shown table, ranking and current slot are those of the strongest item, before any
        // own item was put into the buckets.
        if (result.table.empty()) {
            result.table = table;
            result.ranking = ranking;
            result.current = current_slot(own_item, table, ranking, now);
        }
        // A single own item gets the table but no plan.
        if (own.size() == 1) break;

        PlanEntry entry{
            item + 1, own_item.sales, std::nullopt, 0, current_slot(own_item, table, ranking, now),
            {}};
        // The best slot that still leaves room for the items after this one.
        std::optional<int> chosen;
        // Once still_to_place reaches 0, every remaining item gets the no-room reason.
        if (still_to_place > 0) {
            for (std::size_t place = 0; place < ranking.size() && !chosen; ++place) {
                const int slot = ranking[place];
                if (!room.usable(slot, taken)) continue;
                std::vector<int> with = taken;
                with.push_back(slot);
                // Takes the first usable slot in ranking order after which the remaining items
                // still fit. The entry's rank is that slot's 1-based place in the ranking.
                if (room.capacity(with) >= still_to_place - 1) {
                    chosen = slot;
                    entry.rank = static_cast<int>(place) + 1;
                }
            }
        }
        if (chosen) {
            entry.slot = table[static_cast<std::size_t>(*chosen)];
            taken.push_back(*chosen);
            --still_to_place;
            // The shop's own items compete with each other as much as with anyone.
            buckets[static_cast<std::size_t>(*chosen)].push_back(
                SlotCompetitor{own_item.nick,
                               {},
                               {},
                               std::max<std::int64_t>(own_item.sales, 0),
                               0,
                               own_number(own, item)});
        } else {
            entry.unplaced_reason = no_room_reason(gap);
        }
        result.plan.push_back(std::move(entry));
    }
    return result;
}

OwnItemVerdict own_item_verdict(const Text& item_id, const OwnItem& item, int number) {
    Failure failure;
    failure.what = item_id;
    failure.source = FailureSource::link;
    // A missing id gives a single link failure and no sales.
    if (!is_item_id(item_id)) {
        failure.kind = FailureKind::item;
        failure.cause = FailureCause::no_item_id;
        return {std::nullopt, {failure}};
    }
    const auto sales = read_count(item.sales);
    if (!sales) {
        // Keeps the item's own failures, and adds a sales failure only when none of them already
        // is one.
        std::vector<Failure> failures = item.failures;
        const bool told = std::any_of(failures.begin(), failures.end(), [](const Failure& f) {
            return f.kind == FailureKind::sales;
        });
        if (!told) {
            failure.kind = FailureKind::sales;
            failure.cause = FailureCause::sales_not_a_number;
            failures.push_back(failure);
        }
        return {std::nullopt, failures};
    }
    return {OwnItemSales{*sales, item_id, item.nick, item.delist_time, number}, {}};
}

std::optional<DateTime> latest_listing(const ItemRows& rows) {
    std::optional<DateTime> latest;
    for (const ItemRow& row : rows) {
        const DateTime listed = parse_time(row.list_time);
        // Unreadable listing times are skipped; with none readable the result is empty.
        if (listed != DateTime{} && (!latest || listed > *latest)) latest = listed;
    }
    return latest;
}

int read_age_days(const DateTime& read_at, const DateTime& now) {
    // Never negative: a read time later than now counts as 0 days old.
    return std::max(0, static_cast<int>(time_difference(now, read_at, kDayUnit)));
}

std::optional<HourSet> parse_hour_list(const Text& text) {
    HourSet hours{};
    // A blank text means no excluded hours.
    if (trim_spaces(text).empty()) return hours;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t comma = text.find(',', begin);
        // Parts are comma-separated, and each is one hour or a range "a-b". "1,3-5" marks 1, 3, 4
        // and 5.
        const Text part = text.substr(begin, comma == Text::npos ? Text::npos : comma - begin);
        const std::size_t dash = part.find('-');
        const auto first = read_hour(part.substr(0, dash));
        const auto last = dash == Text::npos ? first : read_hour(part.substr(dash + 1));
        // A bad hour or a reversed range such as "5-3" rejects the whole list.
        if (!first || !last || *first > *last) return std::nullopt;
        for (int hour = *first; hour <= *last; ++hour) hours[hour] = true;
        if (comma == Text::npos) return hours;
        begin = comma + 1;
    }
}

}  // namespace delist
