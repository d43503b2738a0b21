// A 6-page keyword read (240 items) against market-sim with 50 ms latency per answer: the wall
// time with one request in flight and with the default, the requests and TCP connections of a
// read, how soon rows arrive, and the same read when every new connection costs 50 ms more; all
// of these without the politeness limits. Then the read as the program makes it, with its
// limits: against their ideal, with 5 % of the answers 503, and a second read within a day with
// the sellers' levels and the items' sales addresses remembered (cold against warm).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#include <unistd.h>
#include <filesystem>

#include "market/search_reader.hpp"
#include "market_sim.hpp"
#include "store/sales_address_store.hpp"
#include "store/seller_level_store.hpp"
#include "web/courtesy.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    double seconds = 0;
    long requests = 0;
    long connections = 0;
    int rows = 0;
    double first_row = 0;  // seconds to the first complete row
    double half_rows = 0;  // seconds to half of the rows
    long asked = 0;        // requests as the reader counted them, retries included
};

Run timed_read(delist::sim::MarketSim& sim, int in_flight,
               delist::SellerLevelCache* levels = nullptr,
               delist::SalesAddressCache* addresses = nullptr) {
    delist::SearchRequest request;
    request.entry = "\xC1\xAC\xD2\xC2\xC8\xB9";  // a Chinese keyword, in GBK
    request.page_count = 6;
    request.max_in_flight = in_flight;
    request.level_cache = levels;
    request.address_cache = addresses;
    std::mutex mutex;
    std::vector<double> arrivals;
    sim.reset_requests();
    const auto start = Clock::now();
    delist::SearchCallbacks callbacks;
    callbacks.row = [&](const delist::ItemRow&) {
        const std::chrono::duration<double> at = Clock::now() - start;
        std::lock_guard lock(mutex);
        arrivals.push_back(at.count());
    };
    const delist::SearchOutcome outcome = delist::read_search(request, callbacks);
    const std::chrono::duration<double> took = Clock::now() - start;
    Run run{took.count(), sim.requests(), sim.connections(), static_cast<int>(arrivals.size())};
    for (const auto& [host, count] : outcome.requests) run.asked += count;
    if (!arrivals.empty()) {
        run.first_row = arrivals.front();
        run.half_rows = arrivals[(arrivals.size() - 1) / 2];
    }
    return run;
}

}  // namespace

int main() {
    constexpr int kLatencyMs = 50;
    delist::sim::MarketSimOptions options;
    options.latency_ms = kLatencyMs;
    delist::sim::MarketSim sim(options);
    sim.export_environment();

    const int in_flight = delist::SearchRequest{}.max_in_flight;
    // The reader's own speed first: no limit below its threads, no spacing.
    const delist::CourtesySettings polite = delist::courtesy_settings();
    delist::CourtesySettings unlimited = polite;
    unlimited.max_per_host = in_flight;
    unlimited.page_spacing = std::chrono::milliseconds(0);
    delist::set_courtesy_settings(unlimited);
    const Run serial = timed_read(sim, 1);
    const Run parallel = timed_read(sim, in_flight);
    sim.set_connect_latency_ms(kLatencyMs);
    const Run costly = timed_read(sim, in_flight);
    const double ideal = parallel.requests * kLatencyMs / 1000.0 / in_flight;
    const double costly_ideal = costly.requests * kLatencyMs / 1000.0 / in_flight;

    std::printf("rows read:                        %d (1 in flight), %d (default), %d (costly)\n",
                serial.rows, parallel.rows, costly.rows);
    std::printf("requests per read:                %ld\n", parallel.requests);
    std::printf(
        "TCP connections per read:         %ld (1 in flight), %ld (default; target at "
        "most 16)\n",
        serial.connections, parallel.connections);
    std::printf("wall time, 1 request in flight:   %.2f s\n", serial.seconds);
    std::printf("wall time, %d requests in flight:  %.2f s\n", in_flight, parallel.seconds);
    std::printf("ideal (requests x %d ms / %d):     %.2f s\n", kLatencyMs, in_flight, ideal);
    std::printf("default / ideal:                  %.2f (target at most 1.10)\n",
                parallel.seconds / ideal);
    std::printf("1 in flight / default:            %.2f (target at least 6)\n",
                serial.seconds / parallel.seconds);
    std::printf("first complete row:               %.2f s (target at most 0.30)\n",
                parallel.first_row);
    std::printf(
        "half of the rows:                 %.2f s, %.2f of the wall time (target at most "
        "0.60)\n",
        parallel.half_rows, parallel.half_rows / parallel.seconds);
    std::printf(
        "with %d ms per new connection:     %.2f s, %ld connections, %.2f of ideal "
        "(target at most 1.15)\n",
        kLatencyMs, costly.seconds, costly.connections, costly.seconds / costly_ideal);

    // The read as the program makes it. Its ideal with the limits in force is the larger of two
    // bounds: the requests spread over the places per host, and the last page's turn (five
    // spacings after the first) plus the four answers its items still wait for in a row (page,
    // item batch, item page, sales address).
    sim.set_connect_latency_ms(0);
    delist::set_courtesy_settings(polite);
    const int places = std::min(in_flight, polite.max_per_host);
    auto polite_ideal = [&](long requests) {
        const double spread = requests * kLatencyMs / 1000.0 / places;
        const double last_page = 5 * polite.page_spacing.count() / 1000.0 + 4 * kLatencyMs / 1000.0;
        return std::max(spread, last_page);
    };
    const Run limited = timed_read(sim, in_flight);
    sim.set_unavailable_share(0.05);
    const Run refused = timed_read(sim, in_flight);
    sim.set_unavailable_share(0);
    const std::filesystem::path caches = std::filesystem::temp_directory_path() /
                                         ("delist-bench-caches-" + std::to_string(getpid()));
    Run first;
    Run second;
    {
        delist::SellerLevelStore levels(caches / "levels.sqlite");
        delist::SalesAddressStore addresses(caches / "addresses.sqlite");
        first = timed_read(sim, in_flight, &levels, &addresses);
        second = timed_read(sim, in_flight, &levels, &addresses);
    }
    std::filesystem::remove_all(caches);

    std::printf("\nwith the limits (%d per host, search pages %lld ms apart):\n",
                polite.max_per_host, static_cast<long long>(polite.page_spacing.count()));
    std::printf("rows read:                        %d\n", limited.rows);
    std::printf("wall time:                        %.2f s\n", limited.seconds);
    std::printf("ideal (max of requests x %d ms / %d, last page's turn + 4 answers): %.2f s\n",
                kLatencyMs, places, polite_ideal(limited.requests));
    std::printf("limited / ideal:                  %.2f (target at most 1.10)\n",
                limited.seconds / polite_ideal(limited.requests));
    std::printf(
        "5 %% answered 503:                 %d rows, %.2f s, %ld requests asked, "
        "ideal %.2f s, %.2f of ideal (target all rows, at most 1.25)\n",
        refused.rows, refused.seconds, refused.asked, polite_ideal(refused.asked),
        refused.seconds / polite_ideal(refused.asked));
    std::printf(
        "cold read, then warm within a day: %ld requests warm against %ld cold, %.0f %% of them "
        "(target at most 60 %%), %d rows against %d, %.2f s against %.2f s\n",
        second.requests, first.requests, 100.0 * second.requests / first.requests, second.rows,
        first.rows, second.seconds, first.seconds);
    return 0;
}
