#include "platform/memory.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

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

PageBlock::PageBlock(size_t size) : size_(size) {
  if (size == 0) return;
  void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  mapped_ = pages != MAP_FAILED;
  data_ = mapped_ ? static_cast<char*>(pages) : new char[size]();
}

PageBlock::PageBlock(PageBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

PageBlock& PageBlock::operator=(PageBlock&& other) noexcept {
  if (this != &other) {
    PageBlock old(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

PageBlock::~PageBlock() {
  if (data_ == nullptr) return;
  if (mapped_) {
    ::munmap(data_, size_);
  } else {
    delete[] data_;
  }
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
