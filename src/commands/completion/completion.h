// `completion`: prints shell completion scripts generated from the command tree, or installs
// completions for the user's shell. Its texts are fixed English.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "clierror/error.h"

namespace velkorin::commands {

/// The `completion` command for the tree under `root` (which must outlive it): accepts no
/// arguments, shows its help when run alone, and holds bash, zsh, fish, powershell and
/// "install [shell]".
std::unique_ptr<cli::Command> NewCompletionCommand(cli::Command& root);
/// One script command: `shell` is "bash", "zsh", "fish" or "powershell".
std::unique_ptr<cli::Command> NewCompletionScriptCommand(cli::Command& root,
                                                         std::string_view shell);
/// "install [shell]" with --shell (default "auto"); at most one argument.
std::unique_ptr<cli::Command> NewCompletionInstallCommand(cli::Command& root);

/// Writes the completion script of `shell` for `root` to `out`.
clierror::Status RunCompletionScript(cli::Command& root, std::string_view shell,
                                     bool include_descriptions, std::ostream& out);
/// Installs completions for the shell named by `args` or `shell_flag` (or detected).
clierror::Status RunCompletionInstall(cli::Command& root, const std::vector<std::string>& args,
                                      const std::string& shell_flag, std::ostream& out);

}  // namespace velkorin::commands
