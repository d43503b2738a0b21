#include "web/curl_transfer.hpp"

#include <array>
#include <mutex>
#include <string>
#include <string_view>

#include "web/request_abort.hpp"

namespace delist {

namespace {

// The process-wide share: DNS answers are reused by every request on any thread, and the direct
// routine's cookies live here. Connections are not shared: libcurl does not support one
// connection cache used by several threads at once. Never freed: worker threads may still be
// inside a request while the program ends.
struct SharedState {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* state) {
    static_cast<SharedState*>(state)->locks[data].lock();
}

void unlock_share(CURL*, curl_lock_data data, void* state) {
    static_cast<SharedState*>(state)->locks[data].unlock();
}

SharedState* shared_state() {
    static SharedState* state = [] {
        curl_global_init(CURL_GLOBAL_ALL);
        auto* s = new SharedState;
        s->share = curl_share_init();
        if (s->share != nullptr) {
            curl_share_setopt(s->share, CURLSHOPT_LOCKFUNC, lock_share);
            curl_share_setopt(s->share, CURLSHOPT_UNLOCKFUNC, unlock_share);
            curl_share_setopt(s->share, CURLSHOPT_USERDATA, s);
            curl_share_setopt(s->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
            // Sharing cookies does not switch an easy handle's cookie engine on; only the
            // direct routine does that.
            curl_share_setopt(s->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        }
        return s;
    }();
    return state;
}

// A thread's requests keep their connections open in its own connection cache: one host per
// routine at a time, and a few spare entries for a read that spreads over the search, item and
// gateway hosts.
constexpr long kConnectionsPerThread = 8;

// How long a transfer waits for its sockets before it looks at the abort switch again: the bound
// on how late an abort ends a request.
constexpr int kAbortPollMs = 50;

// Each thread keeps its own two handles (the direct routine's with the cookie engine on, the
// request-object routine's without) and one multi handle that runs them, for as long as it lives,
// so that its connections stay open between requests and are never touched by another thread.
class ThreadHandles {
  public:
    ThreadHandles() = default;
    ThreadHandles(const ThreadHandles&) = delete;
    ThreadHandles& operator=(const ThreadHandles&) = delete;
    ~ThreadHandles() {
        if (multi_ != nullptr) curl_multi_cleanup(multi_);
        for (CURL* handle : handles_) {
            if (handle != nullptr) curl_easy_cleanup(handle);
        }
    }

    // The thread's handle of that kind with every option back at its default; its connections
    // and the share stay.
    CURL* take(CurlTransfer::Cookies cookies) {
        CURL*& handle = handles_[cookies == CurlTransfer::Cookies::shared_store ? 0 : 1];
        if (handle == nullptr) {
            handle = curl_easy_init();
        } else {
            // A reset forgets libcurl's list of cookie files without freeing it; emptied first,
            // nothing leaks. The shared cookies stay in the share.
            if (cookies == CurlTransfer::Cookies::shared_store) {
                curl_easy_setopt(handle, CURLOPT_COOKIEFILE, nullptr);
            }
            curl_easy_reset(handle);
        }
        return handle;
    }

    CURLM* multi() {
        if (multi_ == nullptr) {
            multi_ = curl_multi_init();
            if (multi_ != nullptr)
                curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kConnectionsPerThread);
        }
        return multi_;
    }

  private:
    std::array<CURL*, 2> handles_{};
    CURLM* multi_ = nullptr;
};

}  // namespace

HeaderList::~HeaderList() {
    curl_slist_free_all(list_);
}

void HeaderList::add(const Text& line) {
    curl_slist* grown = curl_slist_append(list_, line.c_str());
    if (grown != nullptr) list_ = grown;
}

CurlTransfer::CurlTransfer(Cookies cookies, const RequestLimits& limits) : limits_(limits) {
    SharedState* state = shared_state();
    thread_local ThreadHandles handles;
    multi_ = handles.multi();
    handle_ = multi_ != nullptr ? handles.take(cookies) : nullptr;
    if (handle_ == nullptr) return;
    if (state->share != nullptr) curl_easy_setopt(handle_, CURLOPT_SHARE, state->share);
    if (cookies == Cookies::shared_store) curl_easy_setopt(handle_, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(handle_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body));
    curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle_, CURLOPT_HEADERDATA, this);
    // No proxy unless the caller names one: the environment's proxy settings do not apply.
    curl_easy_setopt(handle_, CURLOPT_PROXY, "");
    if (!limits_.ca_file.empty())
        curl_easy_setopt(handle_, CURLOPT_CAINFO, limits_.ca_file.c_str());
}

RequestOutcome CurlTransfer::perform(std::chrono::milliseconds time_left) {
    body_.clear();
    header_block_.clear();
    stopped_ = RequestOutcome::ok;
    if (requests_aborted()) return RequestOutcome::aborted;
    if (time_left <= std::chrono::milliseconds::zero()) return RequestOutcome::total_timeout;
    curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, static_cast<long>(time_left.count()));
    answer_begun_ = false;
    bytes_ = 0;
    last_heard_ = Clock::now();
    return outcome_of(run());
}

// The transfer runs on the thread's multi handle in short polls rather than in
// curl_easy_perform, whose progress calls come only once a second while a server is silent: an
// abort then ends the request within kAbortPollMs.
CURLcode CurlTransfer::run() {
    if (curl_multi_add_handle(multi_, handle_) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode result = CURLE_FAILED_INIT;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi_, &running) != CURLM_OK) break;
        bool done = false;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle_) {
                result = message->data.result;
                done = true;
            }
        }
        if (done || running == 0) break;
        if (requests_aborted()) {
            stopped_ = RequestOutcome::aborted;
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_poll(multi_, nullptr, 0, kAbortPollMs, nullptr) != CURLM_OK) break;
    }
    curl_multi_remove_handle(multi_, handle_);
    return result;
}

long CurlTransfer::status() const {
    long status = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

RequestOutcome CurlTransfer::outcome_of(CURLcode code) const {
    if (stopped_ != RequestOutcome::ok) return stopped_;
    switch (code) {
        case CURLE_OK:
            return RequestOutcome::ok;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return RequestOutcome::no_connection;
        case CURLE_OPERATION_TIMEDOUT: {
            curl_off_t connected = 0;
            curl_easy_getinfo(handle_, CURLINFO_CONNECT_TIME_T, &connected);
            return connected == 0 ? RequestOutcome::connect_timeout : RequestOutcome::total_timeout;
        }
        case CURLE_FILESIZE_EXCEEDED:
        case CURLE_OUT_OF_MEMORY:
            return RequestOutcome::too_large;
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
            return RequestOutcome::truncated;
        case CURLE_RECV_ERROR:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            return RequestOutcome::bad_answer;
        case CURLE_TOO_MANY_REDIRECTS:
            return RequestOutcome::too_many_redirects;
        case CURLE_UNSUPPORTED_PROTOCOL: {
            // Also a redirect to a scheme other than http and https; one to http was refused
            // because it left https.
            long redirects = 0;
            char* address = nullptr;
            curl_easy_getinfo(handle_, CURLINFO_REDIRECT_COUNT, &redirects);
            curl_easy_getinfo(handle_, CURLINFO_EFFECTIVE_URL, &address);
            const bool to_http =
                address != nullptr && std::string_view(address).starts_with("http:");
            return redirects > 0 && to_http ? RequestOutcome::refused_redirect
                                            : RequestOutcome::refused_address;
        }
        case CURLE_URL_MALFORMAT:
            return RequestOutcome::refused_address;
        // Not trusted, self-signed, expired or for another name.
        case CURLE_PEER_FAILED_VERIFICATION:
            return RequestOutcome::bad_certificate;
        case CURLE_ABORTED_BY_CALLBACK:
            return RequestOutcome::aborted;
        default:
            return RequestOutcome::failed;
    }
}

void CurlTransfer::heard(Clock::time_point now) {
    last_heard_ = now;
    if (!answer_begun_) {
        answer_begun_ = true;
        window_start_ = now;
        window_bytes_ = bytes_;
    }
}

size_t CurlTransfer::on_body(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    const size_t n = size * count;
    if (transfer->body_.size() + n > transfer->limits_.max_body) {
        transfer->stopped_ = RequestOutcome::too_large;
        return 0;
    }
    transfer->body_.insert(transfer->body_.end(), data, data + n);
    transfer->heard(Clock::now());
    return n;
}

size_t CurlTransfer::on_header(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    const size_t n = size * count;
    const std::string_view line(data, n);
    // Every status line opens a new response (a redirect, an interim 100): keep only the last.
    if (line.starts_with("HTTP/")) transfer->header_block_.clear();
    if (transfer->header_block_.size() + n > transfer->limits_.max_headers) {
        transfer->stopped_ = RequestOutcome::too_large;
        return 0;
    }
    for (char c : line) {
        if (c != '\0') transfer->header_block_ += c;
    }
    transfer->heard(Clock::now());
    return n;
}

// Called at least once a second while a transfer runs: the abort switch, the idle rule and the
// minimum speed are kept here.
int CurlTransfer::on_progress(void* self, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    const Clock::time_point now = Clock::now();
    if (requests_aborted()) {
        transfer->stopped_ = RequestOutcome::aborted;
        return 1;
    }
    // Bytes sent count as activity too: a large POST body is not silence.
    if (down + up != transfer->bytes_) {
        transfer->bytes_ = down + up;
        transfer->last_heard_ = now;
    }
    if (now - transfer->last_heard_ >= transfer->limits_.idle) {
        transfer->stopped_ = RequestOutcome::idle_timeout;
        return 1;
    }
    // The speed counts only once the answer has begun, so a server that thinks before it
    // answers meets the idle rule, not this one.
    if (transfer->answer_begun_ && now - transfer->window_start_ >= transfer->limits_.slow_window) {
        const auto window_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - transfer->window_start_)
                .count();
        const curl_off_t wanted = transfer->limits_.min_bytes_per_second * window_ms / 1000;
        if (transfer->bytes_ - transfer->window_bytes_ < wanted) {
            transfer->stopped_ = RequestOutcome::too_slow;
            return 1;
        }
        transfer->window_start_ = now;
        transfer->window_bytes_ = transfer->bytes_;
    }
    return 0;
}

bool valid_http_origin(const Text& host, int port) {
    if (host.empty() || port < 1 || port > 65535) return false;
    shared_state();
    CURLU* url = curl_url();
    if (url == nullptr) return false;
    const Text origin = "http://" + host + ":" + std::to_string(port) + "/";
    bool ok = curl_url_set(url, CURLUPART_URL, origin.c_str(), 0) == CURLUE_OK;
    // The host must be the whole host part, not something read as user, query or fragment.
    char* parsed = nullptr;
    ok = ok && curl_url_get(url, CURLUPART_HOST, &parsed, 0) == CURLUE_OK && parsed == host;
    curl_free(parsed);
    curl_url_cleanup(url);
    return ok;
}

}  // namespace delist
