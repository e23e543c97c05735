#include "commands/translate/scan.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "commands/translate/writability.h"
#include "frameworks/file_probes.h"
#include "frameworks/registry.h"
#include "i18n/i18n.h"
#include "platform/strings.h"
#include "platform/warnings.h"
#include "platform/worker_pool.h"

namespace velkorin::commands {

namespace {

using frameworks::StringEntry;
using Change = lockfile::Lockfile::Change;
// The lockfile as read from disk; none when there is no file.
using DiskRecord = clierror::Result<std::optional<lockfile::Lockfile>>;
// What one language's targets hold, or why they could not be read; none when they were not read.
using TargetReading = std::optional<clierror::Result<TargetKeys>>;

// Below this many bytes of source files times languages, a scan reads its targets on the calling
// thread with its own adapter.
constexpr uintmax_t kSideBySideBytes = uintmax_t{1} << 20;
// The most threads a scan reads languages or checks targets on.
constexpr size_t kMaxThreads = 8;

clierror::Error ExistingKeysFailed(const std::string& language, const clierror::Error& cause) {
  return clierror::Prefix(i18n::T("translate.error.existing_keys_failed") + " " + language, cause);
}

// A fresh adapter of the configured framework (made by the run), told the project's languages
// when it exports them.
clierror::Result<std::unique_ptr<frameworks::FrameworkAdapter>> NewAdapter(
    const RunContext& run, const config::Config& config) {
  auto adapter = run.MakeAdapter(config.framework);
  if (!adapter) return adapter;
  if (auto* exporter = frameworks::QueryAbility<frameworks::ExportLanguageConfigurer>(**adapter)) {
    exporter->SetExportLanguages(config.source_language, config.target_languages);
  }
  return adapter;
}

// The languages the run is about: those --target names, else every configured one.
std::vector<std::string> SelectedLanguages(const config::Config& config,
                                           const TranslateOptions& options) {
  if (options.target.empty()) return config.target_languages;
  return FilterTargetLanguages(config.target_languages, options.target);
}

// The lockfile on disk, as the scan reads it: a scan of every source file lists their keys
// afresh (ListSourceFiles), so the lists on disk are only checked.
DiskRecord ReadScannedLockfile(const RunContext& run, const TranslateOptions& options) {
  return lockfile::ReadDiskLockfile(std::string(kLockfileName), run.clock(),
                                    options.file.empty() ? lockfile::SourceFileLists::kPassedOver
                                                         : lockfile::SourceFileLists::kKept);
}

// Extracts the source strings. With threads to spare, the lockfile is read into `disk` on the
// run's pool meanwhile; what its reading warns is passed on after the extraction's own
// warnings, as a reading after it would.
clierror::Result<std::vector<StringEntry>> ExtractWhileReadingLockfile(
    frameworks::FrameworkAdapter& adapter, const std::vector<std::string>& source_paths,
    const RunContext& run, const TranslateOptions& options, std::optional<DiskRecord>& disk) {
  std::optional<clierror::Result<std::vector<StringEntry>>> extracted;
  auto extract = [&] { extracted = adapter.ExtractStrings(source_paths); };
  if (run.pool().thread_budget() <= 1) {
    extract();
    return std::move(*extracted);
  }
  std::vector<std::string> disk_warnings;
  run.pool().RunBeside(extract, [&disk, &disk_warnings, &run, &options] {
    platform::WarningCapture capture;
    disk = ReadScannedLockfile(run, options);
    disk_warnings = capture.Take();
  });
  for (const std::string& line : disk_warnings) platform::Warn(line);
  return std::move(*extracted);
}

// The extracted entries the run is about (with --file, those of that file only), in one vector
// that every list the scan hands on shares; `identities` follows them.
std::shared_ptr<const EntryList::Storage> KeepScannedEntries(std::vector<StringEntry> extracted,
                                                             const std::string& only_file,
                                                             StringIdentities& identities) {
  std::vector<StringEntry> kept;
  if (only_file.empty()) {
    kept = std::move(extracted);
  } else {
    std::vector<size_t> positions;
    for (size_t i = 0; i < extracted.size(); ++i) {
      if (extracted[i].file != only_file) continue;
      kept.push_back(std::move(extracted[i]));
      positions.push_back(i);
    }
    identities.Keep(positions);
  }
  return std::make_shared<const EntryList::Storage>(std::move(kept));
}

// Whether the targets of `languages` languages are read side by side, each by a fresh adapter.
// A small project, or an adapter that may queue extraction warnings (they must reach the
// report), is read on the calling thread by its own adapter.
bool ReadsTargetsSideBySide(frameworks::FrameworkAdapter& adapter, const config::Config& config,
                            size_t languages, platform::WorkerPool& pool) {
  return languages > 1 && pool.thread_budget() > 1 &&
         frameworks::QueryAbility<frameworks::PartialExtractionWarner>(adapter) == nullptr &&
         frameworks::RegularFileBytes(config.source_paths) * languages >= kSideBySideBytes;
}

// Reads the lockfile into `disk` (unless the extraction read it) and, with `read_targets`, the
// targets of every language, as tasks of the run's pool: task 0 the lockfile, task 1 + k the
// targets of language k. One after another they are read on the calling thread by `adapter`;
// side by side each language gets a fresh adapter, as no adapter is shared by threads. Every
// language is read, so that all targets that cannot be read are named at once.
std::vector<TargetReading> ReadLockfileAndTargets(frameworks::FrameworkAdapter& adapter,
                                                  const config::Config& config,
                                                  const std::vector<std::string>& languages,
                                                  const SourceFiles& files, bool read_targets,
                                                  bool side_by_side, const RunContext& run,
                                                  const TranslateOptions& options,
                                                  std::optional<DiskRecord>& disk) {
  std::vector<TargetReading> targets(languages.size());
  run.pool().ForEachIndex(
      1 + (read_targets ? languages.size() : 0), 1,
      [&](size_t task) {
        if (task == 0) {
          if (!disk) disk = ReadScannedLockfile(run, options);
          return;
        }
        const size_t k = task - 1;
        if (!side_by_side) {
          targets[k] = ReadTargetKeys(adapter, config.source_paths, files, languages[k]);
          return;
        }
        auto reader = NewAdapter(run, config);
        if (!reader) {
          targets[k] = clierror::Fail(ExistingKeysFailed(languages[k], reader.error()));
          return;
        }
        targets[k] = ReadTargetKeys(**reader, config.source_paths, files, languages[k]);
      },
      side_by_side ? kMaxThreads : 1);
  return targets;
}

// The run's lockfile from what was read: a damaged one is moved aside (only now, after a
// successful extraction) and one that is missing or was moved aside starts afresh.
clierror::Result<lockfile::Lockfile> LoadLockfile(DiskRecord disk, platform::Clock& clock) {
  if (!disk && disk.error().As<lockfile::InvalidFormatDetail>() != nullptr) {
    disk = lockfile::RecoverDiskLockfile(std::string(kLockfileName), clock);
  }
  if (!disk) {
    return clierror::Fail(
        clierror::Prefix(i18n::T("translate.error.lockfile_load_failed"), disk.error()));
  }
  return disk->has_value() ? std::move(**disk) : lockfile::NewLockfile(clock);
}

// The lockfile's source-file map is rebuilt from the scan's entries in two steps. First the
// lists the scan replaces are dropped: every list, or with --file (a scan that saw one file only)
// that file's, so the other files' lists stay and results are still routed to their own files.
void DropListsToRebuild(lockfile::Lockfile& lock, const std::string& only_file) {
  if (only_file.empty()) {
    lock.source_files.clear();
  } else {
    lock.source_files.erase(only_file);
  }
}

// Then, once the selections are checked (so that the lists and what the checks hold are not kept
// at once), the files of `entries` are listed.
void ListSourceFiles(lockfile::Lockfile& lock, const std::vector<StringEntry>& entries) {
  auto others = std::move(lock.source_files);
  lock.SetSourceFiles(entries);
  for (auto& [file, keys] : others) lock.source_files.try_emplace(file, std::move(keys));
}

// Lists the new and the modified strings of `changes` in `result`.
void ListChanges(ScanResult& result, const std::shared_ptr<const EntryList::Storage>& entries,
                 const std::vector<Change>& changes) {
  std::vector<uint32_t> fresh;
  std::vector<uint32_t> modified;
  for (size_t i = 0; i < entries->size(); ++i) {
    if (changes[i] == Change::kNew) {
      fresh.push_back(static_cast<uint32_t>(i));
    } else if (changes[i] == Change::kModified) {
      modified.push_back(static_cast<uint32_t>(i));
    }
  }
  result.new_strings = EntryList(entries, std::move(fresh));
  result.modified_strings = EntryList(entries, std::move(modified));
}

// Keeps in the scan result what each language is sent and needs, once the targets its
// write-back would update (when the adapter updates targets in place) are known to take it.
class SelectionKeeper {
 public:
  SelectionKeeper(ScanResult& result, const config::Config& config, const TranslateOptions& options)
      : result_(result),
        updater_(frameworks::QueryAbility<frameworks::InPlaceUpdater>(*result.adapter)),
        default_source_path_(config.source_paths.empty() ? std::string()
                                                         : config.source_paths.front()),
        all_(options.all),
        keep_needs_(!options.dry_run) {}

  // Whether the checks of several languages may run side by side.
  bool ChecksSideBySide() const { return updater_ != nullptr && updater_->ChecksSideBySide(); }

  // Checks `selection`, then keeps it.
  clierror::Status CheckAndKeep(const SelectionGroundwork& work, const std::string& language,
                                LanguageSelection selection) {
    if (updater_ != nullptr) {
      if (auto st =
              CheckSelectionWritable(*updater_, work, default_source_path_, language, selection);
          !st) {
        return st;
      }
    }
    Keep(language, selection);
    return {};
  }

  // Checks the selections of the first `count` languages side by side (ChecksSideBySide holds),
  // then keeps them in configuration order, passing on what each check warned as checks one
  // after another would; the languages whose checks fail are named together. A language without
  // a selection is skipped.
  clierror::Status CheckSideBySideAndKeep(platform::WorkerPool& pool,
                                          const SelectionGroundwork& work,
                                          const std::vector<std::string>& languages,
                                          std::vector<std::optional<LanguageSelection>>& selections,
                                          size_t count) {
    std::vector<clierror::Status> checked(count);
    std::vector<std::vector<std::string>> warned(count);
    pool.ForEachIndex(
        count, 1,
        [&](size_t k) {
          if (!selections[k]) return;
          platform::WarningCapture capture;
          checked[k] = CheckSelectionWritable(*updater_, work, default_source_path_, languages[k],
                                              *selections[k]);
          warned[k] = capture.Take();
        },
        kMaxThreads);
    std::vector<clierror::Error> failures;
    for (size_t k = 0; k < count; ++k) {
      if (!selections[k]) continue;
      for (const std::string& line : warned[k]) platform::Warn(line);
      if (!checked[k]) {
        failures.push_back(checked[k].error());
        continue;
      }
      Keep(languages[k], *selections[k]);
    }
    return clierror::AllOf(std::move(failures));
  }

 private:
  // Keeps what `language` is sent and needs (with --all every language is listed, also one with
  // nothing to send).
  void Keep(const std::string& language, LanguageSelection& selection) {
    if (selection.sent.empty() && !all_) return;
    result_.strings_by_language[language] = std::move(selection.sent);
    if (keep_needs_) result_.needed_by_language[language] = std::move(selection.needed);
  }

  ScanResult& result_;
  frameworks::InPlaceUpdater* updater_;
  const std::string default_source_path_;
  const bool all_;
  // A dry run writes nothing back, so what each language needs is not kept (nor, through it, the
  // index of every id) once its selection is checked.
  const bool keep_needs_;
};

// With --all, every language is sent every entry and needs every id in every file.
clierror::Status SelectAllForEveryLanguage(SelectionKeeper& keeper,
                                           frameworks::NeededPluralForms& forms,
                                           const std::shared_ptr<const EntryList::Storage>& entries,
                                           IndexedIDs indexed, const EntryIDs& ids,
                                           const std::vector<std::string>& languages) {
  const std::vector<Change> none(entries->size(), Change::kUnchanged);
  const SelectionGroundwork groundwork = PrepareSelection(entries, std::move(indexed), none);
  for (const std::string& language : languages) {
    LanguageSelection selection =
        SelectForLanguage(forms, groundwork, ids, none, TargetKeys{}, language, /*all=*/true);
    std::vector<uint32_t> every(entries->size());
    for (size_t i = 0; i < every.size(); ++i) every[i] = static_cast<uint32_t>(i);
    selection.sent = EntryList(entries, std::move(every));
    if (auto st = keeper.CheckAndKeep(groundwork, language, std::move(selection)); !st) return st;
  }
  return {};
}

// What the selection of every language is made from, once per scan.
struct SelectionInputs {
  frameworks::NeededPluralForms& forms;
  const SelectionGroundwork& work;
  const EntryIDs& ids;
  const std::vector<Change>& changes;

  // What `language` is sent and needs when its targets hold `keys`.
  LanguageSelection For(const TargetKeys& keys, const std::string& language) const {
    return SelectForLanguage(forms, work, ids, changes, keys, language, /*all=*/false);
  }
};

// Selects each language in configuration order, its selection checked and kept before the next
// is made. The languages whose targets could not be read, and those whose checks fail, are
// named together, in configuration order.
clierror::Status SelectOneAfterAnother(SelectionKeeper& keeper, const SelectionInputs& inputs,
                                       const std::vector<std::string>& languages,
                                       const std::vector<TargetReading>& targets) {
  std::vector<clierror::Error> failures;
  for (size_t k = 0; k < languages.size(); ++k) {
    if (!*targets[k]) {
      failures.push_back(targets[k]->error());
      continue;
    }
    LanguageSelection selection = inputs.For(**targets[k], languages[k]);
    if (selection.sent.empty()) continue;
    if (auto st = keeper.CheckAndKeep(inputs.work, languages[k], std::move(selection)); !st) {
      failures.push_back(st.error());
    }
  }
  return clierror::AllOf(std::move(failures));
}

// Selects the languages in configuration order, then checks their selections side by side and
// keeps them in that order, as checks one after another would. The languages whose targets
// could not be read are named first, then those whose checks fail.
clierror::Status SelectThenCheckSideBySide(SelectionKeeper& keeper, const SelectionInputs& inputs,
                                           const std::vector<std::string>& languages,
                                           const std::vector<TargetReading>& targets,
                                           platform::WorkerPool& pool) {
  std::vector<clierror::Error> failures;
  std::vector<std::optional<LanguageSelection>> selections(languages.size());
  for (size_t k = 0; k < languages.size(); ++k) {
    if (!*targets[k]) {
      failures.push_back(targets[k]->error());
      continue;
    }
    LanguageSelection selection = inputs.For(**targets[k], languages[k]);
    if (!selection.sent.empty()) selections[k] = std::move(selection);
  }
  auto checked =
      keeper.CheckSideBySideAndKeep(pool, inputs.work, languages, selections, languages.size());
  if (!checked) failures.push_back(checked.error());
  return clierror::AllOf(std::move(failures));
}

// Selects, checks and keeps in `result` what every language is sent and needs: with --all every
// entry, else what changed since the lockfile or what the language's targets lack; then, unless a
// dry run, records the hashes of what every language already holds. What the selections are made
// from (in a dry run the index of every id with it) is freed when it returns.
clierror::Status SelectEveryLanguage(ScanResult& result, const config::Config& config,
                                     const TranslateOptions& options,
                                     const std::shared_ptr<const EntryList::Storage>& shared,
                                     const StringIdentities& identities,
                                     const std::vector<std::string>& languages,
                                     const std::vector<TargetReading>& targets, bool side_by_side,
                                     platform::WorkerPool& pool) {
  const std::vector<StringEntry>& entries = *shared;
  IndexedIDs indexed = IndexIDs(shared);
  const EntryIDs ids = indexed.IDs();
  WarnOfCollidingIDs(entries, ids, indexed);
  frameworks::NeededPluralForms forms(*result.adapter);
  SelectionKeeper keeper(result, config, options);
  if (options.all) {
    return SelectAllForEveryLanguage(keeper, forms, shared, std::move(indexed), ids, languages);
  }

  Classification classified =
      ClassifyAgainstLockfile(*result.lockfile, entries, ids, indexed, identities, pool);
  const std::vector<Change>& changes = classified.changes;
  ListChanges(result, shared, changes);
  // What the selection needs of the entries alone is made once, not once per language.
  SelectionGroundwork groundwork =
      PrepareSelection(shared, std::move(indexed), changes, std::move(classified.changed_copies));
  const SelectionInputs inputs{forms, groundwork, ids, changes};
  // An adapter whose checks change nothing it keeps checks a large project's languages side by
  // side, after every selection is made.
  if (auto st = side_by_side && keeper.ChecksSideBySide()
                    ? SelectThenCheckSideBySide(keeper, inputs, languages, targets, pool)
                    : SelectOneAfterAnother(keeper, inputs, languages, targets);
      !st) {
    return st;
  }

  if (!options.dry_run) {
    TrackExistingTranslatedSourceHashes(&*result.lockfile, entries, ids, groundwork.slot_of_entry,
                                        identities, languages, result.strings_by_language);
  }
  result.slot_of_entry = std::move(groundwork.slot_of_entry);
  return {};
}

// The scan once its adapter is made, step by step into `result`; the first step that fails
// ends it.
clierror::Status Scan(ScanResult& result, const config::Config& config,
                      const TranslateOptions& options, const RunContext& run) {
  frameworks::FrameworkAdapter& adapter = *result.adapter;
  platform::WorkerPool& pool = run.pool();
  const std::vector<std::string> languages = SelectedLanguages(config, options);

  std::optional<DiskRecord> disk;
  auto extracted = ExtractWhileReadingLockfile(adapter, config.source_paths, run, options, disk);
  if (!extracted) {
    return clierror::Fail(
        clierror::Prefix(i18n::T("translate.error.extraction_failed"), extracted.error()));
  }
  result.total_source_strings = static_cast<int64_t>(extracted->size());
  // Before --file narrows them: a key is told apart by every file that holds it.
  const bool keys_are_texts = adapter.KeysAreSourceTexts();
  StringIdentities identities = IdentifyStrings(*extracted, keys_are_texts);
  const auto shared = KeepScannedEntries(std::move(*extracted), options.file, identities);
  const std::vector<StringEntry>& entries = *shared;
  if (languages.empty() && !options.target.empty()) {
    return clierror::Fail(clierror::Plain(
        i18n::TWithData("translate.error.invalid_target", {{"Target", options.target}})));
  }

  const bool read_targets = !options.all && !languages.empty();
  const bool side_by_side =
      read_targets && ReadsTargetsSideBySide(adapter, config, languages.size(), pool);
  std::vector<TargetReading> targets = ReadLockfileAndTargets(
      adapter, config, languages, SourceFilesOf(entries, config.source_paths, identities),
      read_targets, side_by_side, run, options, disk);
  auto lock = LoadLockfile(std::move(*disk), run.clock());
  if (!lock) return clierror::Fail(lock.error());
  result.lockfile = std::move(*lock);
  DropListsToRebuild(*result.lockfile, options.file);
  if (!keys_are_texts && result.lockfile->Count() > 0) {
    identities.SetLockfileHoldsFileCopies(result.lockfile->HoldsFileCopies());
  }

  if (auto st = SelectEveryLanguage(result, config, options, shared, identities, languages, targets,
                                    side_by_side, pool);
      !st) {
    return st;
  }
  result.identities = std::move(identities);
  ListSourceFiles(*result.lockfile, entries);
  return {};
}

}  // namespace

std::vector<std::string> FilterTargetLanguages(const std::vector<std::string>& configured,
                                               std::string_view target) {
  std::unordered_set<std::string> wanted;
  for (const std::string& piece : platform::Split(target, ',')) {
    std::string_view trimmed = platform::TrimSpace(piece);
    if (!trimmed.empty()) wanted.emplace(trimmed);
  }
  std::vector<std::string> selected;
  for (const std::string& code : configured) {
    if (wanted.contains(code)) selected.push_back(code);
  }
  return selected;
}

clierror::Result<TargetKeys> ReadTargetKeys(frameworks::FrameworkAdapter& adapter,
                                            const std::vector<std::string>& source_paths,
                                            const SourceFiles& files, const std::string& language) {
  auto keys = TargetKeysOf(adapter, source_paths, files, language);
  if (!keys) return clierror::Fail(ExistingKeysFailed(language, keys.error()));
  return keys;
}

ScanOutcome ScanStrings(const config::Config& config, const TranslateOptions& options,
                        const RunContext& run) {
  ScanOutcome out;
  auto adapter = NewAdapter(run, config);
  if (!adapter) {
    out.status = clierror::Fail(clierror::Plain(i18n::T("translate.error.unsupported_framework") +
                                                ": " + config.framework));
    return out;
  }
  out.result.emplace();
  out.result->adapter = std::move(*adapter);
  out.status = Scan(*out.result, config, options, run);
  return out;
}

}  // namespace velkorin::commands
