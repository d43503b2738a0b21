/*
 * Runs submitted tasks on a fixed set of threads, lowest priority value first. queue_ maps
 * (priority, id) to the task, and waiting_ maps each queued id to its priority so raise can find
 * and re-key the entry. Both change only under mutex_. Workers take the first entry and run it
 * with the lock released, and idle_ is signalled when nothing is queued or running. The destructor
 * sets stopping_, and the workers drain the queue before they return.
 */
#include "market/task_pool.hpp"

#include <algorithm>

#include "web/request_abort.hpp"

namespace delist {

TaskPool::TaskPool(int threads, const std::atomic<bool>* cancel, RequestLedger* ledger)
    : ledger_(ledger) {
    // At least one thread is started, so a count of 0 or less still runs the tasks.
    const int count = std::max(1, threads);
    threads_.reserve(count);
    for (int i = 0; i < count; ++i)
        threads_.emplace_back([this, cancel, ledger] { work(cancel, ledger); });
}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Every worker wakes to see stopping_, but each keeps taking tasks until the queue is empty,
    // so the joins wait for every queued task.
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

TaskPool::TaskId TaskPool::submit(std::function<void()> task, long priority) {
    TaskId id = 0;
    {
        std::lock_guard lock(mutex_);
        // Ids rise with each submission and break ties between equal priorities, so equal
        // priorities run first in, first out.
        id = next_id_++;
        queue_.emplace(Key{priority, id}, std::move(task));
        waiting_.emplace(id, priority);
        if (ledger_ != nullptr) ledger_->set_work_queued(true);
    }
    wake_.notify_one();
    return id;
}

void TaskPool::raise(TaskId id, long priority) {
    std::lock_guard lock(mutex_);
    const auto found = waiting_.find(id);
    // An unknown id (one already taken by a worker, or never given out) or a priority that is not
    // lower leaves the queue untouched.
    if (found == waiting_.end() || found->second <= priority) return;
    // Extracting and re-inserting the node changes its key without copying or moving the task out.
    auto node = queue_.extract(Key{found->second, id});
    node.key() = Key{priority, id};
    queue_.insert(std::move(node));
    found->second = priority;
}

void TaskPool::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void TaskPool::work(const std::atomic<bool>* cancel, RequestLedger* ledger) {
    // These scopes bind cancel and ledger to this worker thread for its whole life, so every
    // request any task makes here sees them.
    const RequestCancelScope scope(cancel);
    const RequestLedgerScope ledger_scope(ledger);
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // A worker woken while tasks are still queued runs them even when stopping.
        if (queue_.empty()) return;  // stopping and nothing left
        auto first = queue_.begin();
        auto task = std::move(first->second);
        waiting_.erase(first->first.second);
        queue_.erase(first);
        // The ledger hears that no work is queued as soon as the last waiting task is taken, even
        // though that task has not run yet.
        if (queue_.empty() && ledger != nullptr) ledger->set_work_queued(false);
        ++running_;
        lock.unlock();
        // Runs without the lock, so other workers keep taking tasks and submit and raise go on
        // meanwhile.
        task();
        lock.lock();
        --running_;
        if (queue_.empty() && running_ == 0) idle_.notify_all();
    }
}

}  // namespace delist
