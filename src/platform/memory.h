// Hints to the kernel about large blocks of memory, and large structures left to the process's end.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace velkorin::platform {

/// The size from which the program's allocator advises a block to huge pages.
inline constexpr size_t kLargeBlock = size_t{4} << 20;

/// Asks the kernel to back the whole 2 MiB pages within [`data`, `data` + `size`) with huge pages
/// when they are first touched. A block of tens of megabytes that is filled once (a file's text,
/// a table of a million entries) then takes a few hundred page faults instead of tens of
/// thousands, and reading it at random misses the address translation cache far less. Only a
/// hint: it does nothing for blocks under kLargeBlock or where the system does not offer huge
/// pages. The block is not read (it may not even be written yet).
[[gnu::access(none, 1)]] void AdviseHugePages(const void* data, size_t size);

/// The program's allocator (velkorin/allocation.cc) passes each block it hands out through here:
/// a block of kLargeBlock bytes or more is advised to huge pages (AdviseHugePages), so that no
/// reader or container asks for them itself. Gives `block`. Without the advice an Android dry
/// run of 100,000 strings takes 29% more CPU, an i18next one of 400,000 strings 13% more.
/// Every allocation passes here, so the size is looked at before any call is made.
inline void* AdviseIfLarge(void* block, size_t size) {
  if (size >= kLargeBlock) AdviseHugePages(block, size);
  return block;
}

/// A block of bytes in pages of its own, handed back to the system when it is destroyed. For the
/// large blocks a run holds a long time and frees on another thread than the one that made them
/// (a job's packed results): from the allocator's heap their pages would stay with the process.
/// Where no pages can be had, the bytes come from the heap.
class PageBlock {
 public:
  PageBlock() = default;
  /// `size` bytes, all zero.
  explicit PageBlock(size_t size);
  PageBlock(PageBlock&& other) noexcept;
  PageBlock& operator=(PageBlock&& other) noexcept;
  PageBlock(const PageBlock&) = delete;
  PageBlock& operator=(const PageBlock&) = delete;
  ~PageBlock();

  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;  // pages of its own, else a heap block
};

/// Lets LeaveToExit keep what it is given until the process ends. The program's main asks for it:
/// freeing the millions of blocks of a large run's structures, just before the exit hands all
/// of the process's memory back at once, takes a tenth of its time. Elsewhere (tests that run
/// many commands in one process) nothing is kept.
void KeepLargeStructuresUntilExit();

/// Whether KeepLargeStructuresUntilExit was asked for.
bool LargeStructuresKeptUntilExit();

/// Holds `kept` until the process ends; it is never destroyed.
void HoldUntilExit(std::shared_ptr<void> kept);

/// Moves `value` out to be kept until the process ends, where KeepLargeStructuresUntilExit was
/// asked for; otherwise leaves it to its owner. Either way its owner may then destroy it.
template <typename T>
void LeaveToExit(T& value) {
  if (!LargeStructuresKeptUntilExit()) return;
  HoldUntilExit(std::make_shared<std::remove_cv_t<T>>(std::move(value)));
}

/// Leaves a value to the process's end (LeaveToExit) when the scope ends: declared right after
/// the value, it runs before the value's own destructor.
template <typename T>
class LeftToExit {
 public:
  explicit LeftToExit(T& value) : value_(value) {}
  LeftToExit(const LeftToExit&) = delete;
  LeftToExit& operator=(const LeftToExit&) = delete;
  ~LeftToExit() { LeaveToExit(value_); }

 private:
  T& value_;
};

}  // namespace velkorin::platform
