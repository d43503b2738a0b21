// The loopback listener against local processes that are not the browser: a client dripping
// bytes, a flood of idle connections and forged callbacks neither hold it up nor end it; only
// the callback with the state sent and a code does.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
// Clocks and durations; <chrono> itself holds a literal that the GBK execution charset cannot take.
#include <thread>
#include <vector>

#include "act/loopback_redirect.hpp"

namespace delist {
namespace {

// A generous bound: the login must end by the callback, long before this.
constexpr int kLongWaitMs = 60000;

// A connection to the listener, closed with the object.
class Connection {
  public:
    explicit Connection(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Connection() { close(fd_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool connected() const { return connected_; }
    bool send_text(const std::string& text) {
        return send(fd_, text.data(), text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(text.size());
    }
    // Everything until the listener closes the connection.
    std::string reply() {
        std::string all;
        char buffer[1024];
        ssize_t n = 0;
        while ((n = recv(fd_, buffer, sizeof buffer, 0)) > 0)
            all.append(buffer, static_cast<std::size_t>(n));
        return all;
    }

  private:
    int fd_;
    bool connected_ = false;
};

std::string get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// The status line of one request's answer.
std::string status_of(int port, const std::string& target) {
    Connection browser(port);
    if (!browser.connected() || !browser.send_text(get(target))) return "no connection";
    const std::string reply = browser.reply();
    return reply.substr(0, reply.find("\r\n"));
}

TEST(LoopbackRedirectTest, ForgedCallbacksGetAnErrorPageAndTheListenerGoesOn) {
    LoopbackRedirect redirect;
    ASSERT_TRUE(redirect.ok());
    const int port = redirect.port();
    std::vector<std::string> statuses;
    std::thread visitors([&] {
        for (const char* target :
             {"/callback?code=stolen&state=0000", "/callback?state=right", "/callback",
              "/favicon.ico", "/callback?state=right&error=access_denied",
              "/callback?code=the-code&state=right"})
            statuses.push_back(status_of(port, target));
    });
    const LoopbackRedirect::Result result = redirect.wait("right", kLongWaitMs);
    visitors.join();
    EXPECT_EQ(result.code, "the-code") << result.error;
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"HTTP/1.1 400 Bad Request", "HTTP/1.1 400 Bad Request",
                                        "HTTP/1.1 400 Bad Request", "HTTP/1.1 404 Not Found",
                                        "HTTP/1.1 400 Bad Request", "HTTP/1.1 200 OK"}));
}

TEST(LoopbackRedirectTest, ADripAndAnIdleFloodDoNotHoldUpTheCallback) {
    LoopbackRedirect redirect;
    ASSERT_TRUE(redirect.ok());
    const int port = redirect.port();
    std::atomic<bool> done{false};
    std::string status;
    std::thread others([&] {
        std::vector<std::unique_ptr<Connection>> idle;
        for (int i = 0; i < 40; ++i) idle.push_back(std::make_unique<Connection>(port));
        Connection drip(port);
        drip.send_text("G");
        // The real callback arrives while every other connection is still open.
        status = status_of(port, "/callback?code=c1&state=s1");
        while (!done) {
            drip.send_text("E");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const LoopbackRedirect::Result result = redirect.wait("s1", kLongWaitMs);
    done = true;
    others.join();
    EXPECT_EQ(result.code, "c1") << result.error;
    EXPECT_EQ(status, "HTTP/1.1 200 OK");
}

TEST(LoopbackRedirectTest, TheDeadlineEndsTheWaitWhateverTheClientsDo) {
    LoopbackRedirect redirect;
    ASSERT_TRUE(redirect.ok());
    const int port = redirect.port();
    std::atomic<bool> done{false};
    std::thread others([&] {
        // A forged callback first, then a drip that never finishes its request line.
        status_of(port, "/callback?code=stolen&state=0000");
        Connection drip(port);
        while (!done && drip.send_text("x"))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    // An injected short deadline: the wait must end by it, not by the drip.
    const LoopbackRedirect::Result result = redirect.wait("right", 300);
    done = true;
    others.join();
    EXPECT_TRUE(result.code.empty());
    EXPECT_NE(result.error.find("in time"), std::string::npos) << result.error;
}

}  // namespace
}  // namespace delist
