// The program's allocator: jemalloc with its options, and the kernel's huge pages for the large
// blocks. Linked into the shipped executable only (the sanitizers bring an allocator of their
// own, and the tests allocate as the C++ library does).
//
// Every allocation of the program goes through here: the C++ operators below call malloc, and
// the executable is linked with --wrap for malloc, calloc and realloc (velkorin/CMakeLists.txt),
// so that expat's and the C libraries' blocks pass too, each through platform::AdviseIfLarge.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "platform/memory.h"

// The allocator's options, read by jemalloc when it starts:
// - one arena for every thread (each thread still keeps a cache of its own), so that the threads
//   of a scan do not each hold pages of their own half used;
// - no arena of its own for blocks of 8 MiB and more (oversize_threshold 0 turns it off), and a
//   freed block reused for one up to 1,024 times smaller (not 64): a scan frees a file's text or
//   a grown array and allocates the next of another size, which then takes pages already
//   touched instead of new ones. Together: 8% less peak memory for an i18next dry run of 400,000
//   strings (562 -> 520 MiB), the same CPU, and no cost at start-up;
// - the kernel's 2 MiB pages only for the large blocks (below): jemalloc's own thp:always puts
//   the small objects on them too, which made an Android dry run of 100,000 strings slower.
extern "C" const char* malloc_conf;
const char* malloc_conf = "narenas:1,oversize_threshold:0,lg_extent_max_active_fit:10";

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
// jemalloc's release of a block whose size is known, which spares it the look-up.
void sdallocx(void* block, size_t size, int flags) noexcept;
}

namespace {

using velkorin::platform::AdviseIfLarge;

int AlignmentFlags(std::align_val_t alignment) {
  return __builtin_ctzll(static_cast<size_t>(alignment));  // jemalloc's MALLOCX_LG_ALIGN
}

void* Allocate(size_t size) {
  for (;;) {
    if (void* block = std::malloc(size)) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* AllocateAligned(size_t size, std::align_val_t alignment) {
  for (;;) {
    if (void* block = std::aligned_alloc(static_cast<size_t>(alignment), size)) {
      return AdviseIfLarge(block, size);
    }
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

template <typename Allocation>
void* OrNull(Allocation allocation) noexcept {
  try {
    return allocation();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

extern "C" {
void* __wrap_malloc(size_t size) { return AdviseIfLarge(__real_malloc(size), size); }
void* __wrap_calloc(size_t count, size_t size) {
  return AdviseIfLarge(__real_calloc(count, size), count * size);
}
void* __wrap_realloc(void* block, size_t size) {
  return AdviseIfLarge(__real_realloc(block, size), size);
}
}

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return OrNull([&] { return Allocate(size); });
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return OrNull([&] { return Allocate(size); });
}
void* operator new(size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return OrNull([&] { return AllocateAligned(size, alignment); });
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return OrNull([&] { return AllocateAligned(size, alignment); });
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, size_t size) noexcept {
  if (block != nullptr) sdallocx(block, size, 0);
}
void operator delete[](void* block, size_t size) noexcept {
  if (block != nullptr) sdallocx(block, size, 0);
}
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete(void* block, size_t size, std::align_val_t alignment) noexcept {
  if (block != nullptr) sdallocx(block, size, AlignmentFlags(alignment));
}
void operator delete[](void* block, size_t size, std::align_val_t alignment) noexcept {
  if (block != nullptr) sdallocx(block, size, AlignmentFlags(alignment));
}
