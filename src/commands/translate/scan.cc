#include "commands/translate/scan.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/shared/files.h"
#include "commands/translate/language_selections.h"
#include "commands/translate/target_access.h"
#include "commands/translate/target_languages.h"
#include "frameworks/file_probes.h"
#include "frameworks/registry.h"
#include "i18n/i18n.h"
#include "platform/warnings.h"
#include "platform/worker_pool.h"

namespace velkorin::commands {

namespace {

using frameworks::StringEntry;
// The lockfile as read from disk; none when there is no file.
using DiskRecord = clierror::Result<std::optional<lockfile::Lockfile>>;

// Below this many bytes of source files times languages, a scan reads its targets on the calling
// thread with its own adapter.
constexpr uintmax_t kSideBySideBytes = uintmax_t{1} << 20;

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
// Performance-critical (translate_bench): benchmark any change.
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
// Performance-critical (translate_bench): benchmark any change.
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
      side_by_side ? kMaxScanThreads : 1);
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
  result.write_targets = WriteTargetsOf(
      result, config.source_paths.empty() ? std::string() : config.source_paths.front());
  // A dry run writes nothing back: what each language needs (with it the index of every id) is
  // dropped before the lockfile's lists are built, 4.6-5.6% of a dry run's peak.
  if (options.dry_run) result.needed_by_language.clear();
  ListSourceFiles(*result.lockfile, entries);
  return {};
}

}  // namespace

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
