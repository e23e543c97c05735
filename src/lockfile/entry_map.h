// The map of a lockfile's entries: recorded hashes by entry key.
#pragma once

#include <string>

#include "collections/text_map.h"

namespace velkorin::lockfile {

/// One recorded string: the lower-case hexadecimal SHA-256 of its source text.
struct LockEntry {
  std::string source_hash{};
  bool operator==(const LockEntry&) const = default;
};

/// Recorded hashes by entry key, kept side by side: a lockfile may hold a million entries, and a
/// save walks them all.
using EntryMap = collections::TextMap<LockEntry>;

}  // namespace velkorin::lockfile
