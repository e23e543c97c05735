// The members of a lockfile's maps in natural order of their keys; shared by the writer and the
// save's merge with the file on disk.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "collections/sorted_members.h"
#include "lockfile/internal.h"

namespace velkorin::lockfile {

using SortedEntries = collections::SortedMembers<LockEntry>;
using SortedFiles = collections::SortedMembers<KeyList>;

/// The entries of `entries` in natural order, each with its hash as the text.
inline SortedEntries SortEntries(const EntryMap& entries) {
  return SortedEntries(
      entries, [](const LockEntry& e) { return std::string_view(e.source_hash); },
      AppendNaturalSortKey);
}

/// SerializeLockfile with `entries` made by SortEntries from the record's entries as they are.
clierror::Result<std::string> SerializeSorted(const Lockfile& lockfile,
                                              const SortedEntries& entries);

/// The text of SerializeSorted, handed to `piece` in order, a piece of about 64 KiB at a time,
/// without the whole text ever being held; it stops when `piece` answers false. Gives whether
/// every piece was taken, or the first error met while writing.
clierror::Result<bool> WriteSortedInPieces(const Lockfile& lockfile, const SortedEntries& entries,
                                           const std::function<bool(std::string_view)>& piece);

}  // namespace velkorin::lockfile
