#include "market/task_pool.hpp"

#include <algorithm>

#include "web/request_abort.hpp"

namespace delist {

TaskPool::TaskPool(int threads, const std::atomic<bool>* cancel) {
    const int count = std::max(1, threads);
    threads_.reserve(count);
    for (int i = 0; i < count; ++i) threads_.emplace_back([this, cancel] { work(cancel); });
}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void TaskPool::submit(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void TaskPool::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void TaskPool::work(const std::atomic<bool>* cancel) {
    const RequestCancelScope scope(cancel);
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping and nothing left
        auto task = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        lock.unlock();
        task();
        lock.lock();
        --running_;
        if (queue_.empty() && running_ == 0) idle_.notify_all();
    }
}

}  // namespace delist
