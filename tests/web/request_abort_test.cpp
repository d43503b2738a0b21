#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "raw_server.hpp"
#include "web/http_object_request.hpp"
#include "web/http_request.hpp"
#include "web/request_abort.hpp"

namespace delist {
namespace {

using testing::http_reply;
using testing::RawReply;
using testing::RawServer;

class RequestAbort : public ::testing::Test {
  protected:
    void TearDown() override { set_requests_aborted(false); }
};

TEST_F(RequestAbort, EndsStalledRequestsOfBothRoutines) {
    RawServer stalled([](const std::string&) {
        return RawReply{.data = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf",
                        .stall = std::chrono::seconds(25)};
    });
    auto direct =
        std::async(std::launch::async, [&] { return http_request_result(stalled.url("/d")); });
    auto object = std::async(std::launch::async, [&] {
        ObjectRequestOptions options;
        options.timeout_seconds = -1;
        return http_object_request_result(stalled.url("/o"), options);
    });
    while (stalled.requests().size() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    EXPECT_FALSE(requests_aborted());
    set_requests_aborted(true);
    EXPECT_TRUE(requests_aborted());
    // Both would otherwise wait for the 30-second idle limit; a silent server must not keep them
    // until libcurl's next once-a-second progress call either (a closing window waits for them).
    const auto aborted_at = std::chrono::steady_clock::now();
    ASSERT_EQ(direct.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(object.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - aborted_at, std::chrono::milliseconds(500));
    // What arrived before the switch is not the page.
    EXPECT_EQ(direct.get().outcome, RequestOutcome::aborted);
    EXPECT_EQ(object.get().outcome, RequestOutcome::aborted);
}

TEST_F(RequestAbort, NewRequestsFailAtOnceUntilTheSwitchIsReleased) {
    RawServer server([](const std::string&) { return http_reply("live"); });
    set_requests_aborted(true);
    Text response_headers = "old";
    EXPECT_EQ(http_request(server.url("/"), "", "", nullptr, "", &response_headers), Bytes{});
    EXPECT_EQ(response_headers, "");
    EXPECT_EQ(http_object_request_text(server.url("/")), "");
    EXPECT_EQ(http_request_result(server.url("/")).outcome, RequestOutcome::aborted);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(server.requests().empty());

    set_requests_aborted(false);
    EXPECT_EQ(http_request_text(server.url("/")), "live");
    EXPECT_EQ(http_object_request_text(server.url("/")), "live");
}

// Two operations on two threads, each bound to its own flag: cancelling one ends its request in
// flight and its later ones, and leaves the other's and everyone else's alone.
TEST_F(RequestAbort, ACancelScopeEndsOnlyItsOwnThreadsRequests) {
    RawServer stalled([](const std::string&) {
        return RawReply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf",
                        std::chrono::seconds(25)};
    });
    std::atomic<bool> cancel_a{false};
    std::atomic<bool> cancel_b{false};
    auto operation = [&](std::atomic<bool>* flag, const std::string& path) {
        const RequestCancelScope scope(flag);
        const RequestOutcome first = http_request_result(stalled.url(path)).outcome;
        // Still cancelled: a later request of the operation fails without being sent.
        const RequestOutcome second = http_request_result(stalled.url(path + "/again")).outcome;
        return std::make_pair(first, second);
    };
    auto a = std::async(std::launch::async, operation, &cancel_a, "/a");
    auto b = std::async(std::launch::async, operation, &cancel_b, "/b");
    while (stalled.requests().size() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    cancel_a = true;
    ASSERT_EQ(a.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto [first, second] = a.get();
    EXPECT_EQ(first, RequestOutcome::aborted);
    EXPECT_EQ(second, RequestOutcome::aborted);
    EXPECT_FALSE(requests_aborted());
    EXPECT_EQ(b.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    EXPECT_EQ(stalled.requests().size(), 2u);

    cancel_b = true;
    ASSERT_EQ(b.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(b.get().first, RequestOutcome::aborted);
}

}  // namespace
}  // namespace delist
