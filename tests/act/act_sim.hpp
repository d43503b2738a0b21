#pragma once
// The market-sim of one act test process, started on first use with DELIST_* pointed at it
// (before the settings are first read), and a fresh seller session from it. Each test finds the
// shop as it opened, whatever the tests before it in the process did to it.

#include <gtest/gtest.h>

#include "act/oauth.hpp"
#include "act/relist_jobs.hpp"
#include "act/shop_client.hpp"
#include "market_sim.hpp"
#include "sim_shop.hpp"
#include "web/http_request.hpp"

namespace delist::test {

inline sim::MarketSim& act_sim() {
    static sim::MarketSim* sim = [] {
        auto* started = new sim::MarketSim();  // lives as long as the process
        started->export_environment();
        return started;
    }();
    static const ::testing::TestInfo* shop_test = nullptr;
    const ::testing::TestInfo* current = ::testing::UnitTest::GetInstance()->current_test_info();
    if (current != shop_test) {
        shop_test = current;
        sim->shop().reset();
        sim->reset_requests();
    }
    return *sim;
}

// A session through the code flow, as a seller who pastes the code shown would get it; of the
// sim's second shop with shop 1.
inline SellerSession sim_session(int shop = 0) {
    act_sim().shop().login_as(shop);
    const Text shown = http_request_text(
        authorize_address(own_application(), kPastedCodeRedirect, random_state()));
    const std::string code = text_between(shown + "\n", "code=", "\n");
    const TokenAnswer answer = exchange_code(own_application(), code, kPastedCodeRedirect);
    act_sim().shop().login_as(0);
    EXPECT_TRUE(answer.session) << answer.error;
    return answer.session.value_or(SellerSession{});
}

// A job due a minute ago for an item of the shop on sale whose slot is far from now, so that the
// job acts (an item relisted earlier in the test delists about now).
inline JobId add_acting_job(JobStore& store) {
    const DateTime at = add_to_time(marketplace_now(), 7, -1);
    for (const sim::ShopItem& item : act_sim().shop().items()) {
        const DateTime slot = parse_time(sim::beijing_text(item.delist_time));
        if (!item.on_sale || slot_distance(slot, at) <= 60) continue;
        // An item has one active job: the next one of the shop then.
        if (const std::optional<JobId> id = store.add(item.id, "t", at)) return *id;
    }
    ADD_FAILURE() << "no item of the shop is far from its slot";
    return 0;
}

}  // namespace delist::test
