#pragma once
// The bounds every request keeps, and both routines with their bounds open: for the web layer's
// tests, so that each bound can be exercised without waiting for its real value, and for a caller
// that must set one of its own (the shop's write calls, whose time-out a test shortens).

// Clocks and durations; <chrono> itself holds a literal that the GBK execution charset cannot take.
#include <cstddef>
#include <thread>

#include "text/text.hpp"
#include "web/http_object_request.hpp"
#include "web/http_request.hpp"
#include "web/request_result.hpp"

namespace delist {

// The largest marketplace page is a few hundred KiB; 16 MiB leaves room for any real answer and
// stops an endless body long before it hurts the process.
inline constexpr std::size_t kMaxBodyBytes = 16u << 20;
// libcurl refuses single header lines over 100 KiB; the whole block gets a bound of its own so a
// flood of short lines cannot grow it either.
inline constexpr std::size_t kMaxHeaderBytes = 256u << 10;
// A page compresses about ten to one; 64 MiB is four real pages' worth of any bound above.
inline constexpr std::size_t kMaxInflatedBytes = 64u << 20;
// Text compresses at most about 20 to 1 in practice, a bomb about 1000 to 1: past the first MiB,
// an output over 200 times the input consumed is a bomb and stops there.
inline constexpr std::size_t kInflateRatioFrom = 1u << 20;
inline constexpr std::size_t kMaxInflateRatio = 200;
// A server that accepts nothing for 15 s is as good as absent.
inline constexpr std::chrono::milliseconds kConnectTimeout = std::chrono::seconds(15);
// The gateway can think for a while before it answers; 30 s of silence means it will not.
inline constexpr std::chrono::milliseconds kIdleTimeout = std::chrono::seconds(30);
// No page takes a minute on any working connection; a drip that keeps the idle rule at bay
// still ends here.
inline constexpr std::chrono::milliseconds kTotalTimeout = std::chrono::seconds(60);
// Under 1 KiB/s for 15 s once the answer has begun: a page would take minutes at that speed.
inline constexpr long kMinBytesPerSecond = 1024;
inline constexpr std::chrono::milliseconds kSlowWindow = std::chrono::seconds(15);
// Real pages redirect once or twice; more than 10 is a loop.
inline constexpr int kMaxRedirects = 10;

struct RequestLimits {
    std::chrono::milliseconds connect = kConnectTimeout;
    std::chrono::milliseconds idle = kIdleTimeout;
    std::chrono::milliseconds total = kTotalTimeout;
    long min_bytes_per_second = kMinBytesPerSecond;
    std::chrono::milliseconds slow_window = kSlowWindow;
    std::size_t max_body = kMaxBodyBytes;
    std::size_t max_headers = kMaxHeaderBytes;
    int max_redirects = kMaxRedirects;
    // Certificates are checked against the system's store; a test trusts its own authority
    // through a file of its own here.
    Text ca_file;
};

RequestResult http_request_limited(const RequestLimits& limits, const Text& url, const Text& method,
                                   const Text& proxy, Text* headers, const Text& body,
                                   Redirects redirects = Redirects::any_host);
RequestResult http_object_request_limited(const RequestLimits& limits, const Text& address,
                                          ObjectRequestOptions& options);

// True when the text holds a byte that must never reach a request line or header: CR, LF, NUL.
bool has_control_character(const Text& text);

}  // namespace delist
