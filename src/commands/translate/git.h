// The git safety check of a `translate` run: uncommitted changes stop the run unless the user
// chooses to go on, so the translation changes can be reviewed and reverted on their own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "clierror/error.h"
#include "commands/shared/run_context.h"
#include "commands/translate/options.h"
#include "git/git.h"
#include "platform/context.h"

namespace velkorin::commands {

/// The names a run itself writes, never counted as changes when untracked: the configuration,
/// the lockfile and the lockfile's name followed by "~", in this order.
const std::vector<std::string>& VelkorinOwnDirtyExclusions();

/// VelkorinOwnDirtyExclusions as git's status names them from the repository's top folder:
/// each prefixed with the working directory's path below that folder ("git rev-parse
/// --show-prefix", asked through `git`), so they match also when the project sits in a
/// subfolder.
clierror::Result<std::vector<std::string>> OwnDirtyExclusionsForStatus(const git::Runner& git);

/// The status path of the configuration when git lists no change of it, asked before the run
/// writes its project id, so that CheckGitSafety can tell the run's own change from the user's.
/// None with --force, outside a repository, or when git cannot say.
std::optional<std::string> ConfigUnchangedInGit(const RunContext& run,
                                                const TranslateOptions& options);

/// Nothing when the run may go on (--force, no repository, a clean tree, or the user chose to
/// continue; git runs through the run's runner); the cancellation error when the user declined; the
/// git error wrapped. Without an interactive terminal a dirty tree fails (exit status 1) without
/// asking.
clierror::Status CheckGitSafety(const RunContext& run, const TranslateOptions& options);

/// Asks whether to go on despite uncommitted changes: true for "Continue anyway", false for
/// "Cancel" or Esc; the prompt's own failure is the error.
clierror::Result<bool> PromptGitProceed(const RunContext& run);

}  // namespace velkorin::commands
