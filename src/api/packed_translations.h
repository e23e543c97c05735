// A result's translations kept as one block of bytes from their download to their write-back. A
// large run holds the results of every job until its language is written, and a decoded text
// costs several times its length (its string, its item, the allocator's share); packed, it costs
// little more than its bytes.
#pragma once

#include <memory>
#include <string>

#include "api/types.h"

namespace velkorin::api {

/// Hands a PackedTranslations block of `bytes` back to the system.
struct PackedPagesRelease {
  size_t bytes = 0;
  void operator()(char* block) const;
};

class PackedTranslations {
 public:
  PackedTranslations() = default;
  explicit PackedTranslations(const GroupedTranslations& translations);

  /// The translations as they were packed, member by member.
  GroupedTranslations Unpack() const;
  /// The bytes held.
  size_t size() const { return size_; }

 private:
  // The bytes are in pages of their own, handed back to the system when released: a block is
  // packed on a download worker's thread and released by the thread that writes, and from the
  // allocator's heap it would be freed into the worker's heap, which that thread never uses.
  std::unique_ptr<char, PackedPagesRelease> block_;
  // Where no pages could be had.
  std::string fallback_;
  size_t size_ = 0;
};

}  // namespace velkorin::api
