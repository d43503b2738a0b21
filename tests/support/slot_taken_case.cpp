/*
 * Tries keywords prefix + "0" to prefix + "19" in order and returns the first case found. For each
 * keyword it reads the items with the move switch off and on, then looks for an own item whose
 * delist time did not move, where exactly one other item newly lands within an hour of it with at
 * least its sales, and where recommend() puts its best slot in the same place both times.
 */
#include "slot_taken_case.hpp"

#include <cstdlib>
#include <vector>

#include "analysis/recommend.hpp"
#include "sim_catalog.hpp"
#include "text/time.hpp"

namespace delist {

namespace {

std::vector<sim::SimItem> keyword_items(sim::MarketSim& sim, const std::string& keyword,
                                        bool moved) {
    sim.set_moved(moved);
    std::vector<sim::SimItem> items;
    for (const std::string& id : sim.catalog().keyword_ids(keyword))
        items.push_back(*sim.catalog().item(id));
    // The switch is turned off again, so callers and later reads see unmoved data.
    sim.set_moved(false);
    return items;
}

int week_hour(const std::string& time) {
    const DateTime t = parse_time(time);
    return weekday_of(t) * 24 + t.hour;
}

bool within_an_hour(const std::string& a, const std::string& b) {
    const int d = std::abs(week_hour(a) - week_hour(b));
    // The distance is taken both ways around the week of kSlotCount slots, so a difference of
    // kSlotCount - 1 counts as 1 and the last and first hours are neighbours.
    return std::min(d, kSlotCount - d) <= 1;
}

ItemRows rows_of(const std::vector<sim::SimItem>& items) {
    ItemRows rows;
    for (const sim::SimItem& item : items)
        rows.push_back({"1", item.title, std::to_string(item.seller), "", item.list_time,
                        item.delist_time, "", item.price, std::to_string(item.sales), item.id});
    return rows;
}

std::pair<int, int> best_slot(const ItemRows& rows, const sim::SimItem& own) {
    // Only the own item's sales and id are given as own sales. ranking[0] is an index into table,
    // the top slot.
    const Recommendation r = recommend(rows, {OwnItemSales(own.sales, own.id)}, {});
    const SlotScore& best = r.table.at(static_cast<std::size_t>(r.ranking.at(0)));
    return {best.weekday, best.hour};
}

// Keywords tried before giving up.
constexpr int kKeywords = 20;

std::optional<SlotTakenCase> keyword_case(sim::MarketSim& sim, const std::string& keyword) {
    const auto before = keyword_items(sim, keyword, false);
    const auto after = keyword_items(sim, keyword, true);
    const ItemRows rows_before = rows_of(before);
    const ItemRows rows_after = rows_of(after);
    for (std::size_t o = 0; o < before.size(); ++o) {
        // Items are matched by index, so this relies on both reads listing the same items in the
        // same order.
        if (before[o].delist_time != after[o].delist_time) continue;
        std::vector<std::size_t> arriving;
        for (std::size_t c = 0; c < before.size(); ++c) {
            if (c != o && after[c].sales >= before[o].sales &&
                within_an_hour(after[c].delist_time, before[o].delist_time) &&
                !within_an_hour(before[c].delist_time, before[o].delist_time))
                arriving.push_back(c);
        }
        // A second arriving rival, or a best slot that moved, disqualifies the own item.
        if (arriving.size() != 1 ||
            best_slot(rows_before, before[o]) != best_slot(rows_after, before[o]))
            continue;
        const sim::SimItem& rival = after[arriving.front()];
        return SlotTakenCase{keyword, before[o].id, rival.id, rival.delist_time, rival.sales};
    }
    return std::nullopt;
}

}  // namespace

std::optional<SlotTakenCase> slot_taken_case(sim::MarketSim& sim, const std::string& prefix) {
    for (int i = 0; i < kKeywords; ++i)
        if (auto found = keyword_case(sim, prefix + std::to_string(i))) return found;
    return std::nullopt;
}

}  // namespace delist
