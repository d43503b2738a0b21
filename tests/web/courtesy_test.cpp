/*
 * Tests the courtesy rules around HTTP requests: settings read from the environment, which
 * failures count as passing and are retried, how Retry-After is read, the retry loop with its
 * growing pauses, and the per-host limit. with_retries runs a callback until the answer is not a
 * passing failure, pausing between tries. A RequestLedger installed with RequestLedgerScope
 * records retries, requests per host and stopped hosts. Courtesy settings and the abort flag are
 * set through global setters, so the fixture sets quick values and resets both after each test.
 */
#include "web/courtesy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "raw_server.hpp"
#include "web/http_request.hpp"
#include "web/request_abort.hpp"

namespace delist {
namespace {

using namespace std::chrono_literals;
using testing::RawReply;
using testing::RawServer;

// Quick backoffs for the tests; each test leaves the defaults behind.
class Courtesy : public ::testing::Test {
  protected:
    // A 20 ms first backoff and no page spacing keep the retry tests short.
    void SetUp() override {
        CourtesySettings quick;
        quick.first_backoff = 20ms;
        quick.page_spacing = 0ms;
        set_courtesy_settings(quick);
    }
    // Restoring the defaults and clearing the abort flag keeps one test's settings and aborts from
    // reaching the next.
    void TearDown() override {
        set_courtesy_settings({});
        set_requests_aborted(false);
    }
};

// Builds a finished request with the given outcome, status and raw response headers, so
// with_retries can be fed scripted answers.
RequestResult answer(RequestOutcome outcome, long status, const Text& headers = {}) {
    RequestResult result;
    result.outcome = outcome;
    result.status = status;
    result.response_headers = headers;
    return result;
}

// The lambda answers the lookup by variable name. Defaults are 6 per host and 500 ms spacing. 2
// and 16, 0 and 10000 are taken, while 0 or 17 per host, -1 or 10001 ms, and text that is not a
// clean number fall back to the defaults.
TEST(CourtesySettingsTest, EnvironmentSetsLimitsWithinTheirRanges) {
    const struct {
        const char* per_host;
        const char* spacing;
        int want_per_host;
        long long want_spacing;
    } cases[] = {{nullptr, nullptr, 6, 500}, {"2", "0", 2, 0},        {"16", "10000", 16, 10000},
                 {"0", "-1", 6, 500},        {"17", "10001", 6, 500}, {"3x", "", 6, 500}};
    for (const auto& c : cases) {
        const CourtesySettings settings = read_courtesy_settings([&](const char* name) {
            return std::string_view(name) == "DELIST_MAX_PER_HOST" ? c.per_host : c.spacing;
        });
        EXPECT_EQ(settings.max_per_host, c.want_per_host) << (c.per_host ? c.per_host : "-");
        EXPECT_EQ(settings.page_spacing.count(), c.want_spacing) << (c.spacing ? c.spacing : "-");
    }
}

// A 429, 502 to 504, a truncated body and both timeouts are passing failures worth another try.
// 404 and 500, a failed connection, a bad certificate, an abort and a skip are not.
TEST(CourtesyRulesTest, PassingFailuresAndRetryAfter) {
    const struct {
        RequestResult result;
        bool passing;
    } cases[] = {
        {answer(RequestOutcome::ok, 200), false},
        {answer(RequestOutcome::ok, 404), false},
        {answer(RequestOutcome::ok, 500), false},
        {answer(RequestOutcome::ok, 429), true},
        {answer(RequestOutcome::ok, 502), true},
        {answer(RequestOutcome::ok, 503), true},
        {answer(RequestOutcome::ok, 504), true},
        {answer(RequestOutcome::truncated, 0), true},
        {answer(RequestOutcome::connect_timeout, 0), true},
        {answer(RequestOutcome::idle_timeout, 0), true},
        {answer(RequestOutcome::no_connection, 0), false},
        {answer(RequestOutcome::bad_certificate, 0), false},
        {answer(RequestOutcome::aborted, 0), false},
        {answer(RequestOutcome::skipped, 0), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_passing_failure(c.result), c.passing)
            << outcome_code(c.result.outcome) << " " << c.result.status;

    // Sun, 06 Nov 1994 08:49:37 GMT
    const long long then = 784111777;
    // retry_after reads the header either as seconds or as an HTTP date measured from then;
    // 08:49:47 is 10 s after 08:49:37. The header name matches regardless of case but must be
    // exact. Seconds too large saturate at the milliseconds maximum, and negative or unreadable
    // values give nullopt.
    const struct {
        Text headers;
        std::optional<std::chrono::milliseconds> pause;
    } pauses[] = {
        {"HTTP/1.1 503 x\r\nRetry-After: 7\r\n\r\n", 7s},
        {"HTTP/1.1 503 x\r\nretry-after:  0 \r\n\r\n", 0s},
        {"HTTP/1.1 503 x\r\nRetry-After: Sun, 06 Nov 1994 08:49:47 GMT\r\n\r\n", 10s},
        // A date gone by asks for no pause.
        {"HTTP/1.1 503 x\r\nRetry-After: Sun, 06 Nov 1994 08:49:00 GMT\r\n\r\n", 0s},
        {"HTTP/1.1 503 x\r\nRetry-After: 99999999999999\r\n\r\n", std::chrono::milliseconds::max()},
        {"HTTP/1.1 503 x\r\nRetry-After: soon\r\n\r\n", std::nullopt},
        {"HTTP/1.1 503 x\r\nRetry-After: -5\r\n\r\n", std::nullopt},
        {"HTTP/1.1 503 x\r\nX-Retry-After-Not: 5\r\n\r\n", std::nullopt},
    };
    for (const auto& c : pauses) EXPECT_EQ(retry_after(c.headers, then), c.pause) << c.headers;
}

TEST_F(Courtesy, RetriesPassingFailuresWithGrowingPausesAndCountsThem) {
    struct Case {
        std::vector<RequestResult> answers;
        int attempts;
        long final_status;
        int retries;
    } cases[] = {
        // Two refusals, then the answer.
        {{answer(RequestOutcome::ok, 503), answer(RequestOutcome::ok, 429),
          answer(RequestOutcome::ok, 200)},
         3,
         200,
         2},
        // Three retries at most.
        {std::vector<RequestResult>(6, answer(RequestOutcome::ok, 502)), 4, 502, 3},
        // A lasting failure is not asked again.
        {{answer(RequestOutcome::ok, 404), answer(RequestOutcome::ok, 200)}, 1, 404, 0},
        // A host that asks for more than half a minute is left alone.
        {{answer(RequestOutcome::ok, 503, "HTTP/1.1 503 x\r\nRetry-After: 31\r\n\r\n"),
          answer(RequestOutcome::ok, 200)},
         1,
         503,
         0},
    };
    // on_waiting gets true as each pause begins and false as it ends, so each retry adds two
    // entries in that order. Pauses are checked only from below: with a 20 ms first backoff
    // doubling each time, each gap is at least half its base.
    for (const Case& c : cases) {
        RequestLedger ledger;
        std::vector<bool> waits;
        ledger.on_waiting = [&](bool waiting) { waits.push_back(waiting); };
        const RequestLedgerScope scope(&ledger);
        int attempts = 0;
        std::vector<std::chrono::steady_clock::time_point> at;
        const RequestResult result = with_retries([&] {
            at.push_back(std::chrono::steady_clock::now());
            return c.answers[attempts++];
        });
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(result.status, c.final_status);
        EXPECT_EQ(ledger.retries(), c.retries);
        EXPECT_EQ(waits.size(), 2u * c.retries);
        for (std::size_t i = 0; i < waits.size(); ++i) EXPECT_EQ(waits[i], i % 2 == 0);
        // Each pause is at least half its base: 10, 20, 40 ms.
        for (std::size_t i = 1; i < at.size(); ++i)
            EXPECT_GE(at[i] - at[i - 1], 10ms * (1 << (i - 1)));
    }
}

// A Retry-After of 1 s is waited out in full before the second try. In the second half, another
// thread sets the abort flag after 200 ms. That abort must cut a 20 s Retry-After wait short, with
// no further attempt.
TEST_F(Courtesy, HonoursRetryAfterAndEndsItsWaitOnAbort) {
    int attempts = 0;
    const auto started = std::chrono::steady_clock::now();
    with_retries([&] {
        return ++attempts == 1
                   ? answer(RequestOutcome::ok, 503, "HTTP/1.1 503 x\r\nRetry-After: 1\r\n\r\n")
                   : answer(RequestOutcome::ok, 200);
    });
    EXPECT_EQ(attempts, 2);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);

    attempts = 0;
    std::thread aborter([] {
        std::this_thread::sleep_for(200ms);
        set_requests_aborted(true);
    });
    const auto waiting = std::chrono::steady_clock::now();
    with_retries([&] {
        ++attempts;
        return answer(RequestOutcome::ok, 503, "HTTP/1.1 503 x\r\nRetry-After: 20\r\n\r\n");
    });
    aborter.join();
    EXPECT_EQ(attempts, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - waiting, 5s);
}

// A retry with nothing of the read queued is the read's end: it starts from the last backoff.
TEST_F(Courtesy, ARetryWithNothingQueuedStartsFromTheLastBackoff) {
    // An hour-long first backoff and a 1 ms last backoff tell the two paths apart. With work
    // queued, the retry waits out the hour until the aborter ends it after 200 ms, so only one
    // attempt is made. With nothing queued, the retry starts from the last backoff and the second
    // attempt comes at once.
    CourtesySettings settings = courtesy_settings();
    settings.first_backoff = std::chrono::hours(1);
    settings.last_backoff = 1ms;
    set_courtesy_settings(settings);
    RequestLedger ledger;
    const RequestLedgerScope scope(&ledger);
    for (const bool queued : {false, true}) {
        ledger.set_work_queued(queued);
        // done stops the aborter once with_retries returns, so a quick retry is not followed by a
        // stray abort.
        std::atomic<bool> done{false};
        // Ends the wait of an hour's backoff; with nothing queued only a generous bound.
        std::thread aborter([&] {
            const auto until = std::chrono::steady_clock::now() + (queued ? 200ms : 60s);
            while (!done && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(5ms);
            if (!done) set_requests_aborted(true);
        });
        int attempts = 0;
        with_retries([&] {
            return ++attempts == 1 ? answer(RequestOutcome::ok, 503)
                                   : answer(RequestOutcome::ok, 200);
        });
        done = true;
        aborter.join();
        // Clears the abort so the next pass starts fresh.
        set_requests_aborted(false);
        EXPECT_EQ(attempts, queued ? 1 : 2) << "queued " << queued;
    }
}

// The server counts requests in flight and keeps the highest count with a compare-exchange loop.
// Each request holds for 50 ms, so six concurrent clients would overlap past a limit of 2. Each
// client thread installs the ledger with its own scope.
TEST_F(Courtesy, KeepsToTheLimitPerHostAcrossThreadsAndStopsABlockingHost) {
    std::atomic<int> in_flight{0};
    std::atomic<int> most{0};
    RawServer server([&](const std::string&) {
        const int now = ++in_flight;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(50ms);
        --in_flight;
        return RawReply{.data = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"};
    });
    CourtesySettings two;
    two.max_per_host = 2;
    set_courtesy_settings(two);
    RequestLedger ledger;
    std::vector<std::thread> clients;
    for (int i = 0; i < 6; ++i)
        clients.emplace_back([&] {
            const RequestLedgerScope scope(&ledger);
            EXPECT_EQ(http_request_result(server.url("/x")).status, 200);
        });
    for (std::thread& client : clients) client.join();
    EXPECT_LE(most.load(), 2);
    const Text host = courtesy_host(server.url("/x"));
    EXPECT_EQ(ledger.requests(), (std::map<Text, int>{{host, 6}}));

    // The host is stopped only once kBlockedAnswersToStop blocked answers are noted, so it must
    // still be open before each note.
    for (int i = 0; i < kBlockedAnswersToStop; ++i) {
        EXPECT_FALSE(ledger.host_stopped(host));
        ledger.note_blocked(host);
    }
    // Once the host is stopped, the request is skipped and not counted, so the count stays at six.
    const RequestLedgerScope scope(&ledger);
    EXPECT_EQ(http_request_result(server.url("/x")).outcome, RequestOutcome::skipped);
    EXPECT_EQ(ledger.requests().at(host), 6);
}

}  // namespace
}  // namespace delist
