#include "platform/worker_pool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

namespace velkorin::platform {
namespace {

// Set while a thread runs work handed out by any pool: a nested call then runs inline.
thread_local bool inside_pool_work = false;

class InsidePoolWork {
 public:
  InsidePoolWork() : saved_(inside_pool_work) { inside_pool_work = true; }
  ~InsidePoolWork() { inside_pool_work = saved_; }

 private:
  bool saved_;
};

}  // namespace

struct WorkerPool::Batch {
  size_t count = 0;
  size_t chunk = 1;
  size_t chunks = 0;
  size_t max_parallel = 1;
  const std::function<void(size_t)>* work = nullptr;
  std::atomic<size_t> next_chunk{0};
  // Guarded by the pool's mutex: threads working on the batch, the caller counted.
  size_t workers = 1;
  // Chunks whose calls have all returned, and the wait for the last of them.
  std::mutex done_mu;
  std::condition_variable all_done;
  size_t done_chunks = 0;
};

size_t DefaultThreadBudget() {
  // The mask is read in a set large enough for the machine: the kernel refuses a smaller one.
  for (size_t cpus = CPU_SETSIZE; cpus <= (size_t{1} << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const size_t bytes = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(bytes, set);
    const int read = sched_getaffinity(0, bytes, set);
    const int error = errno;
    const int allowed = read == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (read == 0) return std::max<size_t>(1, static_cast<size_t>(allowed));
    if (error != EINVAL) break;
  }
  return std::max<size_t>(1, std::thread::hardware_concurrency());
}

WorkerPool::WorkerPool(size_t thread_budget) : budget_(std::max<size_t>(1, thread_budget)) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool WorkerPool::RunOneChunk(Batch& batch) {
  const size_t c = batch.next_chunk.fetch_add(1, std::memory_order_relaxed);
  if (c >= batch.chunks) return false;
  const size_t end = std::min(batch.count, (c + 1) * batch.chunk);
  for (size_t i = c * batch.chunk; i < end; ++i) (*batch.work)(i);
  std::lock_guard<std::mutex> lock(batch.done_mu);
  if (++batch.done_chunks == batch.chunks) batch.all_done.notify_all();
  return true;
}

void WorkerPool::StartThreadsFor(size_t wanted) {
  // Called with mu_ held. A thread that cannot be started leaves the work to those that run.
  const size_t limit = std::min(wanted, budget_ - 1);
  while (threads_.size() < limit) {
    try {
      threads_.emplace_back([this] { WorkerLoop(); });
    } catch (const std::system_error&) {
      return;
    }
  }
}

void WorkerPool::WorkerLoop() {
  InsidePoolWork inside;
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    std::shared_ptr<Batch> batch;
    work_ready_.wait(lock, [&] {
      if (stopping_) return true;
      for (const auto& open : open_) {
        if (open->workers < open->max_parallel) return true;
      }
      return false;
    });
    for (const auto& open : open_) {
      if (open->workers < open->max_parallel) {
        batch = open;
        break;
      }
    }
    if (!batch) return;  // stopping with nothing left to help with
    ++batch->workers;
    lock.unlock();
    while (RunOneChunk(*batch)) {
    }
    lock.lock();
    --batch->workers;
    // Every chunk is handed out: no one else should join this batch.
    std::erase(open_, batch);
  }
}

void WorkerPool::ForEachIndex(size_t count, size_t chunk, const std::function<void(size_t)>& work,
                              size_t max_parallel) {
  if (count == 0) return;
  chunk = std::max<size_t>(1, chunk);
  const size_t chunks = count / chunk + (count % chunk != 0 ? 1 : 0);
  const size_t parallel = std::min({chunks, max_parallel, budget_});
  if (parallel <= 1 || inside_pool_work) {
    InsidePoolWork inside;
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  auto batch = std::make_shared<Batch>();
  batch->count = count;
  batch->chunk = chunk;
  batch->chunks = chunks;
  batch->max_parallel = parallel;
  batch->work = &work;
  {
    std::lock_guard<std::mutex> lock(mu_);
    StartThreadsFor(parallel - 1);
    open_.push_back(batch);
  }
  work_ready_.notify_all();
  {
    InsidePoolWork inside;
    while (RunOneChunk(*batch)) {
    }
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    std::erase(open_, batch);
  }
  std::unique_lock<std::mutex> lock(batch->done_mu);
  batch->all_done.wait(lock, [&] { return batch->done_chunks == batch->chunks; });
}

void WorkerPool::RunBeside(const std::function<void()>& work, const std::function<void()>& beside) {
  if (budget_ <= 1 || inside_pool_work) {
    work();
    InsidePoolWork inside;
    beside();
    return;
  }
  // `beside` is a batch of one chunk that one pool thread may join beside the caller.
  const std::function<void(size_t)> chunk = [&beside](size_t) { beside(); };
  auto batch = std::make_shared<Batch>();
  batch->count = 1;
  batch->chunks = 1;
  batch->max_parallel = 2;
  batch->work = &chunk;
  {
    std::lock_guard<std::mutex> lock(mu_);
    StartThreadsFor(1);
    open_.push_back(batch);
  }
  work_ready_.notify_one();
  work();
  {
    InsidePoolWork inside;
    RunOneChunk(*batch);
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    std::erase(open_, batch);
  }
  std::unique_lock<std::mutex> lock(batch->done_mu);
  batch->all_done.wait(lock, [&] { return batch->done_chunks == batch->chunks; });
}

}  // namespace velkorin::platform
