#include "commands/translate/classification.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

namespace velkorin::commands {

namespace {

using frameworks::StringEntry;
using Change = lockfile::Lockfile::Change;

// How many entries a thread that compares texts with the lockfile takes at a time, and on how
// many threads at most.
constexpr size_t kClassifiedTogether = 8192;
constexpr size_t kMaxClassifyingThreads = 8;

bool Contains(const std::vector<std::string>& files, const std::string& file) {
  return std::find(files.begin(), files.end(), file) != files.end();
}

// The entries to judge against the lockfile: those that decide their id, and of each string
// whose copies are kept per file the last entry of each file.
std::vector<bool> LastEntriesOfCopies(const std::vector<StringEntry>& entries,
                                      const IndexedIDs& indexed, const StringIdentities& identities,
                                      std::vector<bool> judged) {
  // By the slot of the id and the file.
  std::set<std::pair<uint32_t, std::string_view>> seen;
  for (size_t i = entries.size(); i-- > 0;) {
    if (!identities.PerFile(i)) continue;
    if (seen.emplace(indexed.slot_of[i], entries[i].file).second) judged[i] = true;
  }
  return judged;
}

// Gives each string whose copies are kept per file the change of all its copies on its
// deciding entry (changed when any copy changed, new when none is recorded at all) and, for a
// changed one, the files whose copies changed; the other copies read kUnchanged again.
void JoinCopies(Classification& out, const std::vector<StringEntry>& entries,
                const IndexedIDs& indexed, const StringIdentities& identities,
                const std::vector<bool>& decides, const std::vector<bool>& judged) {
  std::vector<Change>& changes = out.changes;
  // By slot: whether a copy changed, and whether every copy is new.
  std::unordered_map<uint32_t, std::pair<bool, bool>> joined;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!identities.PerFile(i) || !judged[i]) continue;
    const uint32_t slot = indexed.slot_of[i];
    auto [it, added] = joined.try_emplace(slot, false, true);
    it->second.first = it->second.first || changes[i] == Change::kModified;
    it->second.second = it->second.second && changes[i] == Change::kNew;
    if (changes[i] == Change::kModified) {
      std::vector<std::string>& files = out.changed_copies[slot];
      if (!Contains(files, entries[i].file)) files.push_back(entries[i].file);
    }
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!identities.PerFile(i)) continue;
    if (!decides[i]) {
      changes[i] = Change::kUnchanged;
      continue;
    }
    const auto& [changed, all_new] = joined.at(indexed.slot_of[i]);
    changes[i] = changed ? Change::kModified : all_new ? Change::kNew : Change::kUnchanged;
  }
}

}  // namespace

// The hashing of the texts is spread over the run's pool.
// Performance-critical (translate_bench): benchmark any change.
Classification ClassifyAgainstLockfile(const lockfile::Lockfile& lock,
                                       const std::vector<StringEntry>& entries, const EntryIDs& ids,
                                       const IndexedIDs& indexed,
                                       const StringIdentities& identities,
                                       platform::WorkerPool& pool) {
  Classification out;
  std::vector<Change>& changes = out.changes;
  changes.assign(entries.size(), Change::kUnchanged);
  // Each id counts once; of a repeated id the later entry decides. Of an id whose copies are
  // kept per file, each file's copy is judged (its last entry there).
  std::vector<bool> decides(entries.size(), false);
  for (uint32_t at : indexed.last) decides[at] = true;
  const std::vector<bool> judged =
      identities.any() ? LastEntriesOfCopies(entries, indexed, identities, decides) : decides;
  if (lock.Count() == 0) {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (decides[i]) changes[i] = Change::kNew;
    }
    return out;
  }
  // Hashing every text is most of the work: a large scan spreads it over a few threads.
  pool.ForEachIndex(
      entries.size(), kClassifiedTogether,
      [&](size_t i) {
        if (judged[i]) {
          changes[i] =
              lock.ClassifyCopy(identities.CopyOf(entries[i], ids[i], i), entries[i].value);
        }
      },
      kMaxClassifyingThreads);
  if (identities.any()) JoinCopies(out, entries, indexed, identities, decides, judged);
  return out;
}

}  // namespace velkorin::commands
