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
#include "commands/translate/identity.h"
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

/// The UniqueID of each of a scan's entries, in their order (every later step looks them up many
/// times), read off the index that holds them through the slot of each entry. Valid as long as
/// the index and the slots it was made of are held (a vector of slots that is moved keeps them
/// where they are).
class EntryIDs {
 public:
  EntryIDs() = default;
  EntryIDs(const collections::NeededIdIndex& index, const std::vector<uint32_t>& slot_of)
      : index_(&index), slots_(slot_of.data()), size_(slot_of.size()) {}
  std::string_view operator[](size_t i) const { return index_->Id(slots_[i]); }
  size_t size() const { return size_; }

 private:
  const collections::NeededIdIndex* index_ = nullptr;
  const uint32_t* slots_ = nullptr;
  size_t size_ = 0;
};

/// The ids one language's targets hold: the target of each source file that is a configured
/// source path, read alone, and for entries of any other file the targets of every configured
/// source path together.
struct TargetKeys {
  std::unordered_map<std::string, frameworks::ExistingKeys> by_file;
  frameworks::ExistingKeys shared;
  /// The keys that the target of `file` holds.
  const frameworks::ExistingKeys& For(const std::string& file) const;
  /// Whether no target holds any key (none is written yet, say): every target lacks every id.
  bool HoldNothing() const;
};

/// The source files of a scan's entries, distinct, and which of them have their targets read
/// alone: those that are configured source paths, and those holding a key another file holds
/// too (read together, one file's target would answer for the other's).
struct SourceFiles {
  std::vector<std::string> files;
  std::vector<bool> read_alone;
};

/// The SourceFiles of `entries`, in extraction order; `identities` tells the entries whose key
/// lives in several files.
SourceFiles SourceFilesOf(const std::vector<frameworks::StringEntry>& entries,
                          const std::vector<std::string>& source_paths,
                          const StringIdentities& identities);

/// What the targets of `language` hold for entries of `files`: the target of each file read
/// alone by itself, the others' through every configured source path together. The first
/// failing read is the error.
clierror::Result<TargetKeys> TargetKeysOf(frameworks::FrameworkAdapter& adapter,
                                          const std::vector<std::string>& source_paths,
                                          const SourceFiles& files, const std::string& language);

/// The ids of a scan's entries in one index, which the selections of every language share.
struct IndexedIDs {
  std::shared_ptr<collections::NeededIdIndex> index;
  /// The slot of each entry's id, and (by slot) the last entry of each id.
  std::vector<uint32_t> slot_of;
  std::vector<uint32_t> last;
  /// The id of each entry, valid as long as `index` and `slot_of` are held (by these or by what
  /// they are given to).
  EntryIDs IDs() const { return EntryIDs(*index, slot_of); }
};

/// Gives every id of `entries` (the UniqueID of each) its slot, with the files that hold it in
/// extraction order. An id that is an entry's own key is not copied: the index keeps `entries`.
IndexedIDs IndexIDs(const std::shared_ptr<const EntryList::Storage>& entries);

/// Warns once per id that two entries claim by mistake: twice in one file, or a plural form and
/// a plain string alike, naming the first entry and the last. The same id in different files of
/// one kind is no mistake (each file has its own target); every later step uses the last entry.
void WarnOfCollidingIDs(const std::vector<frameworks::StringEntry>& entries, const EntryIDs& ids,
                        const IndexedIDs& indexed);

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
  static constexpr uint32_t kNoGroup = UINT32_MAX;
  /// One plural group (key and variable), a message of its own.
  struct Group {
    /// Key, or key "." plural variable.
    std::string name;
    std::set<std::string, std::less<>> source_forms;
    std::vector<std::string> files;
    /// Whether a source form changed since the lockfile recorded it, in every file of the
    /// group, or else in `changed_files` only.
    bool changed_everywhere = false;
    std::vector<std::string> changed_files;
    /// Whether the form of `file` must all be sent again.
    bool ChangedIn(const std::string& file) const;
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
    uint32_t group = kNoGroup;
  };
  /// The entries selected from.
  std::shared_ptr<const EntryList::Storage> entries;
  std::shared_ptr<collections::NeededIdIndex> index;
  /// The slot in `index` of each entry's id (every entry's id has one).
  std::vector<uint32_t> slot_of_entry;
  /// The files whose copies changed, of the strings whose copies are kept per file.
  ChangedCopies changed_copies;
  /// The plural group of each plural form entry whose group has a candidate, else kNoGroup.
  std::vector<uint32_t> group_of_entry;
  std::vector<Group> groups;
  /// In extraction order.
  std::vector<Candidate> candidates;
};

/// The groundwork of SelectForLanguage for `entries`, made once per scan.
SelectionGroundwork PrepareSelection(std::shared_ptr<const EntryList::Storage> entries,
                                     IndexedIDs indexed,
                                     const std::vector<lockfile::Lockfile::Change>& changes,
                                     ChangedCopies changed_copies = {});

/// Decides what `language` needs. A plain string or array item is needed in each file whose
/// target lacks it (looked up by the key the file uses), in every file whose copy of its text
/// changed (`changes[i]` kModified) or with `all`; a blank source text never. A plural group (key
/// and variable) is one message: it needs, per file, the forms `forms` names for the language that
/// the target lacks (all of them when any source form changed); when it needs any, its whole source
/// group is sent.
LanguageSelection SelectForLanguage(frameworks::NeededPluralForms& forms,
                                    const std::vector<frameworks::StringEntry>& entries,
                                    const std::vector<lockfile::Lockfile::Change>& changes,
                                    const TargetKeys& keys, const std::string& language, bool all);
/// The same on groundwork PrepareSelection made of the entries and `changes`, whose ids are
/// `ids`.
LanguageSelection SelectForLanguage(frameworks::NeededPluralForms& forms,
                                    const SelectionGroundwork& work, const EntryIDs& ids,
                                    const std::vector<lockfile::Lockfile::Change>& changes,
                                    const TargetKeys& keys, const std::string& language, bool all);

/// The UniqueIDs of `entries` that count as translated in `language` when the target holds
/// `existing_keys`: a plain string when its id is there, a plural form when its group is
/// complete (every form the language needs is there).
std::unordered_set<std::string> SourceUIDsWithExistingTargetTranslations(
    frameworks::FrameworkAdapter& adapter, const std::vector<frameworks::StringEntry>& entries,
    const frameworks::ExistingKeys& existing_keys, const std::string& language);

/// Records in `lockfile` the hash of every entry that no selected language is sent and whose
/// hash it lacks (each file's copy where `identities` keeps it per file), so strings every
/// target already holds are remembered as translated. `ids` and `slot_of_entry` are the
/// entries' UniqueIDs and their slots (IndexIDs).
void TrackExistingTranslatedSourceHashes(lockfile::Lockfile* lockfile,
                                         const std::vector<frameworks::StringEntry>& entries,
                                         const EntryIDs& ids,
                                         const std::vector<uint32_t>& slot_of_entry,
                                         const StringIdentities& identities,
                                         const std::vector<std::string>& selected_languages,
                                         const StringsByLanguage& strings_by_language);

}  // namespace velkorin::commands
