#include "platform/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace velkorin::platform {
namespace {

// Tracks how many calls run at once.
struct Concurrency {
  std::atomic<int> now{0};
  std::atomic<int> peak{0};
  void Enter() {
    const int n = now.fetch_add(1) + 1;
    int seen = peak.load();
    while (n > seen && !peak.compare_exchange_weak(seen, n)) {
    }
    std::this_thread::yield();
  }
  void Leave() { now.fetch_sub(1); }
};

TEST(WorkerPoolTest, CallsEveryIndexOnceWithinTheBudget) {
  struct Case {
    size_t count, chunk, budget, max_parallel;
  } cases[] = {{0, 4, 8, 8},       {1, 4, 8, 8},       {7, 0, 3, 8},     {100, 7, 4, 8},
               {4096, 4096, 8, 8}, {10000, 64, 1, 8},  {500, 1, 8, 2},   {500, 3, 2, 100}};
  for (const Case& c : cases) {
    WorkerPool pool(c.budget);
    std::vector<std::atomic<int>> calls(c.count);
    Concurrency concurrency;
    pool.ForEachIndex(
        c.count, c.chunk,
        [&](size_t i) {
          concurrency.Enter();
          calls[i].fetch_add(1);
          concurrency.Leave();
        },
        c.max_parallel);
    for (size_t i = 0; i < c.count; ++i) {
      ASSERT_EQ(calls[i].load(), 1) << "index " << i << " of " << c.count;
    }
    EXPECT_LE(concurrency.peak.load(), static_cast<int>(std::min(c.budget, c.max_parallel)));
  }
}

TEST(WorkerPoolTest, NestedCallsAndConcurrentCallersStayWithinTheBudget) {
  WorkerPool pool(3);
  Concurrency concurrency;
  std::atomic<int> calls{0};
  auto outer = [&] {
    pool.ForEachIndex(20, 1, [&](size_t) {
      pool.ForEachIndex(10, 1, [&](size_t) {
        concurrency.Enter();
        calls.fetch_add(1);
        concurrency.Leave();
      });
    });
  };
  std::thread other(outer);
  outer();
  other.join();
  EXPECT_EQ(calls.load(), 2 * 20 * 10);
  // Three pool threads at most, plus the second caller's own thread.
  EXPECT_LE(concurrency.peak.load(), 4);
}

}  // namespace
}  // namespace velkorin::platform
