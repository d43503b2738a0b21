/*
 * Scores every item of the keyword and every item of the shop as its own standing plus a boost
 * that grows near its delisting, then sorts best first. stable_sort keeps equal scores in the
 * order added: catalog items first, then the shop's.
 */
#include "sim_ranking.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "sim_shop.hpp"

namespace delist::sim {

namespace {

constexpr std::time_t kWeek = 7 * 24 * 3600;

// An item's own standing, 0 to 1, from its id alone.
double standing(const std::string& id) {
    // Hashes the id bytes, then mixes the hash further; h % 10000 / 10000 keeps the standing in
    // [0, 0.9999], the same for the same id on every run.
    std::uint64_t h = 1469598103934665603ULL;
    for (const unsigned char c : id) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 32;
    return static_cast<double>(h % 10000) / 10000.0;
}

// Hours until the next delisting in the weekly cycle; past times wrap, so a delisting 2 hours ago
// gives 166. The boost is `strength` at 0 hours and strength/e at 6.
double hours_before_delisting(std::time_t delist_at, std::time_t now) {
    std::time_t ahead = (delist_at - now) % kWeek;
    if (ahead < 0) ahead += kWeek;
    return static_cast<double>(ahead) / 3600.0;
}

}  // namespace

std::vector<SimItem> ranked_items(const SimCatalog& catalog, const SimShop& shop,
                                  const std::string& keyword, std::time_t now, double strength) {
    std::vector<std::pair<double, SimItem>> scored;
    auto add = [&](SimItem item, double own_standing) {
        const double boost =
            strength * std::exp(-hours_before_delisting(item.delist_at, now) / kRankBoostHours);
        scored.emplace_back(own_standing + boost, std::move(item));
    };
    for (const std::string& id : catalog.keyword_ids(keyword))
        if (auto item = catalog.item(id)) add(std::move(*item), standing(id));
    // The seller's items sell well: they stand in the upper third, on the first two pages.
    for (const ShopItem& own : shop.items())
        if (auto item = shop.page_item(own.id))
            add(std::move(*item), 0.7 + 0.25 * standing(own.id));
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<SimItem> items;
    items.reserve(scored.size());
    for (auto& [score, item] : scored) items.push_back(std::move(item));
    return items;
}

}  // namespace delist::sim
