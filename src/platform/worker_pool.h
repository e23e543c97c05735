// The one pool of worker threads a run owns and shares: reading the lockfile and target files,
// hashing, side-by-side extraction and the job workers all take their threads from it, within
// one thread budget, so a parallel step inside another never multiplies the threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velkorin::platform {

/// The budget of a run that sets none: the CPUs the calling thread may run on (its affinity
/// mask, which a process started under `taskset` and all its threads share), or the machine's
/// cores when the mask cannot be read; at least 1.
size_t DefaultThreadBudget();

class WorkerPool {
 public:
  /// A pool that runs at most `thread_budget` calls at once, the calling thread counted (0 is
  /// taken as 1: everything then runs on the calling thread). Threads start when first needed.
  explicit WorkerPool(size_t thread_budget = DefaultThreadBudget());
  /// Waits for the pool's threads to finish their work and ends them.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Threads that may work at once, the calling thread counted.
  size_t thread_budget() const { return budget_; }

  /// Calls `work(i)` once for every i in [0, `count`), handing the indexes out `chunk` at a
  /// time to the calling thread and to at most `max_parallel` - 1 of the pool's threads. Returns
  /// when every call has returned. A call made from inside work that a pool runs does all of its
  /// indexes on its own thread, so nested steps stay within the budget. Several threads may
  /// call at once; each call makes progress on its own thread whatever the others do. `work`
  /// must be safe to call from several threads at once and must not throw.
  void ForEachIndex(size_t count, size_t chunk, const std::function<void(size_t)>& work,
                    size_t max_parallel = std::numeric_limits<size_t>::max());

  /// Calls `work` on the calling thread and, at the same time, `beside` on one of the pool's
  /// threads; where none is free before `work` returns (a budget of one, a busy pool), `beside`
  /// runs after it on the calling thread. Returns when both have returned. The parallel steps of
  /// `work` use the pool as a call from outside it does; `beside` counts against the budget while
  /// it runs, and any pool call it makes runs on its own thread. Neither may throw.
  void RunBeside(const std::function<void()>& work, const std::function<void()>& beside);

 private:
  struct Batch;
  void StartThreadsFor(size_t wanted);
  void WorkerLoop();
  // Takes the next chunk of `batch`; false when every chunk has been handed out.
  static bool RunOneChunk(Batch& batch);

  const size_t budget_;
  std::mutex mu_;
  std::condition_variable work_ready_;
  std::deque<std::shared_ptr<Batch>> open_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

}  // namespace velkorin::platform
