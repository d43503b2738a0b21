#pragma once
// The ranking model: where a keyword's items stand on its result pages. Each item has a standing
// of its own; near its delisting an item rises, by `strength` (0: not at all), as marketplaces
// were long said to favour items about to end their listing period. The seller's own shop's
// items are listed among the keyword's.

#include <ctime>
#include <vector>

#include "sim_catalog.hpp"

namespace delist::sim {

class SimShop;

// The boost an item gets: strength * exp(-hours before delisting / kRankBoostHours).
constexpr double kRankBoostHours = 6.0;

// The keyword's items and the shop's, best place first, at `now`.
std::vector<SimItem> ranked_items(const SimCatalog& catalog, const SimShop& shop,
                                  const std::string& keyword, std::time_t now, double strength);

}  // namespace delist::sim
