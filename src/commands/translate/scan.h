// The scan of a `translate` run: the configured adapter extracts every source string, the
// lockfile tells new and changed strings apart, and each selected target language gets the
// strings it must be sent (changed ones always, the others when the target lacks them).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "clierror/error.h"
#include "commands/shared/run_context.h"
#include "commands/translate/entry_list.h"
#include "commands/translate/needed_targets.h"
#include "commands/translate/translate.h"
#include "config/config.h"
#include "frameworks/adapter.h"
#include "frameworks/plural_filter.h"
#include "lockfile/lockfile.h"

namespace velkorin::commands {

/// Target language code to the source entries to send to it (the scan's entries, shared).
using StringsByLanguage = std::map<std::string, EntryList>;

/// What the scan found; owns the adapter that extracted the strings (the write-back uses the
/// same one) and the lockfile read or started for the run, until the write-back ends.
struct ScanResult {
  /// Strings the adapter extracted, counted before the --file filter.
  int64_t total_source_strings = 0;
  /// The strings to send per selected language: only languages with strings, except with
  /// --all, where every selected language holds the whole list.
  StringsByLanguage strings_by_language;
  /// Strings without a recorded hash (empty with --all); only the count is read later.
  EntryList new_strings;
  /// Strings whose recorded hash differs (empty with --all); only the count is read later.
  EntryList modified_strings;
  /// What each language of `strings_by_language` needs written, per source file; only these
  /// ids are written from its results (with --all every id of every file).
  std::map<std::string, NeededTargets> needed_by_language;
  /// The adapter that extracted the strings; null only when the framework has none.
  std::unique_ptr<frameworks::FrameworkAdapter> adapter;
  /// The lockfile with its source-file map refreshed; none when the scan failed before it.
  std::optional<lockfile::Lockfile> lockfile;
  /// The slot of each extracted entry's id in the index the languages' needs share (IndexIDs):
  /// the lists of `strings_by_language` name their ids by it.
  std::vector<uint32_t> slot_of_entry;
};

/// What a scan hands back: the result (absent only when the framework has no adapter) and
/// its failure, if any. The result keeps its adapter on failure, so its warnings still print.
struct ScanOutcome {
  std::optional<ScanResult> result;
  clierror::Status status;
};

/// The scan beside a spinner when run.prompts.interactive() holds (Ctrl+C gives the cancellation
/// error "translate.scan.cancelled" at once and abandons the scan, which keeps a copy of the run
/// and so its pool), else after a plain progress line. The adapter's partial-extraction warnings
/// are printed after the scan, also when it failed.
clierror::Result<ScanResult> ScanStringsWithSpinner(const RunContext& run,
                                                    const config::Config& config,
                                                    const TranslateOptions& options);

/// The message shown while scanning (a longer one for Xcode projects).
std::string ScanSpinnerMessage(const config::Config& config);

/// The scan itself, without output: its adapters from run.MakeAdapter, its parallel steps on the
/// run's pool, the lockfile's times from the run's clock. Reads ".velkorin.lock" in the working
/// directory.
ScanOutcome ScanStrings(const config::Config& config, const TranslateOptions& options,
                        const RunContext& run);

/// The configured languages, in configuration order, that equal one of the comma-separated,
/// trimmed pieces of `target` exactly.
std::vector<std::string> FilterTargetLanguages(const std::vector<std::string>& configured,
                                               std::string_view target);

/// The ids one language's targets hold: the target of each source file that is a configured
/// source path, read alone, and for entries of any other file the targets of every configured
/// source path together.
struct TargetKeys {
  std::unordered_map<std::string, frameworks::ExistingKeys> by_file;
  frameworks::ExistingKeys shared;
  /// The keys that the target of `file` holds.
  const frameworks::ExistingKeys& For(const std::string& file) const;
};

/// Reads the TargetKeys of `language` for entries whose files are `files` (distinct). Fails with
/// "Failed to get existing keys for <language>: <cause>".
clierror::Result<TargetKeys> ReadTargetKeys(frameworks::FrameworkAdapter& adapter,
                                            const std::vector<std::string>& source_paths,
                                            const std::vector<std::string>& files,
                                            const std::string& language);

/// The ids of a scan's entries in one index, which the selections of every language share.
struct IndexedIDs {
  std::shared_ptr<NeededIdIndex> index;
  /// The slot of each entry's id, and (by slot) the last entry of each id.
  std::vector<uint32_t> slot_of;
  std::vector<uint32_t> last;
};

/// Gives every id of `entries` (`ids[i]` the UniqueID of `entries[i]`) its slot, with the files
/// that hold it in extraction order.
IndexedIDs IndexIDs(const std::vector<frameworks::StringEntry>& entries,
                    const std::vector<std::string>& ids);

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
  static constexpr uint32_t kNoSlot = static_cast<uint32_t>(-1);
  /// The CLDR plural categories, in the order of `Group::form_slots`.
  static constexpr std::array<std::string_view, 6> kPluralForms = {"zero", "one", "two",
                                                                   "few",  "many", "other"};
  struct Group {
    /// Key, or key "." plural variable.
    std::string name;
    std::set<std::string, std::less<>> source_forms;
    std::vector<std::string> files;
    /// Whether any source form changed since the lockfile recorded it.
    bool changed = false;
    /// The slot in `index` of the group's id of each of kPluralForms, also of forms the source
    /// lacks that a language may need.
    std::array<uint32_t, kPluralForms.size()> form_slots{};
  };
  struct Candidate {
    uint32_t entry = 0;
    /// The entry's id in `index` (plain strings only; its files are the id's files there).
    uint32_t slot = 0;
    /// The entry's plural group, or kNoGroup.
    size_t group = kNoGroup;
  };
  /// The entries selected from.
  std::shared_ptr<const EntryList::Storage> entries;
  std::shared_ptr<NeededIdIndex> index;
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

/// Prints the scan summary (totals, new and modified counts, strings per language).
void DisplayScanSummary(const RunContext& run, const ScanResult& scan,
                        const TranslateOptions& options);

}  // namespace velkorin::commands
