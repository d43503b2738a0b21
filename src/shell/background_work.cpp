/*
 * Runs each job on a four-thread pool and keeps a weak reference to each job's cancel flag. That
 * lets cancel_all() and the destructor reach every job still alive.
 */
#include "shell/background_work.hpp"

#include <algorithm>

namespace delist {

BackgroundWork::BackgroundWork(QObject* parent) : QObject(parent) {
    pool_.setMaxThreadCount(kThreads);
}

// Results still queued for this object die with it.
BackgroundWork::~BackgroundWork() {
    // Cancelling first makes running jobs end their requests, so the wait that follows is short.
    cancel_all();
    pool_.waitForDone();
}

void BackgroundWork::cancel_all() {
    for (const auto& job : jobs_) {
        if (auto flag = job.lock()) flag->store(true);
    }
}

std::shared_ptr<std::atomic<bool>> BackgroundWork::track() {
    // Flags that no handle or task owns any more are dropped here, so the list grows only with
    // live jobs.
    std::erase_if(jobs_, [](const auto& job) { return job.expired(); });
    auto flag = std::make_shared<std::atomic<bool>>(false);
    jobs_.push_back(flag);
    return flag;
}

}  // namespace delist
