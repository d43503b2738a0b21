#include "market_sim.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "sim_catalog.hpp"
#include "sim_encoding.hpp"
#include "sim_gateway.hpp"
#include "sim_pages.hpp"
#include "sim_ranking.hpp"
#include "sim_shop.hpp"

namespace delist::sim {

namespace {

// Pages and scripts are declared GBK, matching the bodies built for them; gateway answers are
// declared UTF-8.
constexpr const char* kPageType = "text/html; charset=gbk";
constexpr const char* kScriptType = "text/javascript; charset=gbk";
constexpr const char* kGatewayType = "text/javascript;charset=UTF-8";
// Room for every connection a read opens at once, and for several reads.
constexpr int kListenQueue = 128;

// The query part of a raw request target, without any fragment.
std::string raw_query(const std::string& target) {
    // Works on the raw target rather than httplib's parsed params, so parse_form alone decides how
    // the query is decoded. For example, "/search?q=a#f" gives "q=a".
    const std::size_t mark = target.find('?');
    if (mark == std::string::npos) return {};
    std::string query = target.substr(mark + 1);
    const std::size_t hash = query.find('#');
    if (hash != std::string::npos) query.resize(hash);
    return query;
}

std::string param(const httplib::Request& req, const std::string& key) {
    for (const auto& [k, v] : parse_form(raw_query(req.target))) {
        // The first matching key wins, and a missing key and an empty value both give "".
        if (k == key) return v;
    }
    return {};
}

// The test's own addresses, which no client of the marketplace asks for: not counted, not logged.
bool is_control(const httplib::Request& req) {
    // A prefix match, so any path under /stats or /control, and even "/statsx", counts as control.
    return req.path.rfind("/stats", 0) == 0 || req.path.rfind("/control", 0) == 0;
}

}  // namespace

// Shared by every handler. MarketSim holds it through a pointer, so its address stays fixed while
// the handler lambdas keep references to it.
struct MarketSim::State {
    State(const MarketSimOptions& options)
        : options(options),
          catalog(options.seed, std::time(nullptr)),
          shop(options.seed, std::time(nullptr)),
          connect_latency_ms(options.connect_latency_ms) {
        // The shop is handed the catalog as its clock.
        shop.set_clock(&catalog);
    }

    MarketSimOptions options;
    SimCatalog catalog;
    SimShop shop;
    httplib::Server server;
    // One atomic per SimCounter, indexed by the enum's value, so handlers count without taking a
    // lock.
    std::array<std::atomic<long>, static_cast<std::size_t>(SimCounter::kCount)> counters{};
    // Atomic, so set_connect_latency_ms can change it while handler threads read it.
    std::atomic<int> connect_latency_ms;
    std::mutex connections_mutex;
    std::set<std::pair<std::string, int>> connections;  // peer address and port

    // True for the first request that arrives on a connection.
    bool new_connection(const httplib::Request& req) {
        std::lock_guard lock(connections_mutex);
        // A connection is identified by peer address and port, and emplace reports true only the
        // first time that pair is seen. Clearing the set makes the next request on an old
        // connection count as new again.
        return connections.emplace(req.remote_addr, req.remote_port).second;
    }

    // Requests in flight per client address, their arrivals and the politeness switches.
    std::mutex flight_mutex;
    // Entries are erased when they reach zero, so the map holds only addresses with requests still
    // open.
    std::map<std::string, int> in_flight;
    std::deque<SimArrival> arrivals;
    int in_flight_limit = 0;
    int limit_retry_after_s = 1;
    double unavailable_share = 0;
    int unavailable_retry_after_s = 0;
    long unavailable_seen = 0;           // requests since the share was set
    std::set<std::string> just_refused;  // targets whose last arrival was turned away
    SimBlock block = SimBlock::kNone;
    int block_after = 0;  // search pages still answered as usual
    const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

    // Counts the request in flight; an answer when a switch turns it away, else nothing.
    std::optional<std::pair<int, int>> arrive(const httplib::Request& req) {
        std::lock_guard lock(flight_mutex);
        // The count includes this request. With a limit of 2, the third request open at once from
        // one address is answered 429.
        const int count = ++in_flight[req.remote_addr];
        const auto at = std::chrono::steady_clock::now() - started;
        arrivals.push_back({std::chrono::duration_cast<std::chrono::milliseconds>(at).count(),
                            req.remote_addr, req.target, count});
        // Only the newest 10000 arrivals are kept.
        if (arrivals.size() > 10000) arrivals.pop_front();
        if (in_flight_limit > 0 && count > in_flight_limit)
            return std::pair{429, limit_retry_after_s};
        if (unavailable_share > 0) {
            // Request n is turned away when n * share passes a whole number: evenly spread. The
            // refusal passes: a request turned away is answered when it comes again, so how often
            // one request is refused never depends on how the others happen to interleave.
            const long n = unavailable_seen++;
            // The erase happens before the share test, so a retried target is let through once
            // while still advancing n.
            const bool again = just_refused.erase(req.target) > 0;
            // With share 0.25, n runs 0, 1, 2 and 3: only at n = 3 does floor(4 × 0.25) = 1 exceed
            // floor(3 × 0.25) = 0, so every fourth new request is refused. With share 1, every
            // first arrival is refused and every retry passes.
            if (!again && static_cast<long>((n + 1) * unavailable_share) >
                              static_cast<long>(n * unavailable_share)) {
                just_refused.insert(req.target);
                return std::pair{503, unavailable_retry_after_s};
            }
        }
        return std::nullopt;
    }

    void leave(const httplib::Request& req) {
        std::lock_guard lock(flight_mutex);
        if (--in_flight[req.remote_addr] <= 0) in_flight.erase(req.remote_addr);
    }

    // The blocking switch's answer for the next search page, if any.
    SimBlock next_search_block() {
        std::lock_guard lock(flight_mutex);
        if (block == SimBlock::kNone) return block;
        // block_after counts down first. With after = 2, the first two search pages are normal and
        // every later one gets the block.
        if (block_after > 0) {
            --block_after;
            return SimBlock::kNone;
        }
        return block;
    }

    // The switches a test may flip while the sim serves, and the journal.
    mutable std::mutex mutex;
    std::optional<double> ranking;  // the ranking model's strength; none: the keyword's order
    std::string foreign_info;
    std::string error_method;
    int error_code = 0;
    std::string error_msg;
    // Only a positive count runs down. At 0 the error is cleared; -1, and also 0 if set directly,
    // keep it forever.
    int error_times = -1;  // answers left with the error; -1: every one
    std::deque<std::string> journal;

    void log(const httplib::Request& req) {
        // One entry per request: method and target, then each header on its own line.
        std::string entry = req.method + " " + req.target;
        for (const auto& [name, value] : req.headers) entry += "\n" + name + ": " + value;
        std::lock_guard lock(mutex);
        journal.push_back(std::move(entry));
        if (journal.size() > 10000) journal.pop_front();
    }

    void count(SimCounter counter) {
        // Each request adds to kAll as well as to its own counter, so kAll is the total.
        ++counters[static_cast<std::size_t>(SimCounter::kAll)];
        ++counters[static_cast<std::size_t>(counter)];
    }
};

MarketSim::MarketSim(const MarketSimOptions& options)
    : state_(std::make_unique<State>(options)), gzip_(options.gzip) {
    httplib::Server& svr = state_->server;
    State& state = *state_;
    state.foreign_info = options.foreign_info;
    // httplib serves each connection on a pool thread for as long as it stays open, so 64 bounds
    // the connections served at once.
    svr.new_task_queue = [] { return new httplib::ThreadPool(64); };
    // By default 5 s, as common servers keep them: longer than a reader's thread leaves one of
    // its connections idle.
    svr.set_keep_alive_timeout(options.keep_alive_seconds);
    // A client may send any number of requests on one connection, as real servers allow.
    svr.set_keep_alive_max_count(std::numeric_limits<std::size_t>::max());
    // httplib listens with a queue of 5, which drops connection attempts when a read opens its
    // connections at once; the listening socket is found here and its queue raised after bind.
    auto listener = std::make_shared<int>(-1);
    // The same int is shared with the constructor, which reads it after binding. Only the first
    // socket handed in is kept, the one bind creates. SO_REUSEADDR lets a new sim bind a port
    // still in TIME_WAIT.
    svr.set_socket_options([listener](int sock) {
        const int one = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (*listener < 0) *listener = sock;
    });
    // Headers and body go out in separate writes; without this, delayed ACKs stall each answer.
    svr.set_tcp_nodelay(true);

    // An uncompressed answer: httplib leaves answers from a sized content provider alone.
    auto send = [this](httplib::Response& res, std::string body, const char* type) {
        // With gzip on, set_content lets httplib compress the body for clients that accept it.
        if (gzip_) {
            res.set_content(body, type);
            return;
        }
        // The shared pointer keeps the body alive for the provider, which httplib calls after this
        // lambda has returned.
        auto shared = std::make_shared<std::string>(std::move(body));
        res.set_content_provider(
            shared->size(), type,
            [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                sink.write(shared->data() + offset, length);
                return true;
            });
    };
    auto host_of = [this](const httplib::Request& req) {
        const std::string host = req.get_header_value("Host");
        // Without a Host header, the sim's own address is used for the absolute links and
        // redirects built from it.
        return host.empty() ? this->host() : host;
    };

    svr.set_pre_routing_handler([&state](const httplib::Request& req, httplib::Response& res) {
        if (is_control(req)) return httplib::Server::HandlerResponse::Unhandled;
        // The request is logged, counted in arrivals and delayed before any refusal, so a refused
        // request also pays the latency.
        state.log(req);
        const auto turned_away = state.arrive(req);
        // A new connection costs what TCP and TLS handshakes cost on a real network.
        int delay_ms = state.options.latency_ms;
        // Only the first request on a connection pays the connect latency.
        if (state.new_connection(req)) delay_ms += state.connect_latency_ms;
        if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        if (!turned_away) return httplib::Server::HandlerResponse::Unhandled;
        const auto [status, retry_after_s] = *turned_away;
        res.status = status;
        // Retry-After is sent only when positive, so a 503 whose retry time is 0 goes without it.
        if (retry_after_s > 0) res.set_header("Retry-After", std::to_string(retry_after_s));
        res.set_content(status == 429 ? "Too Many Requests" : "Service Unavailable", "text/plain");
        state.leave(req);
        return httplib::Server::HandlerResponse::Handled;
    });
    svr.set_post_routing_handler([&state](const httplib::Request& req, httplib::Response&) {
        // Releases the in-flight count that arrive added for every request outside control.
        if (!is_control(req)) state.leave(req);
    });

    svr.Get(
        "/search", [&state, send, host_of](const httplib::Request& req, httplib::Response& res) {
            state.count(SimCounter::kSearch);
            // The search counter is bumped before the block switch is consulted, so blocked pages
            // are counted too.
            switch (state.next_search_block()) {
                case SimBlock::kNone:
                    break;
                case SimBlock::kLoginRedirect:
                    // Built from the Host header, so the client follows the redirect back to this
                    // server.
                    res.set_redirect("http://" + host_of(req) + "/member/login.jhtml");
                    return;
                case SimBlock::kSlider:
                    send(res, slider_page(), kPageType);
                    return;
            }
            const std::string offset = param(req, "s");
            // A missing or non-numeric "s" gives offset 0.
            const int s = offset.empty() ? 0 : std::atoi(offset.c_str());
            const std::string keyword = param(req, "q");
            std::optional<double> ranking;
            {
                // The strength is copied under the lock, so ranking and page building run without
                // holding it.
                std::lock_guard lock(state.mutex);
                ranking = state.ranking;
            }
            // The hook keywords keep their own pages.
            if (ranking && !SimCatalog::is_repeating_keyword(keyword) &&
                !SimCatalog::is_flood_keyword(keyword)) {
                const std::vector<SimItem> ranked =
                    ranked_items(state.catalog, state.shop, keyword, state.catalog.now(), *ranking);
                send(res, search_page(state.catalog, keyword, s, host_of(req), &ranked), kPageType);
                return;
            }
            send(res, search_page(state.catalog, keyword, s, host_of(req)), kPageType);
        });
    svr.Get("/item.htm", [&state, send, host_of](const httplib::Request& req,
                                                 httplib::Response& res) {
        state.count(SimCounter::kItem);
        std::string foreign;
        {
            std::lock_guard lock(state.mutex);
            foreign = state.foreign_info;
        }
        const std::string id = param(req, "id");
        std::string page = item_page(state.catalog, id, host_of(req), foreign);
        // The seller's own shop's items have public pages too.
        if (const auto own = page.empty() ? state.shop.page_item(id) : std::nullopt)
            page = item_page(*own, gbk_from_utf8(*state.shop.seller_of(id)), host_of(req), foreign);
        if (page.empty()) {
            // The 404 goes out with an empty body.
            res.status = 404;
            return;
        }
        send(res, std::move(page), kPageType);
    });
    auto info = [&state, send](const httplib::Request& req, httplib::Response& res, bool tmall) {
        state.count(SimCounter::kInfo);
        const std::string id = param(req, "itemId");
        auto item = state.catalog.item(id);
        if (!item) item = state.shop.page_item(id);
        // Unknown ids and items hooked as salesless both get 404.
        if (!item || item->hook == ItemHook::salesless) {
            res.status = 404;
            return;
        }
        send(res, tmall ? tmall_info_answer(*item) : shop_info_answer(*item), kScriptType);
    };
    svr.Get("/info/item",
            [info](const httplib::Request& req, httplib::Response& res) { info(req, res, false); });
    svr.Get("/tmall/init",
            [info](const httplib::Request& req, httplib::Response& res) { info(req, res, true); });
    auto gateway = [&state, send](const httplib::Request& req, httplib::Response& res) {
        state.count(SimCounter::kGateway);
        SimParams params = parse_form(raw_query(req.target));
        // Query pairs come first and body pairs after, so a key sent in both places appears twice.
        // The method loop below keeps the last value.
        for (auto& pair : parse_form(req.body)) params.push_back(std::move(pair));
        {
            std::lock_guard lock(state.mutex);
            if (state.error_code != 0) {
                std::string method;
                for (const auto& [key, value] : params)
                    if (key == "method") method = value;
                // An empty error_method matches every call, including calls without a method.
                if (state.error_method.empty() || state.error_method == method) {
                    send(res, error_answer(state.error_code, state.error_msg), kGatewayType);
                    if (state.error_times > 0 && --state.error_times == 0) state.error_code = 0;
                    return;
                }
            }
        }
        // Runs outside the lock, so a slow gateway answer does not hold up the switches.
        send(res, gateway_answer(state.catalog, params, &state.shop), kGatewayType);
    };
    svr.Get("/router/rest", gateway);
    svr.Post("/router/rest", gateway);
    auto oauth = [send](httplib::Response& res, const OAuthAnswer& answer) {
        res.status = answer.status;
        if (!answer.location.empty()) res.set_header("Location", answer.location);
        // Status, optional Location and body all come from the shop's OAuth answer.
        send(res, answer.body, answer.type.c_str());
    };
    svr.Get("/oauth2/authorize",
            [&state, oauth](const httplib::Request& req, httplib::Response& res) {
                state.count(SimCounter::kOAuth);
                oauth(res, state.shop.authorize(parse_form(raw_query(req.target))));
            });
    svr.Post("/oauth2/token", [&state, oauth](const httplib::Request& req, httplib::Response& res) {
        state.count(SimCounter::kOAuth);
        SimParams params = parse_form(raw_query(req.target));
        for (auto& pair : parse_form(req.body)) params.push_back(std::move(pair));
        oauth(res, state.shop.token(params));
    });
    svr.Get("/control/moved", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string on = param(req, "on");
        // Anything but "0" or "1" leaves the switch unchanged and answers 400.
        if (on != "0" && on != "1") {
            res.status = 400;
            res.set_content("on=0 or on=1\n", "text/plain");
            return;
        }
        set_moved(on == "1");
        res.set_content(on + "\n", "text/plain");
    });
    svr.Get("/control/ranking", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string strength = param(req, "strength");
        if (strength == "off") {
            set_ranking(std::nullopt);
            res.set_content("off\n", "text/plain");
            return;
        }
        char* end = nullptr;
        const double value = std::strtod(strength.c_str(), &end);
        // The whole text must parse as a number from 0 to 100; NaN fails "value >= 0".
        if (strength.empty() || end != strength.c_str() + strength.size() || !(value >= 0) ||
            value > 100) {
            res.status = 400;
            res.set_content("strength=0 to 100, or strength=off\n", "text/plain");
            return;
        }
        set_ranking(value);
        res.set_content(strength + "\n", "text/plain");
    });
    svr.Get("/control/clock", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string advance = param(req, "advance");
        if (!advance.empty()) {
            char* end = nullptr;
            const long long seconds = std::strtoll(advance.c_str(), &end, 10);
            // Whole seconds from 0 to 366 days. "3600" moves the clock by an hour, while "-1" or
            // "1h" get 400.
            if (end != advance.c_str() + advance.size() || seconds < 0 ||
                seconds > 366LL * 24 * 3600) {
                res.status = 400;
                res.set_content("advance=SECONDS, 0 to a year\n", "text/plain");
                return;
            }
            advance_clock(seconds);
        }
        // Answers with the clock's current time whether or not it was moved.
        res.set_content(beijing_text(clock_now()) + "\n", "text/plain");
    });
    svr.Get("/control/login-shop", [&state](const httplib::Request& req, httplib::Response& res) {
        const std::string shop = param(req, "shop");
        if (shop != "1" && shop != "2") {
            res.status = 400;
            res.set_content("shop=1 or shop=2\n", "text/plain");
            return;
        }
        // shop=1 selects shop index 0 and shop=2 selects index 1.
        state.shop.login_as(shop == "2" ? 1 : 0);
        res.set_content(std::string(SimShop::nick_of(shop == "2" ? 1 : 0)) + "\n",
                        "text/plain; charset=UTF-8");
    });
    svr.Get("/shop/journal", [&state](const httplib::Request&, httplib::Response& res) {
        std::string text;
        for (const std::string& entry : state.shop.journal()) text += entry + "\n";
        res.set_content(text, "text/plain; charset=UTF-8");
    });
    svr.Get("/member/login.jhtml", [send](const httplib::Request&, httplib::Response& res) {
        send(res, login_page(), kPageType);
    });
    svr.Get("/notice.txt", [&state, send](const httplib::Request&, httplib::Response& res) {
        state.count(SimCounter::kNotice);
        send(res, notice_file(state.options.notice_status), "text/plain; charset=gbk");
    });
    svr.Get("/stats", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::to_string(requests()) + "\n", "text/plain");
    });
    svr.Get(R"(/stats/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
        // A name's position is read as a SimCounter value, so this order has to match the enum's.
        // "reset" is checked before the lookup.
        static const std::array<const char*, 7> names{"all",     "search", "item", "info",
                                                      "gateway", "notice", "oauth"};
        const std::string name = req.matches[1];
        if (name == "reset") {
            reset_requests();
            res.set_content("0\n", "text/plain");
            return;
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (name == names[i]) {
                res.set_content(std::to_string(requests(static_cast<SimCounter>(i))) + "\n",
                                "text/plain");
                return;
            }
        }
        res.status = 404;
    });

    // Port 0 lets httplib pick a free port. A given port is kept if the bind succeeds, else -1.
    port_ = options.port == 0 ? svr.bind_to_any_port("127.0.0.1")
                              : (svr.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
    if (port_ <= 0) throw std::runtime_error("market-sim: cannot bind 127.0.0.1");
    // Calling listen again on the bound socket raises its backlog to kListenQueue before any
    // connection arrives.
    if (*listener >= 0) listen(*listener, kListenQueue);
    // The server is referenced, not copied; it lives in state_ for as long as MarketSim does.
    thread_ = std::thread([&svr] { svr.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits until the loop accepts, so the caller's first request finds it ready. It returns after
    // at most 10 s either way.
    while (!svr.is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

namespace {

// httplib's thread of an idle kept-alive connection waits out the keep-alive time for another
// request before the server can end. Shutting the server's own ends of its connections (local
// port the server's, a peer at the other end) ends those waits at once, so a stop costs nothing.
void shut_accepted_connections(int port) {
    std::error_code ec;
    // The error_code form ends the loop quietly if the directory cannot be read.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const int fd = std::stoi(name);
        sockaddr_in local{};
        socklen_t length = sizeof local;
        // The local port matches both the listening socket and accepted ones.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
            local.sin_family != AF_INET || ntohs(local.sin_port) != port)
            continue;
        sockaddr_in peer{};
        length = sizeof peer;
        // Only sockets with a peer are shut, which leaves the listening socket alone.
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0)
            shutdown(fd, SHUT_RDWR);
    }
}

}  // namespace

MarketSim::~MarketSim() {
    // The order matters: the shop is stopped first so a handler blocked in it returns. Only then
    // can the server stop, idle connections be shut and the thread be joined.
    state_->shop.stop();  // a hanging call lets its server thread go
    state_->server.stop();
    if (port_ > 0) shut_accepted_connections(port_);
    if (thread_.joinable()) thread_.join();
}

std::string MarketSim::host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

const SimCatalog& MarketSim::catalog() const {
    return state_->catalog;
}

SimShop& MarketSim::shop() {
    return state_->shop;
}

long MarketSim::requests(SimCounter counter) const {
    return state_->counters[static_cast<std::size_t>(counter)];
}

void MarketSim::set_connect_latency_ms(int ms) {
    state_->connect_latency_ms = ms;
}

long MarketSim::connections() const {
    std::lock_guard lock(state_->connections_mutex);
    return static_cast<long>(state_->connections.size());
}

void MarketSim::reset_requests() {
    // Clearing the connection set too means the next request on any open connection pays the
    // connect latency again.
    for (auto& counter : state_->counters) counter = 0;
    std::lock_guard lock(state_->connections_mutex);
    state_->connections.clear();
}

void MarketSim::set_foreign_info(const std::string& address) {
    std::lock_guard lock(state_->mutex);
    state_->foreign_info = address;
}

void MarketSim::set_gateway_error(const std::string& method, int code, const std::string& msg,
                                  int times) {
    std::lock_guard lock(state_->mutex);
    state_->error_times = times;
    state_->error_method = method;
    state_->error_code = code;
    state_->error_msg = msg;
}

std::vector<SimArrival> MarketSim::arrivals() const {
    std::lock_guard lock(state_->flight_mutex);
    return {state_->arrivals.begin(), state_->arrivals.end()};
}

void MarketSim::set_in_flight_limit(int limit, int retry_after_s) {
    std::lock_guard lock(state_->flight_mutex);
    state_->in_flight_limit = limit;
    state_->limit_retry_after_s = retry_after_s;
}

void MarketSim::set_unavailable_share(double share, int retry_after_s) {
    std::lock_guard lock(state_->flight_mutex);
    // The share is clamped to 0 to 1, and the spread restarts from n = 0 with no targets marked as
    // refused.
    state_->unavailable_share = std::clamp(share, 0.0, 1.0);
    state_->unavailable_retry_after_s = retry_after_s;
    state_->unavailable_seen = 0;
    state_->just_refused.clear();
}

void MarketSim::set_block(SimBlock block, int after) {
    std::lock_guard lock(state_->flight_mutex);
    state_->block = block;
    state_->block_after = after;
}

void MarketSim::set_ranking(std::optional<double> strength) {
    std::lock_guard lock(state_->mutex);
    state_->ranking = strength;
}

void MarketSim::advance_clock(std::time_t seconds) {
    state_->catalog.advance_clock(seconds);
}

std::time_t MarketSim::clock_now() const {
    return state_->catalog.now();
}

void MarketSim::set_moved(bool moved) {
    state_->catalog.set_moved(moved);
}

std::vector<std::string> MarketSim::received() const {
    std::lock_guard lock(state_->mutex);
    return {state_->journal.begin(), state_->journal.end()};
}

void MarketSim::export_environment() const {
    const std::string address = host();
    // Points every client host setting at this sim, overwriting earlier values.
    setenv("DELIST_SEARCH_HOST", address.c_str(), 1);
    setenv("DELIST_ITEM_HOST", address.c_str(), 1);
    setenv("DELIST_GATEWAY_HOST", address.c_str(), 1);
    setenv("DELIST_OAUTH_HOST", address.c_str(), 1);
    setenv("DELIST_NOTICE_URL", ("http://" + address + "/notice.txt").c_str(), 1);
}

}  // namespace delist::sim
