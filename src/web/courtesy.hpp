#pragma once
// Politeness towards the hosts a read asks. At most a few requests are in flight to one host
// across every thread of the process, search pages start a little apart, requests that failed
// for a passing reason are asked again after a pause, and a ledger per read counts what was
// asked and retried and which hosts have blocked the read.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
// Clocks and durations; <chrono> itself holds a literal that the GBK execution charset cannot take.
#include <thread>

#include "text/text.hpp"
#include "web/request_result.hpp"

namespace delist {

struct CourtesySettings {
    int max_per_host = 6;  // as browsers keep
    std::chrono::milliseconds page_spacing{500};
    int retries = 3;
    // Doubled for every further retry, each wait drawn from half to one and a half times it.
    std::chrono::milliseconds first_backoff{500};
    // The same once nothing of the read waits for a thread: the few requests still in flight
    // are its end, and every pause of theirs is the read's own delay.
    std::chrono::milliseconds last_backoff{100};
    // A host that asks for a longer pause is not asked again within this read.
    std::chrono::milliseconds longest_retry_after{30000};
};

inline constexpr int kMaxPerHostLimit = 16;
inline constexpr int kMaxPageSpacingMs = 10000;

// The process's settings: DELIST_MAX_PER_HOST (1 to 16) and DELIST_PAGE_SPACING_MS (0 to 10000)
// from the environment, read once; a value out of range or not a number keeps the default.
CourtesySettings courtesy_settings();
void set_courtesy_settings(const CourtesySettings& settings);
CourtesySettings read_courtesy_settings(const std::function<const char*(const char*)>& lookup);

// After this many blocked answers a host is not asked again within the read.
inline constexpr int kBlockedAnswersToStop = 3;

// What one read asked of whom; shared by the read's threads.
class RequestLedger {
  public:
    // Called with true when a retry starts waiting and false when it ends (from any thread).
    std::function<void(bool waiting)> on_waiting;

    void count_request(const Text& host);
    void count_retry();
    void count_cache_hit();
    void waiting(bool waiting);
    void note_blocked(const Text& host);
    bool host_stopped(const Text& host) const;
    // Whether the read has work queued for its threads (told by its task pool); without a
    // pool, as at a read's start, there is.
    void set_work_queued(bool queued);
    bool work_queued() const;

    std::map<Text, int> requests() const;
    int retries() const;
    int cache_hits() const;

  private:
    mutable std::mutex mutex_;
    std::map<Text, int> requests_;
    std::map<Text, int> blocked_;
    int retries_ = 0;
    int cache_hits_ = 0;
    int waits_ = 0;
    std::atomic<bool> work_queued_{true};
};

// Binds the calling thread's requests to a ledger (nullptr: to none) for the scope's life.
class RequestLedgerScope {
  public:
    explicit RequestLedgerScope(RequestLedger* ledger);
    ~RequestLedgerScope();
    RequestLedgerScope(const RequestLedgerScope&) = delete;
    RequestLedgerScope& operator=(const RequestLedgerScope&) = delete;

  private:
    RequestLedger* previous_;
};
RequestLedger* current_ledger();

// One of a host's places in flight, held for the object's life; the host is "name:port" as
// courtesy_host gives it. Waits for a free place; fails at once while requests are aborted, and
// for a host the read has stopped asking (outcome skipped).
class HostPlace {
  public:
    explicit HostPlace(const Text& host);
    ~HostPlace();
    HostPlace(const HostPlace&) = delete;
    HostPlace& operator=(const HostPlace&) = delete;

    // ok when the place is held, else why not.
    RequestOutcome outcome() const { return outcome_; }

  private:
    Text host_;
    RequestOutcome outcome_ = RequestOutcome::ok;
};

// "name:port" of an address, the key of its host's places.
Text courtesy_host(const Text& address);

// Waits until a search page may start on the address's host: page_spacing after the last one
// started. False when requests were aborted meanwhile.
bool wait_page_turn(const Text& address);

// A connection cut or timed out, or a status that says "later": 429, 502, 503 or 504.
bool is_passing_failure(const RequestResult& result);
// The pause a Retry-After header of the header block asks for (seconds or an HTTP date, against
// now in seconds since the epoch); nullopt without a readable one.
std::optional<std::chrono::milliseconds> retry_after(const Text& header_block, long long now);

// How a retry loop decides: whether an attempt's result is worth asking again, and the pause
// its answer asked for, if any.
struct RetryRule {
    std::function<bool(const RequestResult&)> passing = is_passing_failure;
    std::function<std::optional<std::chrono::milliseconds>(const RequestResult&)> pause;
};

// Runs attempt and, while it fails for a passing reason, runs it again up to `retries` times
// after a backoff (or the pause the answer asked for), counting each retry in the thread's
// ledger; the backoff starts from last_backoff when the ledger has no work queued, and ends as
// that one would once the queue empties during the wait. The last
// attempt's result is returned; a pause longer than longest_retry_after ends the loop with it.
RequestResult with_retries(const std::function<RequestResult()>& attempt,
                           const RetryRule& rule = {});

}  // namespace delist
