#pragma once
// Private to the web layer: one request on the calling thread's own libcurl easy handle, which
// keeps its connections alive between requests; the handle is on the process-wide share (DNS for
// every request, the cookie store only for the direct routine), with the bounds, the abort
// switch and the body and header sinks in place.

#include <curl/curl.h>

// Clocks and durations; <chrono> itself holds a literal that the GBK execution charset cannot take.
#include <thread>

#include "text/text.hpp"
#include "web/request_limits.hpp"
#include "web/request_result.hpp"

namespace delist {

// Owns a curl_slist of request header lines.
class HeaderList {
  public:
    HeaderList() = default;
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    ~HeaderList();

    void add(const Text& line);
    curl_slist* get() const { return list_; }

  private:
    curl_slist* list_ = nullptr;
};

class CurlTransfer {
  public:
    enum class Cookies { shared_store, none };

    CurlTransfer(Cookies cookies, const RequestLimits& limits);
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    // False when libcurl could not give a handle. Only one transfer per thread at a time.
    explicit operator bool() const { return handle_ != nullptr; }
    CURL* handle() const { return handle_; }

    // Runs the request within `time_left` and names how it ended; fails at once while requests
    // are aborted. The body and the header block are those of the last response received, as
    // far as they arrived.
    RequestOutcome perform(std::chrono::milliseconds time_left);
    Bytes& body() { return body_; }
    // The raw header block of the last response: status line, header lines, blank line, each
    // ending with CR LF.
    const Text& header_block() const { return header_block_; }
    long status() const;

  private:
    using Clock = std::chrono::steady_clock;

    static size_t on_body(char* data, size_t size, size_t count, void* self);
    static size_t on_header(char* data, size_t size, size_t count, void* self);
    static int on_progress(void* self, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up);
    CURLcode run();
    RequestOutcome outcome_of(CURLcode code) const;
    void heard(Clock::time_point now);

    CURL* handle_ = nullptr;
    CURLM* multi_ = nullptr;  // the thread's: it holds the connections kept alive
    RequestLimits limits_;
    Bytes body_;
    Text header_block_;
    // Why a callback of ours stopped the transfer; ok while none did.
    RequestOutcome stopped_ = RequestOutcome::ok;
    Clock::time_point last_heard_;
    bool answer_begun_ = false;
    Clock::time_point window_start_;
    curl_off_t window_bytes_ = 0;
    curl_off_t bytes_ = 0;
};

// True when libcurl accepts "http://" + host + ":" + port + "/" as an address.
bool valid_http_origin(const Text& host, int port);

}  // namespace delist
