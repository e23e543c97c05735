// Hints to the kernel about large blocks of memory.
#pragma once

#include <cstddef>
#include <vector>

namespace velkorin::platform {

/// Asks the kernel to back the whole 2 MiB pages within [`data`, `data` + `size`) with huge pages
/// when they are first touched. A block of tens of megabytes that is filled once (a lockfile's
/// text, a table of a million entries) then takes a few hundred page faults instead of tens of
/// thousands, and reading it at random misses the address translation cache far less. Only a
/// hint: it does nothing for blocks under 4 MiB or where the system does not offer huge pages.
void AdviseHugePages(const void* data, size_t size);

/// Makes room for `count` elements in `v`, advising huge pages for a large block.
template <typename T>
void GrowVector(std::vector<T>& v, size_t count) {
  if (count <= v.capacity()) return;
  v.reserve(count);
  AdviseHugePages(v.data(), v.capacity() * sizeof(T));
}

}  // namespace velkorin::platform
