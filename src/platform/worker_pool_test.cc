/*
 * Checks that the pool runs each index once, keeps within its thread budget and sets its default
 * budget from the CPU affinity mask. Concurrency brackets the calls under test with Enter and
 * Leave, and the tests compare its peak with the budget. The RunBeside tests cover both courses:
 * in turn on one thread, and overlapping, which a handshake forces so that the result does not
 * hang on timing.
 */
#include "platform/worker_pool.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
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
    // A failed exchange reloads `seen`, so the loop ends once this thread, or another, has
    // recorded a peak of at least n.
    while (n > seen && !peak.compare_exchange_weak(seen, n)) {
    }
    // Yielding while counted as inside gives other threads a chance to overlap, so a breach of the
    // budget is likelier to show.
    std::this_thread::yield();
  }
  void Leave() { now.fetch_sub(1); }
};

TEST(WorkerPoolTest, CallsEveryIndexOnceWithinTheBudget) {
  struct Case {
    // Among the cases, a chunk of 0 is taken as 1, 4096 indexes in one chunk leave nothing to
    // share, and the last two are capped by max_parallel and by the budget.
    size_t count, chunk, budget, max_parallel;
  } cases[] = {{0, 4, 8, 8},       {1, 4, 8, 8},      {7, 0, 3, 8},   {100, 7, 4, 8},
               {4096, 4096, 8, 8}, {10000, 64, 1, 8}, {500, 1, 8, 2}, {500, 3, 2, 100}};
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
      // The outer index is already pool work, so these ten calls stay on its thread and add no
      // parallelism.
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

// The CPUs the calling thread may run on, lowest first.
std::vector<int> AllowedCPUs() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

// The budget and a default pool's size on a thread pinned to `cpus`, as `taskset -c` pins a
// process.
std::pair<size_t, size_t> BudgetWhenPinnedTo(const std::vector<int>& cpus) {
  // The zeros remain if pinning fails, and then the caller's comparison fails too.
  std::pair<size_t, size_t> seen{0, 0};
  // With pid 0 the affinity applies to the calling thread alone, so a short-lived thread keeps the
  // test's own mask unchanged. The join makes `seen` safe to read afterwards.
  std::thread([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus) CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) return;
    seen = {DefaultThreadBudget(), WorkerPool().thread_budget()};
  }).join();
  return seen;
}

TEST(ThreadBudgetTest, FollowsTheCPUsTheProcessMayUse) {
  const std::vector<int> cpus = AllowedCPUs();
  ASSERT_FALSE(cpus.empty());
  EXPECT_EQ(DefaultThreadBudget(), cpus.size());
  EXPECT_EQ(BudgetWhenPinnedTo({cpus[0]}), std::make_pair(size_t{1}, size_t{1}));
  if (cpus.size() >= 2) {
    EXPECT_EQ(BudgetWhenPinnedTo({cpus[0], cpus.back()}), std::make_pair(size_t{2}, size_t{2}));
  }
}

TEST(WorkerPoolTest, RunBesideRunsBothOnceAndInTurnWithoutThreadsToSpare) {
  const std::thread::id caller = std::this_thread::get_id();
  // A plain vector needs no lock, since a budget of one keeps both calls on this thread.
  std::vector<std::string> order;
  WorkerPool one(1);
  one.RunBeside([&] { order.push_back("work"); },
                [&] {
                  EXPECT_EQ(std::this_thread::get_id(), caller);
                  order.push_back("beside");
                });
  EXPECT_EQ(order, (std::vector<std::string>{"work", "beside"}));

  // Called from work the pool runs, both run in turn on that work's thread.
  WorkerPool three(3);
  std::atomic<int> calls{0};
  // Four chunks and a budget of three make this a real pool batch; each index then counts two
  // calls, eight in all.
  three.ForEachIndex(4, 1, [&](size_t) {
    const std::thread::id here = std::this_thread::get_id();
    three.RunBeside([&] { calls.fetch_add(1); },
                    [&] {
                      EXPECT_EQ(std::this_thread::get_id(), here);
                      calls.fetch_add(1);
                    });
  });
  EXPECT_EQ(calls.load(), 8);
}

TEST(WorkerPoolTest, RunBesideRunsBesideTheWorkWithinTheBudget) {
  WorkerPool pool(3);
  std::mutex mu;
  std::condition_variable cv;
  bool beside_started = false;
  bool work_done = false;
  Concurrency concurrency;
  std::atomic<int> calls{0};
  pool.RunBeside(
      [&] {
        {
          // The work goes on only once `beside` runs on another thread (a generous hang limit).
          std::unique_lock lock(mu);
          // Waiting here keeps `work` from returning before `beside` has started, which would let
          // the caller run it afterwards. A timeout leaves only this lambda, so `work_done` stays
          // false and is checked at the end.
          ASSERT_TRUE(cv.wait_for(lock, std::chrono::minutes(2), [&] { return beside_started; }));
        }
        pool.ForEachIndex(200, 1, [&](size_t) {
          concurrency.Enter();
          calls.fetch_add(1);
          concurrency.Leave();
        });
        // `beside` stays counted until this flag is set, so the peak covers it together with the
        // 200 calls: one thread for it, the caller, and one more pool thread make three.
        std::lock_guard lock(mu);
        work_done = true;
        cv.notify_all();
      },
      [&] {
        concurrency.Enter();
        std::unique_lock lock(mu);
        beside_started = true;
        cv.notify_all();
        // The wait releases `mu`, without which the other thread could neither see
        // `beside_started` nor set `work_done`.
        cv.wait_for(lock, std::chrono::minutes(2), [&] { return work_done; });
        lock.unlock();
        concurrency.Leave();
      });
  EXPECT_TRUE(work_done);
  EXPECT_EQ(calls.load(), 200);
  EXPECT_LE(concurrency.peak.load(), 3);
}

}  // namespace
}  // namespace velkorin::platform
