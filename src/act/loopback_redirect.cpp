#include "act/loopback_redirect.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Clocks and durations; <chrono> itself holds a literal that the GBK execution charset cannot take.
#include <algorithm>
#include <cerrno>
#include <map>
#include <thread>
#include <vector>

namespace delist {

namespace {

// Bytes a connection may send without completing its request line before it gets a 400.
constexpr std::size_t kMaxRequest = 16 * 1024;

// -1 for anything that is not a hex digit, so callers test each digit before using it.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%XX" becomes one byte and "+" a space; a "%" without two hex digits after it stays as it is:
// "a%2Fb+c" gives "a/b c", "%G1" stays "%G1".
std::string percent_decode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

// Only the part after the first "?" counts; pairs without "=" are skipped, and emplace keeps the
// first of duplicate names: "/callback?state=x&code=y&state=z" gives state "x".
std::map<std::string, std::string> query_of(const std::string& target) {
    std::map<std::string, std::string> values;
    const std::size_t mark = target.find('?');
    if (mark == std::string::npos) return values;
    std::size_t start = mark + 1;
    while (start < target.size()) {
        std::size_t amp = target.find('&', start);
        if (amp == std::string::npos) amp = target.size();
        const std::string pair = target.substr(start, amp - start);
        const std::size_t eq = pair.find('=');
        if (eq != std::string::npos)
            values.emplace(percent_decode(pair.substr(0, eq)), percent_decode(pair.substr(eq + 1)));
        start = amp + 1;
    }
    return values;
}

// Status 200 and 404 get their own reason text; everything else is sent as Bad Request.
// MSG_NOSIGNAL keeps a closed browser connection from raising SIGPIPE, and a failed send just ends
// the reply.
void answer(int client, int status, const std::string& text) {
    const std::string reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Bad Request";
    const std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                              "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                              std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
    std::size_t sent = 0;
    while (sent < reply.size()) {
        const ssize_t n = send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
}

// The request line's target once the whole line has arrived; empty otherwise.
std::string target_of(const std::string& request) {
    // "GET /callback?code=1 HTTP/1.1\r\n" gives "/callback?code=1"; both spaces must come before
    // the line end.
    const std::size_t line_end = request.find("\r\n");
    const std::size_t first = request.find(' ');
    if (line_end == std::string::npos || first >= line_end) return {};
    const std::size_t second = request.find(' ', first + 1);
    if (second == std::string::npos || second > line_end) return {};
    return request.substr(first + 1, second - first - 1);
}

// A browser opens a few connections at once; more than this at a time are someone else's, and
// the one that has waited longest gives way to a new one.
constexpr std::size_t kMaxClients = 16;
// How often a wait that can be stopped looks whether it is to stop.
constexpr long long kStopCheckMs = 200;

// One accepted connection and the bytes it has sent so far.
struct Client {
    int fd;
    std::string request;
};

}  // namespace

// Port 0 lets the kernel choose a free port, which getsockname then reads back; on any failure
// socket_ stays -1 and ok() is false.
LoopbackRedirect::LoopbackRedirect() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return;
    }
    socket_ = fd;
    port_ = ntohs(address.sin_port);
}

// Only the listening socket lives here; accepted connections are all closed before wait returns.
LoopbackRedirect::~LoopbackRedirect() {
    if (socket_ >= 0) close(socket_);
}

std::string LoopbackRedirect::redirect_uri() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/callback";
}

LoopbackRedirect::Result LoopbackRedirect::wait(const std::string& state, int timeout_ms,
                                                const std::function<bool()>& stopped) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // Every connection is served as its bytes come, so none (a drip, an idle flood) can hold
    // up another; all of them end at the deadline.
    std::vector<Client> clients;
    // Closing and erasing shifts every later index down by one, which is why the serving loop
    // walks from the end.
    auto drop = [&clients](std::size_t i) {
        close(clients[i].fd);
        clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
    };
    Result result;
    std::string refusal;  // the last callback that did not end the wait, for the time-out
    // The loop ends with a code, at the deadline, when stopped() holds, or if the listener is
    // gone.
    while (ok() && result.code.empty()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || (stopped && stopped())) break;
        // waiting[0] is the listener and waiting[i + 1] is clients[i]; the list is built before
        // any drop, and drops from the end leave lower indices matching.
        std::vector<pollfd> waiting{{socket_, POLLIN, 0}};
        for (const Client& client : clients) waiting.push_back({client.fd, POLLIN, 0});
        // With a stop test, poll wakes at least every kStopCheckMs so stopped() is asked a few
        // times a second.
        const auto turn = stopped ? std::min<long long>(left, kStopCheckMs) : left;
        // A time-out or an interrupted poll just goes round again to recheck the deadline.
        if (poll(waiting.data(), waiting.size(), static_cast<int>(turn)) <= 0) continue;
        // Backwards, so drop(i) moves no connection not yet visited; no more are served once a
        // code is taken.
        for (std::size_t i = clients.size(); i-- > 0 && result.code.empty();) {
            if (waiting[i + 1].revents == 0) continue;
            Client& client = clients[i];
            char buffer[2048];
            const ssize_t n = recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            // Nothing to read yet: the connection waits for the next round. Zero bytes (closed) or
            // another error drops it.
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) {
                drop(i);
                continue;
            }
            client.request.append(buffer, static_cast<std::size_t>(n));
            const std::string target = target_of(client.request);
            // Line end present but no target means a malformed line; no line end after kMaxRequest
            // bytes is too much. Otherwise wait for more bytes.
            if (target.empty()) {
                if (client.request.find("\r\n") != std::string::npos ||
                    client.request.size() >= kMaxRequest) {
                    answer(client.fd, 400, "这不是一个请求。\n");
                    drop(i);
                }
                continue;
            }
            // rfind with position 0 tests that the target starts with "/callback".
            if (target.rfind("/callback", 0) != 0) {
                // The browser asks for other things too (an icon); they are no answer.
                answer(client.fd, 404, "这里没有内容\n");
            } else {
                auto values = query_of(target);
                // operator[] adds an empty value for a missing name, so an absent state compares
                // as empty.
                if (values["state"] != state) {
                    // Not the answer to this program's request: someone else's page sent it.
                    answer(client.fd, 400,
                           "这个应答不属于本次授权, 已拒绝。请回到程序重新授权。\n");
                    // Kept only to explain a later time-out; the wait goes on.
                    refusal = "a callback with another state was refused";
                } else if (values["code"].empty()) {
                    answer(client.fd, 400, "平台没有给出授权码: 请回到程序重新授权。\n");
                    refusal = "the platform sent no code: " + values["error"] + " " +
                              values["error_description"];
                } else {
                    answer(client.fd, 200, "下架规划已获得授权, 可以关闭这个页面, 回到程序了。\n");
                    result.code = values["code"];
                }
            }
            // Every connection that delivered a whole request line gets exactly one reply and is
            // closed.
            drop(i);
        }
        // New connections are accepted after the served ones, and none once a code is in hand.
        if (result.code.empty() && (waiting[0].revents & POLLIN) != 0) {
            const int fd = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                // Connections are appended, so clients[0] is the one waiting longest.
                if (clients.size() == kMaxClients) drop(0);
                clients.push_back({fd, {}});
            }
        }
    }
    while (!clients.empty()) drop(clients.size() - 1);
    // The error is set only when no code came, with the last refusal if there was one.
    if (result.code.empty())
        result.error = "no answer from the browser in time" +
                       (refusal.empty() ? std::string() : " (" + refusal + ")");
    return result;
}

}  // namespace delist
