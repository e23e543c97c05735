// The scan of a `translate` run: the configured adapter extracts every source string, the
// lockfile tells new and changed strings apart, and each selected target language gets the
// strings it must be sent (changed ones always, the others when the target lacks them).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "clierror/error.h"
#include "commands/shared/run_context.h"
#include "commands/translate/translate.h"
#include "config/config.h"
#include "frameworks/adapter.h"
#include "lockfile/lockfile.h"

namespace velkorin::commands {

/// Target language code to the source entries to send to it.
using StringsByLanguage = std::map<std::string, std::vector<frameworks::StringEntry>>;

/// What the scan found; owns the adapter that extracted the strings (the write-back uses the
/// same one) and the lockfile read or started for the run, until the write-back ends.
struct ScanResult {
  /// Strings the adapter extracted, counted before the --file filter.
  int64_t total_source_strings = 0;
  /// The strings to send per selected language: only languages with strings, except with
  /// --all, where every selected language holds the whole list.
  StringsByLanguage strings_by_language;
  /// Strings without a recorded hash (empty with --all); only the count is read later.
  std::vector<frameworks::StringEntry> new_strings;
  /// Strings whose recorded hash differs (empty with --all); only the count is read later.
  std::vector<frameworks::StringEntry> modified_strings;
  /// The adapter that extracted the strings; null only when the framework has none.
  std::unique_ptr<frameworks::FrameworkAdapter> adapter;
  /// The lockfile with its source-file map refreshed; none when the scan failed before it.
  std::optional<lockfile::Lockfile> lockfile;
};

/// What a scan hands back: the result (absent only when the framework has no adapter) and
/// its failure, if any. The result keeps its adapter on failure, so its warnings still print.
struct ScanOutcome {
  std::optional<ScanResult> result;
  clierror::Status status;
};

/// Makes a fresh adapter for a framework name.
using AdapterFactory =
    std::function<clierror::Result<std::unique_ptr<frameworks::FrameworkAdapter>>(
        std::string_view framework)>;

/// The adapter factory of the scan and of the earlier-results step (default: the framework
/// registry); tests replace it through platform::ScopedOverride.
AdapterFactory& adapter_factory();

/// The scan beside a spinner when run.prompts.interactive() holds (Ctrl+C gives the cancellation
/// error "translate.scan.cancelled" at once and abandons the scan), else after a plain progress
/// line. The adapter's partial-extraction warnings are printed after the scan, also when it failed.
clierror::Result<ScanResult> ScanStringsWithSpinner(const RunContext& run,
                                                    const config::Config& config,
                                                    const TranslateOptions& options);

/// The message shown while scanning (a longer one for Xcode projects).
std::string ScanSpinnerMessage(const config::Config& config);

/// The scan itself, without output, its parallel steps on `pool`. Reads ".velkorin.lock" in
/// the working directory.
ScanOutcome ScanStrings(const config::Config& config, const TranslateOptions& options,
                        platform::WorkerPool& pool);

/// The configured languages, in configuration order, that equal one of the comma-separated,
/// trimmed pieces of `target` exactly.
std::vector<std::string> FilterTargetLanguages(const std::vector<std::string>& configured,
                                               std::string_view target);

/// The UniqueIDs of `entries` that count as translated in `language`. With an adapter that
/// names the plural forms a language needs, a plural group counts only when all of them exist.
std::unordered_set<std::string> SourceUIDsWithExistingTargetTranslations(
    frameworks::FrameworkAdapter& adapter, const std::vector<frameworks::StringEntry>& entries,
    const frameworks::ExistingKeys& existing_keys, const std::string& language);

/// The same answer per position of `entries`, whose UniqueIDs `ids` the caller has made once
/// for every language.
std::vector<bool> ExistingTargetTranslations(frameworks::FrameworkAdapter& adapter,
                                             const std::vector<frameworks::StringEntry>& entries,
                                             const std::vector<std::string>& ids,
                                             const frameworks::ExistingKeys& existing_keys,
                                             const std::string& language);

/// Records in `lockfile` the hash of every entry that no selected language is sent and whose
/// hash it lacks, so strings every target already holds are remembered as translated.
void TrackExistingTranslatedSourceHashes(lockfile::Lockfile* lockfile,
                                         const std::vector<frameworks::StringEntry>& entries,
                                         const std::vector<std::string>& selected_languages,
                                         const StringsByLanguage& strings_by_language);

/// Prints the scan summary (totals, new and modified counts, strings per language).
void DisplayScanSummary(const RunContext& run, const ScanResult& scan,
                        const TranslateOptions& options);

}  // namespace velkorin::commands
