#pragma once
// market-sim in-process: a loopback marketplace on its own threads, for tests, benchmarks and
// the command-line tool.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace delist::sim {

class SimCatalog;
class SimShop;

struct MarketSimOptions {
    int port = 0;                            // 0 picks a free port
    int latency_ms = 0;                      // delay before every answer
    int connect_latency_ms = 0;              // extra delay on the first answer of a connection
    int keep_alive_seconds = 5;              // idle connections close after this
    std::uint64_t seed = 1;                  // the data follow from keyword and seed
    std::string notice_status = "\xD5\xE6";  // GBK for the default status, which shows nothing
    bool gzip = true;                        // compress answers whose request accepts gzip
    // Where the foreign-address keyword's item pages send their information requests.
    std::string foreign_info = "http://127.0.0.1:1/admin/delete?all=1";
};

// What a search page after the blocking switch's count is answered with.
enum class SimBlock {
    kNone,
    kLoginRedirect,  // a redirect to the login page (a login form)
    kSlider,         // a human check: a slider page with its verification script
};

// One request as it arrived: when (milliseconds on a steady clock), from which client address,
// what it asked for, and how many requests of that client were in flight with it.
struct SimArrival {
    long long at_ms = 0;
    std::string client;
    std::string target;
    int in_flight = 0;
};

// What /stats counts, one counter each; kAll is every request.
enum class SimCounter { kAll, kSearch, kItem, kInfo, kGateway, kNotice, kOAuth, kCount };

class MarketSim {
  public:
    // Binds 127.0.0.1 and serves until destroyed. Throws std::runtime_error when it cannot bind.
    explicit MarketSim(const MarketSimOptions& options = {});
    ~MarketSim();
    MarketSim(const MarketSim&) = delete;
    MarketSim& operator=(const MarketSim&) = delete;

    int port() const { return port_; }
    std::string host() const;  // "127.0.0.1:<port>"

    // The data this sim serves, for checking what a client read.
    const SimCatalog& catalog() const;
    // The seller's own shop (sim_shop.hpp): its items, fault switches and journal.
    SimShop& shop();

    long requests(SimCounter counter = SimCounter::kAll) const;
    // TCP connections that brought at least one request since the last reset.
    long connections() const;
    // Resets the request counters and the connections.
    void reset_requests();
    // Switched off, every answer goes out uncompressed whatever the request accepts.
    void set_gzip(bool gzip) { gzip_ = gzip; }
    // The connection cost of later connections.
    void set_connect_latency_ms(int ms);
    void set_foreign_info(const std::string& address);
    // From now on every gateway call of `method` (of every method when empty) gets the error
    // answer {code, msg}, or only the next `times` calls when times is above 0; code 0 switches
    // the error off.
    void set_gateway_error(const std::string& method, int code, const std::string& msg,
                           int times = -1);

    // Every request received so far (the newest 10000): the request line's method and target,
    // then each header as "Name: value", separated by "\n".
    std::vector<std::string> received() const;
    // The newest 10000 requests as they arrived, oldest first.
    std::vector<SimArrival> arrivals() const;

    // Politeness switches, as a live marketplace behaves towards a client that asks too much.
    // Above limit requests in flight from one client address, a request is answered 429 with
    // Retry-After: retry_after_s (limit 0: no limit).
    void set_in_flight_limit(int limit, int retry_after_s = 1);
    // That share (0 to 1) of the requests after this call is answered 503, spread evenly, with
    // Retry-After: retry_after_s when it is above 0; a request turned away is answered when it
    // comes again.
    void set_unavailable_share(double share, int retry_after_s = 0);
    // After `after` further search pages, every search page is answered as `block` says.
    void set_block(SimBlock block, int after = 0);
    // Every fifth item of a keyword delists a few hours later (SimCatalog::set_moved).
    void set_moved(bool moved);
    // The ranking model (sim_ranking.hpp): the keyword's items and the shop's ordered by their
    // standing and, by `strength`, by how near their delisting is (0: not at all); nothing
    // switches it off (the keyword's own order, without the shop's items).
    void set_ranking(std::optional<double> strength);
    // The marketplace's clock (UTC seconds), which listing and delisting times and the ranking
    // follow; tests move it on so that a week passes in seconds.
    std::time_t clock_now() const;
    void advance_clock(std::time_t seconds);

    // Points DELIST_SEARCH_HOST, DELIST_ITEM_HOST, DELIST_GATEWAY_HOST, DELIST_OAUTH_HOST and
    // DELIST_NOTICE_URL at this sim (setenv; call before the program's settings are first read).
    void export_environment() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
    std::atomic<bool> gzip_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace delist::sim
