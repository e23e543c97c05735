// A result's translations kept as one block of bytes from their download to their write-back. A
// large run holds the results of every job until its language is written, and a decoded text
// costs several times its length (its string, its item, the allocator's share); packed, it costs
// little more than its bytes.
#pragma once

#include <string>

#include "api/types.h"
#include "platform/memory.h"

namespace velkorin::api {

class PackedTranslations {
 public:
  PackedTranslations() = default;
  explicit PackedTranslations(const GroupedTranslations& translations);

  /// The translations as they were packed, member by member.
  GroupedTranslations Unpack() const;
  /// The bytes held.
  size_t size() const { return bytes_.size(); }

 private:
  // Freed when its language is written, on another thread than the download worker's that made
  // it: in pages of its own.
  platform::PageBlock bytes_;
};

}  // namespace velkorin::api
