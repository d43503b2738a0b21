/*
 * Ends requests early: a process-wide atomic switch, plus a per-thread pointer to a cancel flag,
 * and requests_aborted reports either one. RequestCancelScope installs a flag and restores the one
 * before it on destruction, so scopes nest.
 */
#include "web/request_abort.hpp"

namespace delist {

namespace {
std::atomic<bool> aborted_flag{false};
thread_local const std::atomic<bool>* thread_cancel = nullptr;
}  // namespace

void set_requests_aborted(bool aborted) {
    aborted_flag.store(aborted);
}

bool requests_aborted() {
    return aborted_flag.load() || (thread_cancel != nullptr && thread_cancel->load());
}

const std::atomic<bool>* current_cancel_flag() {
    return thread_cancel;
}

RequestCancelScope::RequestCancelScope(const std::atomic<bool>* flag) : previous_(thread_cancel) {
    thread_cancel = flag;
}

RequestCancelScope::~RequestCancelScope() {
    thread_cancel = previous_;
}

}  // namespace delist
