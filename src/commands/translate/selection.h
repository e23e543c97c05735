// What each target language is sent, and what is written back from its reply. Every id of the
// scan's entries is given a slot once, in one index the languages' needs share; what the
// selection needs of the entries alone (the entries that decide their id, the plural groups) is
// made once per scan; then each language's targets decide what it lacks. A string is known by
// its id here, and only here: the scan's other steps take the ids and slots these functions give.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "collections/entry_list.h"
#include "collections/needed_id_index.h"
#include "commands/translate/needed_targets.h"
#include "frameworks/adapter.h"
#include "frameworks/plural_filter.h"
#include "langutil/langutil.h"
#include "lockfile/lockfile.h"
#include "platform/worker_pool.h"

namespace velkorin::commands {

/// A list of the scan's source entries; the lists of one scan share the entries' texts.
using EntryList = collections::EntryList<frameworks::StringEntry>;

/// Target language code to the source entries to send to it (the scan's entries, shared).
using StringsByLanguage = std::map<std::string, EntryList>;

/// The UniqueID of each of `entries`, in their order: every later step looks them up many times.
std::vector<std::string> UniqueIDs(const std::vector<frameworks::StringEntry>& entries);

/// The ids one language's targets hold: the target of each source file that is a configured
/// source path, read alone, and for entries of any other file the targets of every configured
/// source path together.
struct TargetKeys {
  std::unordered_map<std::string, frameworks::ExistingKeys> by_file;
  frameworks::ExistingKeys shared;
  /// The keys that the target of `file` holds.
  const frameworks::ExistingKeys& For(const std::string& file) const;
};

/// The ids of a scan's entries in one index, which the selections of every language share.
struct IndexedIDs {
  std::shared_ptr<collections::NeededIdIndex> index;
  /// The slot of each entry's id, and (by slot) the last entry of each id.
  std::vector<uint32_t> slot_of;
  std::vector<uint32_t> last;
};

/// Gives every id of `entries` (`ids[i]` the UniqueID of `entries[i]`) its slot, with the files
/// that hold it in extraction order.
IndexedIDs IndexIDs(const std::vector<frameworks::StringEntry>& entries,
                    const std::vector<std::string>& ids);

/// Warns once per id that two entries claim by mistake: twice in one file, or a plural form and
/// a plain string alike, naming the first entry and the last. The same id in different files of
/// one kind is no mistake (each file has its own target); every later step uses the last entry.
void WarnOfCollidingIDs(const std::vector<frameworks::StringEntry>& entries,
                        const std::vector<std::string>& ids, const IndexedIDs& indexed);

/// How each entry compares with `lock`: an id repeated in `entries` is judged once, by its last
/// entry (the others read kUnchanged). The hashing is spread over `pool`.
std::vector<lockfile::Lockfile::Change> ClassifyAgainstLockfile(
    const lockfile::Lockfile& lock, const std::vector<frameworks::StringEntry>& entries,
    const std::vector<std::string>& ids, const IndexedIDs& indexed, platform::WorkerPool& pool);

/// What one language is sent and what is written back from its reply.
struct LanguageSelection {
  /// Source entries to send, once per id (its last entry), in extraction order.
  EntryList sent;
  /// The target ids each source file needs.
  NeededTargets needed;
};

/// What a selection needs of the entries alone, the same for every language: the entries that
/// decide their id (its last, not blank) with the files that hold the id, and the plural groups.
/// The ids and their files are kept once in `index`, which the languages' needs share.
struct SelectionGroundwork {
  static constexpr size_t kNoGroup = static_cast<size_t>(-1);
  /// One plural group (key and variable), a message of its own.
  struct Group {
    /// Key, or key "." plural variable.
    std::string name;
    std::set<std::string, std::less<>> source_forms;
    std::vector<std::string> files;
    /// Whether any source form changed since the lockfile recorded it.
    bool changed = false;
    /// The slot in `index` of the group's id of each of langutil::kPluralCategories, also of
    /// forms the source lacks that a language may need.
    std::array<uint32_t, langutil::kPluralCategories.size()> form_slots{};
  };
  /// An entry that decides its id.
  struct Candidate {
    uint32_t entry = 0;
    /// The entry's id in `index` (plain strings only; its files are the id's files there).
    uint32_t slot = 0;
    /// The entry's plural group, or kNoGroup.
    size_t group = kNoGroup;
  };
  /// The entries selected from.
  std::shared_ptr<const EntryList::Storage> entries;
  std::shared_ptr<collections::NeededIdIndex> index;
  /// The slot in `index` of each entry's id (every entry's id has one).
  std::vector<uint32_t> slot_of_entry;
  /// The plural group of each plural form entry whose group has a candidate, else kNoGroup.
  std::vector<size_t> group_of_entry;
  std::vector<Group> groups;
  /// In extraction order.
  std::vector<Candidate> candidates;
};

/// The groundwork of SelectForLanguage for `entries`, made once per scan.
SelectionGroundwork PrepareSelection(std::shared_ptr<const EntryList::Storage> entries,
                                     IndexedIDs indexed,
                                     const std::vector<lockfile::Lockfile::Change>& changes);

/// Decides what `language` needs. A plain string or array item is needed in each file whose
/// target lacks it, in every file when its text changed (`changes[i]` kModified) or with `all`;
/// a blank source text never. A plural group (key and variable) is one message: it needs, per
/// file, the forms `forms` names for the language that the target lacks (all of them when any
/// source form changed); when it needs any, its whole source group is sent.
LanguageSelection SelectForLanguage(frameworks::NeededPluralForms& forms,
                                    const std::vector<frameworks::StringEntry>& entries,
                                    const std::vector<std::string>& ids,
                                    const std::vector<lockfile::Lockfile::Change>& changes,
                                    const TargetKeys& keys, const std::string& language, bool all);
/// The same on groundwork PrepareSelection made of the entries, `ids` and `changes`.
LanguageSelection SelectForLanguage(frameworks::NeededPluralForms& forms,
                                    const SelectionGroundwork& work,
                                    const std::vector<std::string>& ids,
                                    const std::vector<lockfile::Lockfile::Change>& changes,
                                    const TargetKeys& keys, const std::string& language, bool all);

/// The UniqueIDs of `entries` that count as translated in `language` when the target holds
/// `existing_keys`: a plain string when its id is there, a plural form when its group is
/// complete (every form the language needs is there).
std::unordered_set<std::string> SourceUIDsWithExistingTargetTranslations(
    frameworks::FrameworkAdapter& adapter, const std::vector<frameworks::StringEntry>& entries,
    const frameworks::ExistingKeys& existing_keys, const std::string& language);

/// Records in `lockfile` the hash of every entry that no selected language is sent and whose
/// hash it lacks, so strings every target already holds are remembered as translated. `ids` and
/// `slot_of_entry` are the entries' UniqueIDs and their slots (IndexIDs).
void TrackExistingTranslatedSourceHashes(lockfile::Lockfile* lockfile,
                                         const std::vector<frameworks::StringEntry>& entries,
                                         const std::vector<std::string>& ids,
                                         const std::vector<uint32_t>& slot_of_entry,
                                         const std::vector<std::string>& selected_languages,
                                         const StringsByLanguage& strings_by_language);

}  // namespace velkorin::commands
