// Hostile and failing servers on loopback: every request ends with the outcome that names what
// went wrong, within its time bound, without the process growing with what the server sends.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "deflated.hpp"
#include "local_server.hpp"
#include "raw_server.hpp"
#include "web/gzip_inflate.hpp"
#include "web/http_object_request.hpp"
#include "web/http_request.hpp"
#include "web/request_limits.hpp"

namespace delist {
namespace {

using testing::gzip_of;
using testing::LocalServer;
using testing::RawReply;
using testing::RawServer;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Resident memory of this process.
long resident_bytes() {
    // The second number in statm is resident pages; multiplied by the page size it gives bytes. If
    // the file cannot be read, both stay 0 and so does the result.
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Numbered list tags repeated until the text reaches size, then cut to exactly size; size 20 gives
// `<li id="0"><li id="1`. The changing numbers keep it from compressing to nothing.
std::string page_text(std::size_t size) {
    std::string page;
    for (unsigned n = 0; page.size() < size; ++n) page += "<li id=\"" + std::to_string(n) + "\">";
    page.resize(size);
    return page;
}

// Extra header lines go between Content-Length and the blank line, so each must end in CRLF.
// with_length("partial") is 45 bytes, the first 38 being the head, so keeping 40 sends 2 of the 7
// promised body bytes.
std::string with_length(const std::string& body, const std::string& extra = {}) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
           "\r\n" + body;
}

// Sends `piece` every `interval` for as long as the client reads.
RawReply endless(const std::string& head, const std::string& piece, milliseconds interval) {
    // The callback copies piece and returns true on every call, so it never reports an end; only
    // the client stopping its reads ends the reply.
    return RawReply{.data = head,
                    .more =
                        [piece](std::string& next) {
                            next = piece;
                            return true;
                        },
                    .interval = interval};
}

// A listener whose queue is full and which never accepts: connection attempts go unanswered.
class FullListener {
  public:
    // Port 0 lets the system pick a free loopback port, which getsockname reads back into address
    // for the connects and the url. A backlog of 0 and three non-blocking connects fill the queue;
    // poll waits up to 10 s for any of them to be connected.
    FullListener() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        listen(listener_, 0);
        std::vector<pollfd> waiting;
        for (int i = 0; i < 3; ++i) {
            const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fillers_.push_back(filler);
            waiting.push_back(pollfd{.fd = filler, .events = POLLOUT, .revents = 0});
        }
        // The queue is full once a filler got in; before that, the request under test could
        // take its place and be connected.
        poll(waiting.data(), waiting.size(), 10000);
    }
    // Fillers first, then the listener.
    ~FullListener() {
        for (int filler : fillers_) close(filler);
        close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  private:
    int listener_ = -1;
    int port_ = 0;
    // Kept open for the object's life so that the queue stays full while the test runs.
    std::vector<int> fillers_;
};

// direct uses the direct routine; object uses the object routine without gzip; object_inflated
// asks for gzip and then inflates the body.
enum class Routine { direct, object, object_inflated };

struct FaultCase {
    const char* name;
    std::function<RawReply()> reply;  // none: no server at all
    RequestOutcome outcome;
    // Each case runs once per routine listed.
    std::vector<Routine> routines;
    // The one bound the case exercises; every other bound keeps its real, far larger value, so a
    // busy machine that delays the server cannot make another bound fire first.
    std::function<void(RequestLimits&)> tighten = nullptr;
};

// Far below the servers' 30 s stalls and the real bounds of a minute: a request still running
// then hangs on what the server does instead of ending at its bound.
constexpr milliseconds kHangGuard = std::chrono::seconds(20);

void tighten_idle(RequestLimits& limits) {
    // 1 s is far below the 30 s stalls of the silent servers and the 20 s hang guard.
    limits.idle = milliseconds(1000);
}

RequestOutcome run_request(Routine routine, const RequestLimits& limits, const Text& url) {
    if (routine == Routine::direct) {
        // Only the outcome is compared; body and headers are dropped.
        return http_request_limited(limits, url, "", "", nullptr, "").outcome;
    }
    ObjectRequestOptions options;
    options.timeout_seconds = -1;
    options.gzip = routine == Routine::object_inflated ? 1 : 0;
    RequestResult result = http_object_request_limited(limits, url, options);
    // Inflation runs only on a transfer that succeeded, so a failed transfer keeps its own outcome
    // and the gzip cases show the inflater's.
    if (routine != Routine::object_inflated || !result.ok()) return result.outcome;
    return gzip_inflate_result(result.body).outcome;
}

TEST(FaultInjection, EveryFaultEndsWithItsOutcomeInTimeAndBoundedMemory) {
    const std::string page = page_text(200000);
    const std::string gzipped = gzip_of(page);
    std::string corrupt = gzipped;
    // One flipped byte in the middle of the stream, far from both header and trailer.
    corrupt[corrupt.size() / 2] ^= 0x5a;
    // 32 MiB of one letter compresses to a small body that passes the transfer bounds and must be
    // stopped while inflating.
    const std::string bomb = gzip_of(std::string(32u << 20, 'a'));
    const std::string gzip_head = "Content-Encoding: gzip\r\n";
    const std::string endless_head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    const std::string chunked_head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // 10000 in hex is 0x10000, the size of the data that follows, so every chunk is well formed
    // and the stream never ends.
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
    const std::vector<Routine> both = {Routine::direct, Routine::object};
    const std::vector<Routine> inflated = {Routine::object_inflated};

    const FaultCase cases[] = {
        {"refused", nullptr, RequestOutcome::no_connection, both},
        {"silent after the request",
         [] { return RawReply{.data = "", .stall = std::chrono::seconds(30)}; },
         RequestOutcome::idle_timeout, both, tighten_idle},
        {"silent in the middle of the body",
         [] {
             // Promises 1000 bytes, sends the head and 4 of them, then goes silent.
             return RawReply{.data = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nsome",
                             .stall = std::chrono::seconds(30)};
         },
         RequestOutcome::idle_timeout, both, tighten_idle},
        {"drip of 2 bytes every 200 ms",
         [] {
             // 2 bytes per 200 ms is 10 bytes a second, measured over a 1 s window; the million
             // promised bytes would take days.
             return endless("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n", "ab",
                            milliseconds(200));
         },
         RequestOutcome::too_slow, both,
         [](RequestLimits& limits) { limits.slow_window = milliseconds(1000); }},
        {"drip fast enough, but for too long",
         [] {
             // 20 bytes a second passes the minimum rate of 1 byte a second, so only the 3 s total
             // bound can end it.
             return endless("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n", "ab",
                            milliseconds(100));
         },
         RequestOutcome::total_timeout, both,
         [](RequestLimits& limits) {
             limits.total = milliseconds(3000);
             limits.min_bytes_per_second = 1;
         }},
        {"endless plain body",
         [&] { return endless(endless_head, std::string(0x10000, 'y'), milliseconds(0)); },
         RequestOutcome::too_large, both},
        {"endless chunked body", [&] { return endless(chunked_head, chunk, milliseconds(0)); },
         RequestOutcome::too_large, both},
        {"declared too large",
         [] {
             // The declared length alone must be refused: one byte is sent, then the server stalls
             // for 30 s, well past the hang guard.
             return RawReply{.data = "HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\nx",
                             .stall = std::chrono::seconds(30)};
         },
         RequestOutcome::too_large, both},
        {"cut short", [] { return RawReply{.data = with_length("partial").substr(0, 40)}; },
         RequestOutcome::truncated, both},
        {"malformed chunked",
         [&] { return RawReply{.data = chunked_head + "zz\r\nabc\r\n0\r\n\r\n"}; },
         RequestOutcome::bad_answer, both},
        {"redirect loop",
         [] {
             // Each answer points back to /loop, the path the request starts at, so every redirect
             // gets the same reply.
             return RawReply{.data =
                                 "HTTP/1.1 302 Found\r\nLocation: /loop\r\nConnection: close\r\n"
                                 "Content-Length: 4\r\n\r\nloop"};
         },
         RequestOutcome::too_many_redirects, both},
        {"header line of 1 MiB",
         [] {
             // 1u << 20 is 1048576 bytes in a single header line.
             return RawReply{.data = "HTTP/1.1 200 OK\r\nX-Big: " + std::string(1u << 20, 'h') +
                                     "\r\nContent-Length: 2\r\n\r\nok"};
         },
         RequestOutcome::too_large, both},
        {"gzip bomb", [&] { return RawReply{.data = with_length(bomb, gzip_head)}; },
         RequestOutcome::too_large, inflated},
        {"corrupt gzip", [&] { return RawReply{.data = with_length(corrupt, gzip_head)}; },
         RequestOutcome::corrupt_compressed, inflated},
        {"truncated gzip",
         [&] {
             // Half of a well-formed gzip body, sent with a Content-Length that matches the half,
             // so the transfer itself succeeds.
             return RawReply{.data = with_length(gzipped.substr(0, gzipped.size() / 2), gzip_head)};
         },
         RequestOutcome::truncated, inflated},
    };

    for (const auto& c : cases) {
        for (const Routine routine : c.routines) {
            // Both object routines carry the label "(object)".
            SCOPED_TRACE(std::string(c.name) +
                         (routine == Routine::direct ? " (direct)" : " (object)"));
            std::optional<RawServer> server;
            // A closed port, used only by the refused case, which has no server.
            Text url = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/";
            if (c.reply) {
                // The server answers every request with c.reply(); c is captured by reference and
                // outlives the server, which is destroyed at the end of this iteration.
                server.emplace([&c](const std::string&) { return c.reply(); });
                url = server->url("/loop");
            }
            // Real bounds, with only the one the case exercises lowered.
            RequestLimits tight;
            if (c.tighten) c.tighten(tight);
            const long before = resident_bytes();
            const auto started = Clock::now();
            const RequestOutcome outcome = run_request(routine, tight, url);
            const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
            // outcome_code names the outcome actually got when the check fails.
            EXPECT_EQ(outcome, c.outcome) << outcome_code(outcome);
            EXPECT_LT(took, kHangGuard);
            // An unbounded read of these servers grows by gigabytes.
            EXPECT_LT(resident_bytes() - before, 160l << 20);
        }
    }
}

TEST(FaultInjection, ConnectionAttemptsNobodyAnswersTimeOut) {
    FullListener full;
    RequestLimits limits;
    // 1 s instead of the real bound, so that the connect bound is the one that fires.
    limits.connect = milliseconds(1000);
    const auto started = Clock::now();
    const RequestResult result = http_request_limited(limits, full.url(), "", "", nullptr, "");
    EXPECT_EQ(result.outcome, RequestOutcome::connect_timeout) << outcome_code(result.outcome);
    // Well before the real bound of 15 s.
    EXPECT_LT(Clock::now() - started, milliseconds(10000));
}

TEST(FaultInjection, ManyThreadsThroughBothRoutinesEachGetTheirOwnAnswer) {
    LocalServer local;
    // A pool of 64 workers serves all 16 client threads at once.
    local.server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    // The body names the request and is long enough to cross many reads.
    auto body_for = [](const std::string& key) {
        std::string body;
        // Between 1000 and 150999 bytes, chosen by the key, so each request's body differs in
        // length as well as content.
        const std::size_t size = 1000 + std::hash<std::string>{}(key) % 150000;
        while (body.size() < size) body += key + ";";
        return body;
    };
    local.server.Get("/echo", [&](const httplib::Request& request, httplib::Response& response) {
        response.set_content(body_for(request.get_param_value("k")), "text/plain");
    });
    local.start();

    constexpr int kThreads = 16;
    constexpr int kRequests = 30;
    // One counter per thread, so the threads share no counter.
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRequests; ++i) {
                const std::string key = std::to_string(t) + "-" + std::to_string(i);
                const Text url = local.url("/echo?k=" + key);
                // Even requests go through the direct routine and odd ones through the object
                // routine, so both run at the same time on the same server.
                const Text body =
                    i % 2 == 0 ? http_request_text(url) : http_object_request_text(url);
                if (body != body_for(key)) ++wrong[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Comparing the whole vector shows which thread got a wrong answer.
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

}  // namespace
}  // namespace delist
