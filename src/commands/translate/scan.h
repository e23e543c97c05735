// The scan of a `translate` run: the configured adapter extracts every source string, the
// lockfile tells new and changed strings apart, and each selected target language gets the
// strings it must be sent (changed ones always, the others when the target lacks them).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "clierror/error.h"
#include "commands/translate/types.h"
#include "config/config.h"
#include "frameworks/adapter.h"
#include "lockfile/lockfile.h"

namespace velkorin::commands {

/// What a scan hands back: the result (absent only when the framework has no adapter) and
/// its failure, if any. The result keeps its adapter on failure, so its warnings still print.
struct ScanOutcome {
  std::optional<ScanResult> result;
  clierror::Status status;
};

/// The replaceable parts of the scan.
struct ScanSeams {
  /// A fresh adapter for a framework name (default: the framework registry).
  std::function<clierror::Result<std::unique_ptr<frameworks::FrameworkAdapter>>(
      std::string_view framework)>
      get_adapter;
};

/// The scan seams in use.
ScanSeams& scanSeams();

/// Replaces the non-empty members of the scan seams for its lifetime.
class ScopedScanSeams {
 public:
  explicit ScopedScanSeams(ScanSeams replacement);
  ~ScopedScanSeams();
  ScopedScanSeams(const ScopedScanSeams&) = delete;
  ScopedScanSeams& operator=(const ScopedScanSeams&) = delete;

 private:
  ScanSeams saved_;
};

/// The scan beside a spinner when prompts().interactive() holds (Ctrl+C gives the cancellation
/// error "translate.scan.cancelled" at once and abandons the scan), else after a plain progress
/// line. The adapter's partial-extraction warnings are printed after the scan, also when it failed.
clierror::Result<ScanResult> ScanStringsWithSpinner(const config::Config& config,
                                                    const TranslateOptions& options);

/// The message shown while scanning (a longer one for Xcode projects).
std::string ScanSpinnerMessage(const config::Config& config);

/// The scan itself, without output. Reads ".velkorin.lock" in the working directory.
ScanOutcome ScanStrings(const config::Config& config, const TranslateOptions& options);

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
void DisplayScanSummary(const ScanResult& scan, const TranslateOptions& options);

}  // namespace velkorin::commands
