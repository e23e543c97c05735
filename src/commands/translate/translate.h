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
#include "commands/translate/options.h"
#include "config/config.h"
#include "platform/iostreams.h"

namespace velkorin::commands {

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

/// The access token from the run's credential store (or the environment), or the
/// not-logged-in error (suggesting `velkorin login`).
clierror::Result<std::string> CheckAuthentication(const RunContext& run);

}  // namespace velkorin::commands
