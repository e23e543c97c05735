// `completion`: prints shell completion scripts generated from the command tree, or installs
// completions for the user's shell. Its texts are fixed English.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "clierror/error.h"
#include "commands/shared/run_context.h"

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

/// Writes the completion script of `shell` for `root` to the run's standard output.
clierror::Status RunCompletionScript(const RunContext& run, cli::Command& root,
                                     std::string_view shell, bool include_descriptions);
/// The first and last line of the block that `install` keeps in a shell profile.
inline constexpr std::string_view kCompletionBlockStart = "# >>> velkorin completion >>>";
inline constexpr std::string_view kCompletionBlockEnd = "# <<< velkorin completion <<<";

/// What `install` works from.
struct CompletionInstallEnv {
  std::string home;
  /// $XDG_CONFIG_HOME when it is an absolute path, else home/.config.
  std::string config_dir;
  /// $ZDOTDIR when set, else home: where zsh reads .zshrc.
  std::string zsh_dir;
  /// The value of $SHELL.
  std::string shell;
};

/// Where `install` wrote and the command that loads it into the running shell.
struct CompletionInstallResult {
  std::string path;
  std::string reload;
};

/// The install environment of this process; fails without a home folder.
clierror::Result<CompletionInstallEnv> CompletionInstallEnvFromSystem();
/// "bash", "zsh", "fish" or "powershell" for a shell name (trimmed, any case, ".exe" dropped,
/// "pwsh" for PowerShell); none for anything else, "auto" included.
std::optional<std::string> NormalizeCompletionShell(std::string_view text);
/// The shell of a $SHELL value by its last path element; none when empty or unknown.
std::optional<std::string> DetectCompletionShell(std::string_view shell_variable);
/// The shell to install for: the argument, else --shell, else $SHELL.
clierror::Result<std::string> ResolveInstallShell(const std::vector<std::string>& args,
                                                  const std::string& shell_flag,
                                                  const CompletionInstallEnv& env);
/// Writes the completions of `shell`: bash into ~/.bashrc, zsh into .zshrc of ZDOTDIR, fish
/// into its completions folder, PowerShell into its profile under the config folder.
clierror::Result<CompletionInstallResult> InstallCompletion(cli::Command& root,
                                                            std::string_view shell,
                                                            const CompletionInstallEnv& env);
/// The managed block of `shell` ("bash", "zsh" or "powershell") for `program`, without a final
/// line feed.
std::string CompletionLoaderBlock(std::string_view shell, std::string_view program);
/// `content` with its managed block replaced by `block`: only a start-marker line followed by
/// an end-marker line with no other start between counts as a block; without one the block is
/// appended after an empty line.
std::string UpsertManagedCompletionBlock(std::string_view content, std::string block);
/// `text` quoted for a POSIX shell, fish and PowerShell, safe to paste as one word.
std::string PosixShellQuote(std::string_view text);
std::string FishQuote(std::string_view text);
std::string PowerShellQuote(std::string_view text);

/// Installs completions for the shell named by `args` or `shell_flag` (or detected), and says
/// where on the run's standard output.
clierror::Status RunCompletionInstall(const RunContext& run, cli::Command& root,
                                      const std::vector<std::string>& args,
                                      const std::string& shell_flag);

}  // namespace velkorin::commands
