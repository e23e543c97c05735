// `translate`: carries new, changed and untranslated source strings to the translation service
// and writes the translations back into the project's localization files.
//
// RunTranslate runs the steps of one run in a fixed order: options, configuration,
// authentication, rescan offer, git safety, project id, earlier results, scan, lockfile save,
// scan summary, limit, early ends (nothing to send, dry run), jobs, usage and approval,
// confirmation, polling, results, write-back and the final summary (or the JSON document).
// Every step gets the run's RunContext by reference.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "clierror/error.h"
#include "commands/shared/files.h"
#include "commands/shared/run_context.h"
#include "commands/shared/run_support.h"
#include "config/config.h"
#include "platform/iostreams.h"

namespace velkorin::commands {

/// The options of one `translate` run, filled from the command line; the run works on a copy.
struct TranslateOptions {
  bool dry_run = false;          ///< --dry-run
  bool yes = false;              ///< --yes/-y
  bool force = false;            ///< --force
  std::string target;            ///< --target: comma-separated language codes; empty = all targets
  std::string file;              ///< --file: one source file; empty = all
  bool all = false;              ///< --all
  bool debug = false;            ///< the root's --debug
  bool json = false;             ///< --json
  uint64_t max_strings = 0;      ///< --max-strings
  bool max_strings_set = false;  ///< whether --max-strings was given, whatever its value
  /// Paths the user chose to leave uncommitted after a rescan; the git check ignores them.
  std::vector<std::string> rescan_dirty_exclusions;
  /// Status paths of files git listed no change of until the run itself wrote them (the
  /// configuration given its project id); the git check does not count their working-tree change.
  std::vector<std::string> run_own_changes;
};

/// Carried by the error of a run whose distinct strings to send exceed --max-strings; its
/// suggested fix is "translate.error.max_strings_exceeded.suggestion". Exit status 1.
class MaxStringsExceededDetail : public clierror::Detail {
 public:
  MaxStringsExceededDetail(uint64_t strings_found, uint64_t max_strings)
      : strings_found_(strings_found), max_strings_(max_strings) {}
  uint64_t strings_found() const { return strings_found_; }
  uint64_t max_strings() const { return max_strings_; }
  std::optional<std::string> SuggestedFix() const override;

 private:
  uint64_t strings_found_;
  uint64_t max_strings_;
};

/// "Translation would affect N strings, limit is M", carrying MaxStringsExceededDetail.
clierror::Error MaxStringsExceededError(uint64_t strings_found, uint64_t max_strings);

/// The `translate` command with its eight local flags; extra arguments are ignored. Its run
/// builds the RunContext over the command's streams (system clock, the process's pool, the
/// production seams).
std::unique_ptr<cli::Command> NewTranslateCommand();

/// Runs one translation in the working directory; with --json it prints the JSON error
/// document for a failed run before returning the error.
clierror::Status RunTranslateCommand(RunContext& run, TranslateOptions options);

/// The driver: the steps of one run in order. Human-readable output goes to the run's writer
/// (discarded under --json); warnings of lower layers go to the run's err stream meanwhile.
clierror::Status RunTranslate(RunContext& run, TranslateOptions options);

/// Loads ".velkorin.yml", gives it a project id (saved at once) when it has none, and requires
/// at least one source path. A configuration git lists no change of before the id is written
/// is added to the options' run_own_changes: that change is the run's own.
clierror::Result<config::Config> LoadAndValidateConfig(const RunContext& run,
                                                       TranslateOptions& options);

/// Keeps the first of the target languages that name one language (also in two spellings,
/// such as "pt-BR" and "pt_BR"), so that each is sent, charged and written once.
void DeduplicateTargetLanguages(config::Config& config);

/// The access token from the run's credential store (or the environment), or the
/// not-logged-in error (suggesting `velkorin login`).
clierror::Result<std::string> CheckAuthentication(const RunContext& run);

}  // namespace velkorin::commands
