#pragma once
// Ctrl-C and SIGTERM end the program. Work that can stop early and still write what it has (a
// read) asks to be told instead: a watcher thread takes the signals (blocked everywhere else),
// raises the flag and throws the web layer's abort switch. A second signal ends the program on
// the spot.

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
    // From now on a signal raises the flag instead of ending the program.
    void tell_on_interrupt() { told_ = true; }

  private:
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> told_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace delist::cli
