#include "market/task_pool.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace delist {
namespace {

// One worker held by a first task while the others queue up, then the order they ran in.
class HeldPool {
  public:
    HeldPool() : pool_(1) {
        pool_.submit([this] { release_.get_future().wait(); });
    }
    TaskPool& pool() { return pool_; }
    TaskPool::TaskId add(const std::string& name, long priority) {
        return pool_.submit([this, name] { ran_.push_back(name); }, priority);
    }
    std::vector<std::string> run() {
        release_.set_value();
        pool_.wait_idle();
        return ran_;
    }

  private:
    std::promise<void> release_;
    std::vector<std::string> ran_;  // written by the one worker only
    TaskPool pool_;
};

TEST(TaskPoolTest, LowestPriorityFirstAndEqualOnesInOrder) {
    HeldPool held;
    held.add("late", 5);
    held.add("b1", 1);
    held.add("c", 3);
    held.add("b2", 1);
    held.add("a", 0);
    EXPECT_EQ(held.run(), (std::vector<std::string>{"a", "b1", "b2", "c", "late"}));
}

TEST(TaskPoolTest, RaisingMovesAWaitingTaskUpNeverDown) {
    HeldPool held;
    held.add("a", 10);
    held.add("b", 20);
    const auto c = held.add("c", 30);
    const auto d = held.add("d", 5);
    held.pool().raise(c, 7);
    held.pool().raise(d, 40);     // lower it: no effect
    held.pool().raise(12345, 0);  // no such task: no effect
    EXPECT_EQ(held.run(), (std::vector<std::string>{"d", "c", "a", "b"}));
    // A task that has run cannot be raised any more.
    held.pool().raise(c, 0);
}

}  // namespace
}  // namespace delist
