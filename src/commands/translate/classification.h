// How a scan's entries compare with the lockfile: new, changed or unchanged, each id judged once
// (on its last entry) and each file's copy of a string kept per file judged by its own hash.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "commands/translate/entry_ids.h"
#include "commands/translate/identity.h"
#include "frameworks/adapter.h"
#include "lockfile/lockfile.h"
#include "platform/worker_pool.h"

namespace velkorin::commands {

/// For strings whose key lives in several source files with the same texts (one string, one
/// id, a copy per file): the files whose copies changed, by the slot of the id, for each such
/// string that changed.
using ChangedCopies = std::unordered_map<uint32_t, std::vector<std::string>>;

/// How the entries of a scan compare with the lockfile.
struct Classification {
  /// By entry: an id repeated in the entries is judged once, on its last entry (the others read
  /// kUnchanged). A string with a copy in several files changed when any copy did.
  std::vector<lockfile::Lockfile::Change> changes;
  ChangedCopies changed_copies;
};

/// How each entry compares with `lock`, each file's copy of a string kept per file
/// (`identities`) judged by its own hash. The hashing is spread over `pool`.
Classification ClassifyAgainstLockfile(const lockfile::Lockfile& lock,
                                       const std::vector<frameworks::StringEntry>& entries,
                                       const EntryIDs& ids, const IndexedIDs& indexed,
                                       const StringIdentities& identities,
                                       platform::WorkerPool& pool);

}  // namespace velkorin::commands
