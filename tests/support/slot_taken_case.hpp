#pragma once
// The watches' alert as the sim's data hold it: an own item among a keyword's items that, once
// the move switch is on, exactly one moved item at least as strong lands within an hour of, while
// the own item's recommended slot stays where it was.

#include <optional>
#include <string>

#include "market_sim.hpp"

namespace delist {

struct SlotTakenCase {
    std::string keyword;
    std::string own_id;
    std::string rival_id;
    std::string rival_delist_time;  // after the move
    int rival_sales = 0;
};

// Looked for among the items of the keywords prefix + "0", prefix + "1", ... (the sim's hours
// fall where its start time puts them, so one keyword may hold no such item); the switch is off
// again afterwards. Nothing when no keyword holds one.
std::optional<SlotTakenCase> slot_taken_case(sim::MarketSim& sim, const std::string& prefix);

}  // namespace delist
