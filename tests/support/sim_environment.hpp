#pragma once
// The one market-sim of the market tests: started before the first test, with DELIST_* pointed
// at it, so the settings (read once) name it.

#include <string>

#include "market_sim.hpp"
#include "sim_catalog.hpp"

namespace delist {

sim::MarketSim& test_sim();

// The first item of the test keyword "无销量" whose information address answers 404.
std::string salesless_item_id(const sim::SimCatalog& catalog);

}  // namespace delist
