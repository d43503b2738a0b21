/*
 * A single global gtest environment, registered during static initialization, builds the MarketSim
 * in SetUp and exports its settings. It destroys the sim in TearDown, so test_sim() is valid only
 * between the two. salesless_item_id scans a keyword's ids for the salesless hook.
 */
#include "sim_environment.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace delist {

namespace {

class SimEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        sim_ = std::make_unique<sim::MarketSim>();
        sim_->export_environment();
    }
    void TearDown() override { sim_.reset(); }
    sim::MarketSim& sim() { return *sim_; }

  private:
    std::unique_ptr<sim::MarketSim> sim_;
};

SimEnvironment* const environment =
    static_cast<SimEnvironment*>(::testing::AddGlobalTestEnvironment(new SimEnvironment));

}  // namespace

sim::MarketSim& test_sim() {
    return environment->sim();
}

std::string salesless_item_id(const sim::SimCatalog& catalog) {
    // "无销量" in GBK, whatever this file's literals are compiled to.
    for (const std::string& id : catalog.keyword_ids("\xce\xde\xcf\xfa\xc1\xbf")) {
        if (catalog.item(id)->hook == sim::ItemHook::salesless) return id;
    }
    // No item with that hook under the keyword gives an empty id.
    return {};
}

}  // namespace delist
