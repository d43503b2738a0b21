/*
 * Holds every outgoing request to per-host limits shared by the whole process, and retries the
 * requests whose failures pass. A HostPlace waits on a shared condition variable until its host
 * key, host:port from courtesy_host, has fewer than max_per_host requests in flight, and gives its
 * place back when destroyed. wait_page_turn spaces page fetches to one host by booking their start
 * times ahead. with_retries repeats an attempt while its RetryRule says the failure passes,
 * pausing for the rule's pause, the Retry-After header or a randomised backoff. A per-thread
 * RequestLedger, installed by RequestLedgerScope, counts the work, and each wait checks
 * requests_aborted in 50 ms steps.
 */
#include "web/courtesy.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <random>

#include "web/http_request.hpp"
#include "web/request_abort.hpp"

namespace delist {

namespace {

using Clock = std::chrono::steady_clock;
// Waits are cut into short steps so that an abort ends them at once.
constexpr std::chrono::milliseconds kAbortCheck{50};

// Guards settings_override, which set_courtesy_settings writes and courtesy_settings reads from
// any thread.
std::mutex settings_mutex;
std::optional<CourtesySettings> settings_override;

// Each thread has its own ledger, so threads working on separate reads count separately.
thread_local RequestLedger* thread_ledger = nullptr;

struct HostState {
    int in_flight = 0;
    Clock::time_point next_page{};
};

// Every host's places and page turns, for the whole process.
struct Hosts {
    std::mutex mutex;
    // Signalled when a place is given back or the settings change. Waiters also wake every
    // kAbortCheck to notice an abort.
    std::condition_variable freed;
    std::map<Text, HostState> states;
};

// Built on the first call and shared by every thread from then on.
Hosts& hosts() {
    static Hosts instance;
    return instance;
}

// Null, empty or out-of-range values, or any trailing characters, give nothing, so the default
// stays in force: "12ms" and "0" for a minimum of 1 are both ignored. Since strtol is used,
// leading white space and a sign are accepted.
std::optional<int> number_in(const char* text, int low, int high) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < low || value > high) return std::nullopt;
    return static_cast<int>(value);
}

// Sleeps until `until`, in steps; false when requests were aborted first. With `sooner`, the
// sleep ends at that time instead once `cut_short` says so.
bool sleep_until(Clock::time_point until, Clock::time_point sooner = Clock::time_point::max(),
                 const std::function<bool()>& cut_short = {}) {
    // Before sooner, it sleeps toward the earlier of the two times. From sooner on, it re-checks
    // cut_short at least every 50 ms. For example, with until at 4 s, sooner at 1 s and cut_short
    // turning true at 2 s, it returns true at about 2 s.
    for (;;) {
        if (requests_aborted()) return false;
        const auto now = Clock::now();
        if (now >= until || (now >= sooner && cut_short && cut_short())) return true;
        const auto next = now < sooner && cut_short ? std::min(until, sooner) : until;
        std::this_thread::sleep_for(std::min<Clock::duration>(next - now, kAbortCheck));
    }
}

// The base is the first backoff doubled on each retry. With last set, the smaller of last_backoff
// and first_backoff is used as the start. The result is then spread at random from half to one and
// a half times the base: with a first backoff of 1000 ms, retry 2 waits between 2000 and 6000 ms.
std::chrono::milliseconds backoff(const CourtesySettings& settings, int retry, bool last) {
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_real_distribution<double> spread(0.5, 1.5);
    const auto first =
        last ? std::min(settings.last_backoff, settings.first_backoff) : settings.first_backoff;
    const double base = static_cast<double>(first.count()) * (1 << retry);
    return std::chrono::milliseconds(static_cast<long long>(base * spread(random)));
}

// Takes the first header line whose name, trimmed and lower-cased, equals name, so name must be
// given in lower case. A missing header gives the empty text.
Text header_value(const Text& header_block, const Text& name) {
    for (const Text& line : split_text(header_block, "\r\n")) {
        const auto colon = line.find(':');
        if (colon == Text::npos) continue;
        if (to_lower(trim_spaces(line.substr(0, colon))) == name)
            return trim_spaces(line.substr(colon + 1));
    }
    return {};
}

}  // namespace

// Takes the lookup as an argument, so any source of names can be read. A variable that is missing
// or out of range keeps the CourtesySettings default.
CourtesySettings read_courtesy_settings(const std::function<const char*(const char*)>& lookup) {
    CourtesySettings settings;
    if (const auto limit = number_in(lookup("DELIST_MAX_PER_HOST"), 1, kMaxPerHostLimit))
        settings.max_per_host = *limit;
    if (const auto spacing = number_in(lookup("DELIST_PAGE_SPACING_MS"), 0, kMaxPageSpacingMs))
        settings.page_spacing = std::chrono::milliseconds(*spacing);
    return settings;
}

// The environment is read once per process. A later override from set_courtesy_settings takes
// precedence.
CourtesySettings courtesy_settings() {
    static const CourtesySettings from_environment =
        read_courtesy_settings([](const char* name) { return std::getenv(name); });
    std::lock_guard lock(settings_mutex);
    return settings_override.value_or(from_environment);
}

void set_courtesy_settings(const CourtesySettings& settings) {
    std::lock_guard lock(settings_mutex);
    settings_override = settings;
    // Wakes the threads waiting for a place so that they re-check against the new max_per_host at
    // once.
    hosts().freed.notify_all();
}

void RequestLedger::count_request(const Text& host) {
    std::lock_guard lock(mutex_);
    ++requests_[host];
}

void RequestLedger::count_retry() {
    std::lock_guard lock(mutex_);
    ++retries_;
}

void RequestLedger::set_work_queued(bool queued) {
    work_queued_ = queued;
}

bool RequestLedger::work_queued() const {
    return work_queued_;
}

void RequestLedger::count_cache_hit() {
    std::lock_guard lock(mutex_);
    ++cache_hits_;
}

void RequestLedger::waiting(bool waiting) {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        const int before = waits_;
        waits_ += waiting ? 1 : -1;
        // Signals only when the count crosses zero. Two overlapping waits go 0 to 1 (signalled), 1
        // to 2, 2 to 1, then 1 to 0 (signalled). The callback runs after the lock is released, so
        // it can call the ledger's locking methods without deadlock.
        changed = (before == 0) != (waits_ == 0);
    }
    // Told once when the first wait starts and once when the last one ends.
    if (changed && on_waiting) on_waiting(waiting);
}

void RequestLedger::note_blocked(const Text& host) {
    std::lock_guard lock(mutex_);
    ++blocked_[host];
}

// A host is stopped once it has drawn kBlockedAnswersToStop blocked answers in this ledger;
// HostPlace then skips it.
bool RequestLedger::host_stopped(const Text& host) const {
    std::lock_guard lock(mutex_);
    const auto found = blocked_.find(host);
    return found != blocked_.end() && found->second >= kBlockedAnswersToStop;
}

std::map<Text, int> RequestLedger::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int RequestLedger::retries() const {
    std::lock_guard lock(mutex_);
    return retries_;
}

int RequestLedger::cache_hits() const {
    std::lock_guard lock(mutex_);
    return cache_hits_;
}

// Saves the thread's previous ledger and restores it on destruction, so nested scopes unwind
// properly.
RequestLedgerScope::RequestLedgerScope(RequestLedger* ledger) : previous_(thread_ledger) {
    thread_ledger = ledger;
}

RequestLedgerScope::~RequestLedgerScope() {
    thread_ledger = previous_;
}

RequestLedger* current_ledger() {
    return thread_ledger;
}

// Keys host state by both host and port, so two ports on one host are limited separately.
Text courtesy_host(const Text& address) {
    return url_host(address) + ":" + int_to_text(url_port(address));
}

HostPlace::HostPlace(const Text& host) : host_(host) {
    RequestLedger* ledger = current_ledger();
    // A stopped host is skipped before any place is taken, so the destructor has nothing to give
    // back.
    if (ledger != nullptr && ledger->host_stopped(host)) {
        outcome_ = RequestOutcome::skipped;
        return;
    }
    Hosts& all = hosts();
    std::unique_lock lock(all.mutex);
    for (;;) {
        if (requests_aborted()) {
            outcome_ = RequestOutcome::aborted;
            return;
        }
        // The slot is looked up again on each pass, after the wait has released and retaken the
        // mutex, and max_per_host is re-read so that new settings apply.
        HostState& state = all.states[host];
        if (state.in_flight < courtesy_settings().max_per_host) {
            ++state.in_flight;
            break;
        }
        // Bounded by kAbortCheck, so an abort ends the wait even when no place is freed.
        all.freed.wait_for(lock, kAbortCheck);
    }
    lock.unlock();
    if (ledger != nullptr) ledger->count_request(host);
}

// Gives the place back only when outcome_ is ok. The constructor's early exits set skipped or
// aborted, so no place that was never taken is returned.
HostPlace::~HostPlace() {
    if (outcome_ != RequestOutcome::ok) return;
    Hosts& all = hosts();
    {
        std::lock_guard lock(all.mutex);
        --all.states[host_].in_flight;
    }
    all.freed.notify_all();
}

// Books this turn's start under the lock and moves next_page on by the spacing, so callers at the
// same instant are staggered: with a 500 ms spacing, three calls start at now, now + 500 ms and
// now + 1000 ms. The sleep happens outside the lock, and a booked turn stays booked even when the
// wait is aborted.
bool wait_page_turn(const Text& address) {
    Hosts& all = hosts();
    Clock::time_point start;
    {
        std::lock_guard lock(all.mutex);
        HostState& state = all.states[courtesy_host(address)];
        start = std::max(Clock::now(), state.next_page);
        state.next_page = start + courtesy_settings().page_spacing;
    }
    return sleep_until(start);
}

// Timeouts, truncated transfers and completed answers with status 429, 502, 503 or 504 pass. Every
// other outcome does not.
bool is_passing_failure(const RequestResult& result) {
    switch (result.outcome) {
        case RequestOutcome::truncated:
        case RequestOutcome::connect_timeout:
        case RequestOutcome::idle_timeout:
        case RequestOutcome::total_timeout:
            return true;
        case RequestOutcome::ok:
            return result.status == 429 || result.status == 502 || result.status == 503 ||
                   result.status == 504;
        default:
            return false;
    }
}

// Reads either delta-seconds or an HTTP date. For a date, curl_getdate gives -1 when it cannot
// parse it, and a date already past gives a zero pause.
std::optional<std::chrono::milliseconds> retry_after(const Text& header_block, long long now) {
    const Text value = header_value(header_block, "retry-after");
    if (value.empty()) return std::nullopt;
    if (is_all_digits(value)) {
        // More than 9 digits gives the largest pause, so no seconds count too big to express in
        // milliseconds is converted.
        if (value.size() > 9) return std::chrono::milliseconds::max();
        return std::chrono::seconds(std::stoll(value));
    }
    const time_t at = curl_getdate(value.c_str(), nullptr);
    if (at == -1) return std::nullopt;
    return std::chrono::seconds(std::max<long long>(0, static_cast<long long>(at) - now));
}

RequestResult with_retries(const std::function<RequestResult()>& attempt, const RetryRule& rule) {
    const CourtesySettings settings = courtesy_settings();
    RequestLedger* ledger = current_ledger();
    RequestResult result = attempt();
    for (int retry = 0; retry < settings.retries && rule.passing(result); ++retry) {
        std::optional<std::chrono::milliseconds> pause =
            rule.pause ? rule.pause(result)
                       : retry_after(result.response_headers, std::time(nullptr));
        // A server-given pause longer than longest_retry_after ends the retries, and the last
        // result is returned.
        if (pause && *pause > settings.longest_retry_after) break;
        // A backoff shortens to the last one when the read's queue empties while it waits.
        std::optional<std::chrono::milliseconds> last;
        if (!pause) {
            pause = backoff(settings, retry, ledger != nullptr && !ledger->work_queued());
            // The shorter backoff that the wait may end on once the ledger's queue empties. It is
            // drawn separately, and min keeps it no longer than the pause.
            if (ledger != nullptr) last = std::min(*pause, backoff(settings, retry, true));
        }
        if (ledger != nullptr) {
            ledger->count_retry();
            ledger->waiting(true);
        }
        const auto start = Clock::now();
        // The lambda is used only when last was set, which happens only with a ledger, so ledger
        // is not null there.
        const bool waited = last ? sleep_until(start + *pause, start + *last,
                                               [ledger] { return !ledger->work_queued(); })
                                 : sleep_until(start + *pause);
        if (ledger != nullptr) ledger->waiting(false);
        // An abort during the wait returns the previous result without another attempt.
        if (!waited) break;
        result = attempt();
    }
    return result;
}

}  // namespace delist
