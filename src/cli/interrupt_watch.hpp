#pragma once
// Ctrl-C and SIGTERM end the work at once but let the program write what it has: a watcher thread
// takes the signals (blocked everywhere else), raises the flag and throws the web layer's abort
// switch. A second signal ends the program on the spot.

#include <atomic>
#include <thread>

namespace delist::cli {

class InterruptWatch {
  public:
    // Construct before any other thread starts, so that every thread inherits the blocked mask.
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    const std::atomic<bool>& interrupted() const { return interrupted_; }

  private:
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace delist::cli
