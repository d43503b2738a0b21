/*
 * The constructor blocks SIGINT and SIGTERM in the calling thread and starts a thread that waits
 * for them; the destructor raises stop_ and joins that thread.
 */
#include "cli/interrupt_watch.hpp"

#include <signal.h>
#include <unistd.h>

#include <ctime>

#include "web/request_abort.hpp"

namespace delist::cli {

namespace {

sigset_t watched_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

InterruptWatch::InterruptWatch() {
    const sigset_t set = watched_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    thread_ = std::thread([this, set] {
        // Woken now and then to see whether the program is done.
        const timespec wait{0, 100'000'000};
        while (!stop_.load()) {
            // sigtimedwait returns -1 after each 100 ms timeout, so the loop checks stop_ again
            // and the destructor's join waits about one timeout at most.
            const int signal = sigtimedwait(&set, nullptr, &wait);
            if (signal < 0) continue;
            // If nobody asked to be told, or on a second signal, the process exits at once with
            // 128 plus the signal number, for example 130 for SIGINT.
            if (!told_.load() || interrupted_.exchange(true)) _exit(128 + signal);
            set_requests_aborted(true);
        }
    });
}

InterruptWatch::~InterruptWatch() {
    stop_ = true;
    thread_.join();
}

}  // namespace delist::cli
