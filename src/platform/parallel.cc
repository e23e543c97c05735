/*
 * Splits an index range into chunks that threads claim from one shared counter, so a thread with
 * quick chunks simply takes more.
 */
#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace velkorin::platform {

void ForEachIndex(size_t count, size_t chunk, size_t max_threads,
                  const std::function<void(size_t)>& work) {
  chunk = std::max<size_t>(1, chunk);
  // Rounds up: 100 indexes in chunks of 7 make 15 chunks, the last holding 98 and 99.
  const size_t chunks = count / chunk + (count % chunk != 0 ? 1 : 0);
  const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
  const size_t workers = std::min({chunks, max_threads, cores});
  std::atomic<size_t> next{0};
  auto run = [&] {
    for (size_t c; (c = next.fetch_add(1, std::memory_order_relaxed)) < chunks;) {
      const size_t end = std::min(count, (c + 1) * chunk);
      for (size_t i = c * chunk; i < end; ++i) work(i);
    }
  };
  std::vector<std::thread> threads;
  // Starts at 1 because the calling thread is a worker too.
  for (size_t w = 1; w < workers; ++w) {
    try {
      threads.emplace_back(run);
    } catch (const std::system_error&) {
      break;
    }
  }
  run();
  for (std::thread& t : threads) t.join();
}

}  // namespace velkorin::platform
