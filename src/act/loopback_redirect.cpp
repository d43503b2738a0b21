#include "act/loopback_redirect.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Clocks and durations; <chrono> itself holds a literal that the GBK execution charset cannot take.
#include <map>
#include <thread>

namespace delist {

namespace {

constexpr std::size_t kMaxRequest = 16 * 1024;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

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

// The request line's target, or empty when none arrived in time.
std::string read_target(int client, int timeout_ms) {
    std::string request;
    char buffer[2048];
    while (request.find("\r\n") == std::string::npos && request.size() < kMaxRequest) {
        pollfd wait_for{client, POLLIN, 0};
        if (poll(&wait_for, 1, timeout_ms) <= 0) return {};
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return {};
        request.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t first = request.find(' ');
    const std::size_t second = request.find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos) return {};
    return request.substr(first + 1, second - first - 1);
}

}  // namespace

LoopbackRedirect::LoopbackRedirect() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return;
    }
    socket_ = fd;
    port_ = ntohs(address.sin_port);
}

LoopbackRedirect::~LoopbackRedirect() {
    if (socket_ >= 0) close(socket_);
}

std::string LoopbackRedirect::redirect_uri() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/callback";
}

LoopbackRedirect::Result LoopbackRedirect::wait(const std::string& state, int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (ok()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd wait_for{socket_, POLLIN, 0};
        if (poll(&wait_for, 1, static_cast<int>(left)) <= 0) continue;
        const int client = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const std::string target = read_target(client, 5000);
        if (target.rfind("/callback", 0) != 0) {
            // The browser asks for other things too (an icon); they are no answer.
            answer(client, 404, "这里没有内容\n");
            close(client);
            continue;
        }
        auto values = query_of(target);
        Result result;
        if (values["state"] != state) {
            // Not the answer to this program's request: someone else's page sent it.
            answer(client, 400, "这个应答不属于本次授权, 已拒绝。请回到程序重新授权。\n");
            result.error = "the answer's state is not the one sent; authorization refused";
        } else if (!values["code"].empty()) {
            answer(client, 200, "下架规划已获得授权, 可以关闭这个页面, 回到程序了。\n");
            result.code = values["code"];
        } else {
            answer(client, 400, "平台没有给出授权码: 请回到程序重新授权。\n");
            result.error =
                "the platform sent no code: " + values["error"] + " " + values["error_description"];
        }
        close(client);
        return result;
    }
    return {{}, "no answer from the browser in time"};
}

}  // namespace delist
