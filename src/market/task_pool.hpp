#pragma once
// A fixed set of worker threads running queued tasks by priority: the lowest value first, equal
// values in order of submission. The search reader sizes it to the number of requests it allows
// itself in flight and gives each task the index of the earliest row that waits for it; it binds
// the workers' requests to its cancel flag, and tells its ledger whether work is queued.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "web/courtesy.hpp"

namespace delist {

class TaskPool {
  public:
    using TaskId = std::uint64_t;

    // While *cancel is set, the workers' requests end at once; the workers' requests are counted
    // in ledger when given.
    explicit TaskPool(int threads, const std::atomic<bool>* cancel = nullptr,
                      RequestLedger* ledger = nullptr);
    ~TaskPool();  // runs what is queued, then joins
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    TaskId submit(std::function<void()> task, long priority = 0);
    // A task still waiting moves up to `priority` when that is lower than its own; a task that
    // runs or has run stays as it is.
    void raise(TaskId id, long priority);
    // Blocks until the queue is empty and no task runs.
    void wait_idle();

  private:
    void work(const std::atomic<bool>* cancel, RequestLedger* ledger);

    using Key = std::pair<long, TaskId>;  // priority, then submission order
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::map<Key, std::function<void()>> queue_;
    std::unordered_map<TaskId, long> waiting_;  // the priority of every queued task
    TaskId next_id_ = 0;
    int running_ = 0;
    bool stopping_ = false;
    RequestLedger* ledger_;
    std::vector<std::thread> threads_;
};

}  // namespace delist
