/*
 * Counts the calls for each index and expects exactly one, whatever the split.
 */
#include "platform/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace velkorin::platform {
namespace {

TEST(ForEachIndexTest, CallsEveryIndexOnce) {
  // The cases include no indexes, a chunk of 0 (raised to 1), a single full chunk and a single
  // thread.
  struct Case {
    size_t count, chunk, threads;
  } cases[] = {{0, 4, 8}, {1, 4, 8}, {7, 0, 3}, {100, 7, 4}, {4096, 4096, 8}, {10000, 64, 1}};
  for (const Case& c : cases) {
    std::vector<std::atomic<int>> calls(c.count);
    ForEachIndex(c.count, c.chunk, c.threads, [&](size_t i) { calls[i].fetch_add(1); });
    for (size_t i = 0; i < c.count; ++i) {
      ASSERT_EQ(calls[i].load(), 1) << "index " << i << " of " << c.count;
    }
  }
}

}  // namespace
}  // namespace velkorin::platform
