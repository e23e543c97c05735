// The scan of a `translate` run: the configured adapter extracts every source string, the
// lockfile tells new and changed strings apart, and each selected target language gets the
// strings it must be sent (changed ones always, the others when the target lacks them), once
// the targets its write-back would update are known to take them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"
#include "commands/shared/run_context.h"
#include "commands/translate/identity.h"
#include "commands/translate/needed_targets.h"
#include "commands/translate/options.h"
#include "commands/translate/selection.h"
#include "config/config.h"
#include "frameworks/adapter.h"
#include "lockfile/lockfile.h"
#include "platform/worker_pool.h"

namespace velkorin::commands {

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
  /// ids are written from its results (with --all every id of every file). Empty for a dry run.
  std::map<std::string, NeededTargets> needed_by_language;
  /// Every target file the write-back would write if every sent text came back (WriteTargetsOf),
  /// worked out before a dry run drops the needs.
  std::set<std::string> write_targets;
  /// The adapter that extracted the strings; null only when the framework has none.
  std::unique_ptr<frameworks::FrameworkAdapter> adapter;
  /// The lockfile with its source-file map refreshed; none when the scan failed before it.
  std::optional<lockfile::Lockfile> lockfile;
  /// The slot of each extracted entry's id in the index the languages' needs share (IndexIDs):
  /// the lists of `strings_by_language` name their ids by it. Empty with --all.
  std::vector<uint32_t> slot_of_entry;
  /// How the lockfile keeps each of the entries the lists share (by position).
  StringIdentities identities;
};

/// What a scan hands back: the result (absent only when the framework has no adapter) and
/// its failure, if any. The result keeps its adapter on failure, so its warnings still print.
struct ScanOutcome {
  std::optional<ScanResult> result;
  clierror::Status status;
};

/// The scan itself, without output: its adapters from run.MakeAdapter, its parallel steps on the
/// run's pool, the lockfile's times from the run's clock. Reads ".velkorin.lock" in the working
/// directory.
ScanOutcome ScanStrings(const config::Config& config, const TranslateOptions& options,
                        const RunContext& run);

/// TargetKeysOf, failing with "Failed to get existing keys for <language>: <cause>".
clierror::Result<TargetKeys> ReadTargetKeys(frameworks::FrameworkAdapter& adapter,
                                            const std::vector<std::string>& source_paths,
                                            const SourceFiles& files, const std::string& language);

}  // namespace velkorin::commands
