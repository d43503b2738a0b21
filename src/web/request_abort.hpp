#pragma once
// Ending requests early. A process-wide switch ends every request in flight, and every later one,
// at once (as a failed read does); a cancel scope does the same for the requests of one thread
// while its operation's own flag is set, leaving every other request alone.

#include <atomic>

namespace delist {

void set_requests_aborted(bool aborted);
// True while the switch is set or the calling thread's cancel flag is.
bool requests_aborted();

// The flag the calling thread's requests are bound to; nullptr when none. An operation that
// starts threads of its own hands it on to them.
const std::atomic<bool>* current_cancel_flag();

// Binds the calling thread's requests to flag (nullptr: to none) for the scope's life. Scopes
// nest; the flag must outlive the scope.
class RequestCancelScope {
  public:
    explicit RequestCancelScope(const std::atomic<bool>* flag);
    ~RequestCancelScope();
    RequestCancelScope(const RequestCancelScope&) = delete;
    RequestCancelScope& operator=(const RequestCancelScope&) = delete;

  private:
    const std::atomic<bool>* previous_;
};

}  // namespace delist
