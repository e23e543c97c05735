// What each target language is sent, and what is written back from its reply. What the
// selection needs of the entries alone (the entries that decide their id, the plural groups) is
// made once per scan, on the ids of entry_ids.h and the lockfile's judgement of
// classification.h; then each language's targets (target_keys.h) decide what it lacks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "collections/needed_id_index.h"
#include "commands/translate/classification.h"
#include "commands/translate/entry_ids.h"
#include "commands/translate/identity.h"
#include "commands/translate/needed_targets.h"
#include "commands/translate/target_keys.h"
#include "frameworks/adapter.h"
#include "frameworks/plural_filter.h"
#include "langutil/langutil.h"
#include "lockfile/lockfile.h"

namespace velkorin::commands {

/// Target language code to the source entries to send to it (the scan's entries, shared).
using StringsByLanguage = std::map<std::string, EntryList>;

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
  /// Whether any entry's text is one no target may carry (HoldsUnwritableText), so that the
  /// check of each language's texts is made only then; true until it is known.
  bool holds_unwritable_text = true;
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
