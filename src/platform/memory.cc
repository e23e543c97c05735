#include "platform/memory.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace velkorin::platform {

void AdviseHugePages(const void* data, size_t size) {
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  if (data == nullptr || size < kLargeBlock) return;
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t last = (begin + size) & ~(kHugePage - 1);
  if (last <= first) return;
#ifdef MADV_HUGEPAGE
  // A failure (no huge pages here, or memory the kernel will not advise on) changes nothing.
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

namespace {
std::atomic<bool> keep_until_exit{false};
}  // namespace

void KeepLargeStructuresUntilExit() { keep_until_exit.store(true, std::memory_order_relaxed); }

bool LargeStructuresKeptUntilExit() { return keep_until_exit.load(std::memory_order_relaxed); }

void HoldUntilExit(std::shared_ptr<void> kept) {
  static std::mutex mu;
  // Never destroyed, so what it holds is not freed by the static destructors either; it stays
  // reachable, so a leak checker does not count it.
  static auto* held = new std::vector<std::shared_ptr<void>>();
  std::lock_guard lock(mu);
  held->push_back(std::move(kept));
}

}  // namespace velkorin::platform
