// A read against a marketplace that throttles, refuses now and then and turns robots away: the
// reader's limits as the marketplace's journal saw them, its retries, and its giving up on a host
// that has blocked it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "failure_brief.hpp"
#include "market/search_reader.hpp"
#include "market_sim.hpp"
#include "web/courtesy.hpp"

namespace delist {
namespace {

using namespace std::chrono_literals;

// A marketplace with a little latency, so that requests overlap as they do on the web.
class SlowSimEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        sim::MarketSimOptions options;
        options.latency_ms = 20;
        sim_ = std::make_unique<sim::MarketSim>(options);
        sim_->export_environment();
    }
    void TearDown() override { sim_.reset(); }
    sim::MarketSim& sim() { return *sim_; }

  private:
    std::unique_ptr<sim::MarketSim> sim_;
};

SlowSimEnvironment* const environment =
    static_cast<SlowSimEnvironment*>(::testing::AddGlobalTestEnvironment(new SlowSimEnvironment));

const Text kKeyword = "连衣裙";

class PoliteRead : public ::testing::Test {
  protected:
    void SetUp() override { use({}); }
    void TearDown() override {
        sim().set_in_flight_limit(0);
        sim().set_unavailable_share(0);
        sim().set_block(sim::SimBlock::kNone);
        sim().set_gateway_error({}, 0, {});
        set_courtesy_settings({});
    }

    static sim::MarketSim& sim() { return environment->sim(); }

    static void use(const CourtesySettings& base) {
        CourtesySettings settings = base;
        settings.first_backoff = 50ms;
        set_courtesy_settings(settings);
    }

    struct Read {
        SearchOutcome outcome;
        // What the marketplace gave of each row (its time left moves with the clock).
        std::vector<std::array<Text, 5>> rows;
        std::vector<sim::SimArrival> arrivals;
        std::chrono::steady_clock::duration took{};
        bool waited = false;
    };

    static Read read(int pages, SellerLevelCache* cache = nullptr,
                     SalesAddressCache* addresses = nullptr) {
        const long long since = sim().arrivals().empty() ? -1 : sim().arrivals().back().at_ms;
        Read result;
        std::mutex mutex;
        SearchRequest request;
        request.entry = kKeyword;
        request.page_count = pages;
        request.level_cache = cache;
        request.address_cache = addresses;
        SearchCallbacks callbacks;
        callbacks.row = [&](const ItemRow& row) {
            std::lock_guard lock(mutex);
            result.rows.push_back({row.item_id, row.nick, row.level, row.sales, row.delist_time});
        };
        callbacks.retry_waiting = [&](bool waiting) {
            std::lock_guard lock(mutex);
            result.waited = result.waited || waiting;
        };
        const auto started = std::chrono::steady_clock::now();
        result.outcome = read_search(request, callbacks);
        result.took = std::chrono::steady_clock::now() - started;
        for (const sim::SimArrival& arrival : sim().arrivals())
            if (arrival.at_ms > since) result.arrivals.push_back(arrival);
        return result;
    }

    // Every failure of a read in a line, for the message of a check that there are none.
    static std::string briefs(const SearchOutcome& outcome) {
        std::string all;
        for (const Failure& failure : outcome.failures) all += failure_brief(failure) + "; ";
        return all;
    }

    static bool is_search(const sim::SimArrival& arrival) {
        return arrival.target.rfind("/search", 0) == 0;
    }
    static int count_of(const std::vector<sim::SimArrival>& arrivals, const std::string& part) {
        return static_cast<int>(std::count_if(
            arrivals.begin(), arrivals.end(),
            [&](const sim::SimArrival& a) { return a.target.find(part) != std::string::npos; }));
    }
};

TEST_F(PoliteRead, KeepsToTheLimitInFlightAndSpacesTheSearchPages) {
    CourtesySettings settings;
    settings.max_per_host = 3;
    settings.page_spacing = 200ms;
    use(settings);
    const Read done = read(6);
    EXPECT_TRUE(done.outcome.failures.empty());
    EXPECT_EQ(done.outcome.rows_added, done.outcome.ids_collected);
    EXPECT_GT(done.outcome.rows_added, 200);

    int most = 0;
    std::vector<long long> pages;
    for (const sim::SimArrival& arrival : done.arrivals) {
        most = std::max(most, arrival.in_flight);
        if (is_search(arrival)) pages.push_back(arrival.at_ms);
    }
    EXPECT_LE(most, 3);
    EXPECT_GE(most, 2);
    ASSERT_EQ(pages.size(), 6u);
    // Page k starts k spacings after the first; a busy machine may only delay the first's arrival.
    for (std::size_t k = 1; k < pages.size(); ++k)
        EXPECT_GE(pages[k] - pages[0], 200 * static_cast<long long>(k) - 100) << k;
    // Every request of the read is counted, on the one host the sim serves.
    ASSERT_EQ(done.outcome.requests.size(), 1u);
    EXPECT_EQ(done.outcome.requests.begin()->second, static_cast<int>(done.arrivals.size()));
    EXPECT_EQ(done.outcome.retries, 0);
}

TEST_F(PoliteRead, RefusalsAreAskedAgainUntilEveryRowIsRead) {
    const Read reference = read(2);
    ASSERT_TRUE(reference.outcome.failures.empty());

    // Every tenth answer a 503.
    sim().set_unavailable_share(0.1);
    const Read done = read(2);
    sim().set_unavailable_share(0);
    EXPECT_TRUE(done.outcome.failures.empty()) << briefs(done.outcome);
    EXPECT_EQ(done.rows, reference.rows);
    EXPECT_GT(done.outcome.retries, 0);
    EXPECT_TRUE(done.waited);
    EXPECT_EQ(done.outcome.requests.begin()->second, static_cast<int>(done.arrivals.size()));

    // 429 above two requests in flight, with a pause of 1 s asked, to a reader that keeps three
    // in flight (and is patient enough never to run out of retries).
    CourtesySettings three;
    three.max_per_host = 3;
    three.retries = 20;
    use(three);
    sim().set_in_flight_limit(2, 1);
    const Read throttled = read(0);
    sim().set_in_flight_limit(0);
    use({});
    EXPECT_TRUE(throttled.outcome.failures.empty()) << briefs(throttled.outcome);
    EXPECT_EQ(throttled.outcome.rows_added, throttled.outcome.ids_collected);
    // A request turned away for too many in flight came back no sooner than it was asked to.
    std::map<std::string, long long> refused_at;
    int refused = 0;
    for (const sim::SimArrival& arrival : throttled.arrivals) {
        const auto earlier = refused_at.find(arrival.target);
        if (earlier != refused_at.end()) {
            EXPECT_GE(arrival.at_ms - earlier->second, 990) << arrival.target;
            refused_at.erase(earlier);
        }
        if (arrival.in_flight > 2) {
            refused_at[arrival.target] = arrival.at_ms;
            ++refused;
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_EQ(throttled.outcome.retries, refused);

    // The platform's call limit is waited out too.
    sim().set_gateway_error("taobao.items.list.get", 7, "App Call Limited", 2);
    const Read limited = read(2);
    EXPECT_TRUE(limited.outcome.failures.empty()) << briefs(limited.outcome);
    EXPECT_EQ(limited.rows, reference.rows);
    EXPECT_EQ(limited.outcome.retries, 2);
    // Any other gateway error is an answer, not a pause.
    sim().set_gateway_error("taobao.items.list.get", 29, "Invalid App Key", 1);
    const Read refused_key = read(2);
    EXPECT_EQ(refused_key.outcome.retries, 0);
    EXPECT_EQ(refused_key.outcome.failure_count(FailureKind::batch), 1);
}

TEST_F(PoliteRead, ALoginPageOrAHumanCheckEndsTheReadAsBlocked) {
    // Pages far enough apart that each block is back before the next page's turn, even on a
    // busy machine.
    CourtesySettings settings;
    settings.page_spacing = 300ms;
    use(settings);
    const struct {
        sim::SimBlock block;
        FailureCause cause;
    } cases[] = {{sim::SimBlock::kLoginRedirect, FailureCause::login_page},
                 {sim::SimBlock::kSlider, FailureCause::human_check}};
    for (const auto& c : cases) {
        sim().set_block(c.block, 1);
        const Read done = read(6);
        sim().set_block(sim::SimBlock::kNone);
        EXPECT_EQ(done.outcome.failure_count(FailureKind::blocked), kBlockedAnswersToStop);
        for (const Failure& failure : done.outcome.failures) {
            if (failure.kind == FailureKind::blocked) {
                EXPECT_EQ(failure.cause, c.cause);
            } else {
                // Everything after the third block was not asked.
                EXPECT_EQ(failure_code(failure), std::string("skipped")) << failure.what;
            }
        }
        EXPECT_EQ(done.outcome.failure_count(FailureKind::page), 2);
        // One page read, three blocked; the first page's items were being looked up meanwhile,
        // and nothing was asked of the host once the third block had come back.
        EXPECT_EQ(std::count_if(done.arrivals.begin(), done.arrivals.end(), is_search), 4);
        const auto last_page =
            std::find_if(done.arrivals.rbegin(), done.arrivals.rend(), is_search);
        for (const sim::SimArrival& arrival : done.arrivals)
            EXPECT_LE(arrival.at_ms, last_page->at_ms + 500) << arrival.target;
        EXPECT_LT(done.took, 3s);
    }
}

// Levels kept in memory, as the store keeps them in its file.
class MapLevels : public SellerLevelCache {
  public:
    std::optional<Text> level_of(const Text& nick) override {
        std::lock_guard lock(mutex_);
        const auto found = levels_.find(nick);
        if (found == levels_.end()) return std::nullopt;
        return found->second;
    }
    void keep(const Text& nick, const Text& level) override {
        std::lock_guard lock(mutex_);
        levels_[nick] = level;
    }
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return levels_.size();
    }

  private:
    std::mutex mutex_;
    std::map<Text, Text> levels_;
};

TEST_F(PoliteRead, RememberedLevelsSpareTheGatewayAndGiveTheSameRows) {
    MapLevels levels;
    const Read first = read(3, &levels);
    ASSERT_TRUE(first.outcome.failures.empty());
    EXPECT_EQ(first.outcome.cache_hits, 0);
    const int sellers = count_of(first.arrivals, "taobao.user.get");
    ASSERT_GT(sellers, 0) << (first.arrivals.empty() ? "" : first.arrivals.back().target);
    EXPECT_EQ(levels.size(), static_cast<std::size_t>(sellers));

    const Read second = read(3, &levels);
    EXPECT_EQ(second.rows, first.rows);
    EXPECT_EQ(second.outcome.cache_hits, sellers);
    EXPECT_EQ(count_of(second.arrivals, "taobao.user.get"), 0);
    EXPECT_EQ(second.arrivals.size(), first.arrivals.size() - sellers);

    // Without the cache every seller is asked again.
    const Read afresh = read(3);
    EXPECT_EQ(afresh.rows, first.rows);
    EXPECT_EQ(count_of(afresh.arrivals, "taobao.user.get"), sellers);
    EXPECT_EQ(afresh.outcome.cache_hits, 0);
}

// Sales addresses kept in memory, as the store keeps them in its file.
class MapAddresses : public SalesAddressCache {
  public:
    std::optional<SalesSource> source_of(const Text& item_id) override {
        std::lock_guard lock(mutex_);
        const auto found = sources_.find(item_id);
        if (found == sources_.end()) return std::nullopt;
        return found->second;
    }
    void keep(const Text& item_id, const SalesSource& source) override {
        std::lock_guard lock(mutex_);
        sources_[item_id] = source;
    }
    void forget(const Text& item_id) override {
        std::lock_guard lock(mutex_);
        sources_.erase(item_id);
    }
    std::map<Text, SalesSource> all() {
        std::lock_guard lock(mutex_);
        return sources_;
    }

  private:
    std::mutex mutex_;
    std::map<Text, SalesSource> sources_;
};

// A re-read asks each remembered address at once and reads no item page; an address that fails
// is forgotten and the page is read as on a first read, and one that is not fit to ask is never
// asked.
TEST_F(PoliteRead, RememberedSalesAddressesSpareTheItemPagesAndAFailingOneFallsBackToThePage) {
    MapAddresses addresses;
    const Read cold = read(2, nullptr, &addresses);
    ASSERT_TRUE(cold.outcome.failures.empty()) << briefs(cold.outcome);
    const int items = cold.outcome.rows_added;
    ASSERT_EQ(count_of(cold.arrivals, "/item.htm"), items);
    const std::map<Text, SalesSource> found = addresses.all();
    ASSERT_EQ(found.size(), static_cast<std::size_t>(items));

    const Read warm = read(2, nullptr, &addresses);
    EXPECT_EQ(warm.rows, cold.rows);
    EXPECT_TRUE(warm.outcome.failures.empty()) << briefs(warm.outcome);
    EXPECT_EQ(count_of(warm.arrivals, "/item.htm"), 0);
    EXPECT_EQ(warm.arrivals.size(), cold.arrivals.size() - static_cast<std::size_t>(items));

    // Spoilt addresses of four items; both kinds of sales answer (shop and Tmall) among them.
    const Text origin = "http://" + sim().host();
    auto first_of = [&](bool tmall) {
        for (const auto& [id, source] : found)
            if (source.tmall == tmall) return id;
        return Text{};
    };
    const Text shop = first_of(false);
    const Text tmall = first_of(true);
    ASSERT_FALSE(shop.empty());
    ASSERT_FALSE(tmall.empty());
    std::vector<Text> others;
    for (const auto& [id, source] : found)
        if (id != shop && id != tmall && others.size() < 3) others.push_back(id);
    const struct {
        Text id;
        SalesSource spoilt;
        const char* what;
    } spoilt[] = {
        {shop, {false, origin + "/info/item?itemId=1"}, "answers 404"},
        {tmall, {false, found.at(tmall).address}, "answers in the other form"},
        {others[0],
         {false, "http://localhost:" + sim().host().substr(sim().host().find(':') + 1) +
                     "/info/item?itemId=" + others[0]},
         "off the marketplace"},
        {others[1], {false, found.at(others[1]).address + "\r\nX: y"}, "a control character"},
        {others[2], {false, origin + "/info/item?itemId=" + Text(3000, '9')}, "too long"},
    };
    for (const auto& c : spoilt) addresses.keep(c.id, c.spoilt);
    const Read mended = read(2, nullptr, &addresses);
    EXPECT_EQ(mended.rows, cold.rows);
    EXPECT_TRUE(mended.outcome.failures.empty()) << briefs(mended.outcome);
    std::set<std::string> pages;
    for (const sim::SimArrival& arrival : mended.arrivals)
        if (arrival.target.find("/item.htm") != std::string::npos) pages.insert(arrival.target);
    EXPECT_EQ(pages.size(), std::size(spoilt));
    for (const auto& c : spoilt) {
        EXPECT_TRUE(pages.contains("/item.htm?id=" + c.id)) << c.what;
        const SalesSource kept = addresses.all().at(c.id);
        EXPECT_EQ(kept.address, found.at(c.id).address) << c.what;
        EXPECT_EQ(kept.tmall, found.at(c.id).tmall) << c.what;
    }
    // Only the addresses fit to ask were asked.
    EXPECT_EQ(
        std::count_if(mended.arrivals.begin(), mended.arrivals.end(),
                      [](const sim::SimArrival& a) { return a.target == "/info/item?itemId=1"; }),
        1);
    EXPECT_EQ(count_of(mended.arrivals, std::string(3000, '9')), 0);
    for (const std::string& request : sim().received())
        EXPECT_EQ(request.find("Host: localhost"), std::string::npos) << request;
}

}  // namespace
}  // namespace delist
