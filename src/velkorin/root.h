// The root command of velkorin and the run of one command line: help, version, the update-notice
// hook, and the error block and exit status of a failure.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "clierror/error.h"
#include "platform/context.h"

namespace velkorin {

/// What the root needs of the update notice: print a notice of a newer release on `out` when
/// one is due. It swallows its own failures.
using UpdateNotifier =
    std::function<clierror::Status(const platform::Context& ctx, std::ostream& out)>;

/// The root command "velkorin" with --version/-v, the persistent --help/-h and --debug, the
/// localized usage layout, the hook that builds the package tables and then gives the update
/// notice (a no-op without `notifier`), and the nine sub-commands in the order init, config,
/// login, profile, logout, whoami, status, translate, completion.
std::unique_ptr<cli::Command> NewRootCommand(UpdateNotifier notifier = {});

/// Whether `cmd` may read project files and so needs the package tables built (and checked)
/// before it runs: every sub-command but "help", "completion" and theirs. The root (--version,
/// its help) and --help never do.
bool NeedsPackageTables(const cli::Command* cmd);

/// Whether the update notice may run before `cmd`: a sub-command (never the root), without
/// --help, without the root's --version, without --json set to true, and neither it nor an
/// ancestor named "help" or "completion".
bool ShouldCheckForUpdates(const cli::Command* cmd);

/// Runs `args` (without the program name) against `root`. A failure is written as one block
/// and a line break on the root's error stream. Returns the process exit status (0, or 1..255).
int RunCommandLine(cli::Command& root, const std::vector<std::string>& args);

}  // namespace velkorin
