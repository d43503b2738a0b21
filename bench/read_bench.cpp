// A 6-page keyword read (240 items) against market-sim with 50 ms latency per answer: the wall
// time with one request in flight and with the default, the requests and TCP connections of a
// read, how soon rows arrive, and the same read when every new connection costs 50 ms more.

#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#include "market/search_reader.hpp"
#include "market_sim.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    double seconds = 0;
    long requests = 0;
    long connections = 0;
    int rows = 0;
    double first_row = 0;  // seconds to the first complete row
    double half_rows = 0;  // seconds to half of the rows
};

Run timed_read(delist::sim::MarketSim& sim, int in_flight) {
    delist::SearchRequest request;
    request.entry = "\xC1\xAC\xD2\xC2\xC8\xB9";  // a Chinese keyword, in GBK
    request.page_count = 6;
    request.max_in_flight = in_flight;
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
    delist::read_search(request, callbacks);
    const std::chrono::duration<double> took = Clock::now() - start;
    Run run{took.count(), sim.requests(), sim.connections(), static_cast<int>(arrivals.size())};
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
    return 0;
}
