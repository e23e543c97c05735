/*
 * Builds the command group that prints a completion script or sets completions up in the user's
 * shell, and carries out both jobs. The builders only describe commands; their run lambdas keep a
 * reference to the command tree and call one of the two Run functions when invoked. Printing goes
 * straight from the tree to standard output. Installing first reads the environment, then settles
 * on one shell name, then writes a file, and reports success only after that write. Bash, zsh and
 * PowerShell get a marked block in a profile that calls the program as the shell starts, while
 * fish gets the finished script as a file.
 */
#include "commands/completion/completion.h"

#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <sstream>

#include "cli/args.h"
#include "cli/completion.h"
#include "commands/shared/run_support.h"
#include "fileutil/fileutil.h"
#include "fileutil/paths.h"
#include "platform/strings.h"

namespace velkorin::commands {

namespace {

// Matches exact lower-case names only; spellings such as "pwsh" are resolved by
// NormalizeCompletionShell, which only the install path uses.
std::optional<cli::Shell> ScriptShell(std::string_view shell) {
  if (shell == "bash") return cli::Shell::kBash;
  if (shell == "zsh") return cli::Shell::kZsh;
  if (shell == "fish") return cli::Shell::kFish;
  if (shell == "powershell") return cli::Shell::kPowerShell;
  return std::nullopt;
}

// HOME, else the password database's home folder.
std::string HomeDir() {
  // An empty HOME counts as unset and falls through to the password entry, which is null for a
  // user without one. The empty string returned last is what makes CompletionInstallEnvFromSystem
  // fail.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "";
}

// The long help of a script command; {0} is the program's name.
std::string_view ScriptLongTemplate(std::string_view shell) {
  // These texts are format strings, so a literal brace in one would have to be doubled. PowerShell
  // has no test of its own: its text is the fallback for any other name.
  if (shell == "bash") {
    return "Generate the autocompletion script for the bash shell.\n\n"
           "To load completions in your current shell session:\n\n"
           "\tsource <({0} completion bash)\n\n"
           "To install completions permanently:\n\n"
           "\t{0} completion install --shell bash\n";
  }
  if (shell == "zsh") {
    return "Generate the autocompletion script for the zsh shell.\n\n"
           "To load completions in your current shell session:\n\n"
           "\tsource <({0} completion zsh)\n\n"
           "To install completions permanently:\n\n"
           "\t{0} completion install --shell zsh\n";
  }
  if (shell == "fish") {
    return "Generate the autocompletion script for the fish shell.\n\n"
           "To load completions in your current shell session:\n\n"
           "\t{0} completion fish | source\n\n"
           "To install completions permanently:\n\n"
           "\t{0} completion install --shell fish\n";
  }
  return "Generate the autocompletion script for PowerShell.\n\n"
         "To load completions in your current shell session:\n\n"
         "\t{0} completion powershell | Out-String | Invoke-Expression\n\n"
         "To install completions permanently:\n\n"
         "\t{0} completion install --shell powershell\n";
}

}  // namespace

std::unique_ptr<cli::Command> NewCompletionCommand(cli::Command& root) {
  cli::CommandSpec def;
  def.use = "completion";
  def.short_help = "Generate or install shell completions";
  def.long_help =
      "Generate shell completion scripts or install shell completions for your current shell.";
  def.args = cli::NoArgs();
  auto cmd = std::make_unique<cli::Command>(std::move(def));
  // Each name here must also be known to ScriptShell, or the command would be listed and then fail
  // when run.
  for (std::string_view shell : {"bash", "zsh", "fish", "powershell"}) {
    cmd->AddCommand(NewCompletionScriptCommand(root, shell));
  }
  cmd->AddCommand(NewCompletionInstallCommand(root));
  return cmd;
}

std::unique_ptr<cli::Command> NewCompletionScriptCommand(cli::Command& root,
                                                         std::string_view shell) {
  cli::CommandSpec def;
  def.use = std::string(shell);
  def.short_help = fmt::format("Generate the autocompletion script for {}", shell);
  // The template is picked at run time, so fmt cannot check it while compiling; fmt::runtime
  // states that. The program's name is filled in now, not when help is shown.
  def.long_help = fmt::format(fmt::runtime(ScriptLongTemplate(shell)), root.Name());
  def.args = cli::NoArgs();
  // The lambda runs long after this function returns, so it owns a copy of the shell name instead
  // of the view, while root is held by reference.
  def.run = [&root, shell = std::string(shell)](cli::Command& cmd,
                                                const std::vector<std::string>&) {
    clierror::Result<bool> no_descriptions = cmd.GetBool("no-descriptions");
    if (!no_descriptions) return clierror::Status(clierror::Fail(no_descriptions.error()));
    return WithCommandRun(cmd, [&](RunContext& run) {
      // The flag is negative and the parameter positive, hence the negation: without the flag,
      // descriptions are included.
      return RunCompletionScript(run, root, shell, !*no_descriptions);
    });
  };
  auto cmd = std::make_unique<cli::Command>(std::move(def));
  cmd->Flags().Bool("no-descriptions", '\0', false, "disable completion descriptions");
  return cmd;
}

std::unique_ptr<cli::Command> NewCompletionInstallCommand(cli::Command& root) {
  cli::CommandSpec def;
  def.use = "install [shell]";
  def.short_help = "Install shell completions";
  def.long_help =
      "Install shell completions by updating your shell profile or completions directory.";
  def.valid_args = {"bash", "zsh", "fish", "powershell"};
  // Only the number of arguments is limited here. ResolveInstallShell judges the name itself, and
  // so also takes "pwsh" or "PWSH.EXE", which the list above lacks.
  def.args = cli::MaximumNArgs(1);
  def.run = [&root](cli::Command& cmd, const std::vector<std::string>& args) {
    // A failed flag lookup is treated like the default, leaving the choice to the argument or to
    // detection.
    const std::string shell = cmd.GetString("shell").value_or("auto");
    return WithCommandRun(
        cmd, [&](RunContext& run) { return RunCompletionInstall(run, root, args, shell); });
  };
  auto cmd = std::make_unique<cli::Command>(std::move(def));
  cmd->Flags().String("shell", '\0', "auto",
                      "shell to install completions for (auto, bash, zsh, fish, powershell)");
  return cmd;
}

clierror::Status RunCompletionScript(const RunContext& run, cli::Command& root,
                                     std::string_view shell, bool include_descriptions) {
  std::optional<cli::Shell> chosen = ScriptShell(shell);
  if (!chosen) return clierror::Fail(clierror::New("unsupported shell"));
  return cli::WriteCompletionScript(root, *chosen, include_descriptions, *run.streams().out);
}

clierror::Result<CompletionInstallEnv> CompletionInstallEnvFromSystem() {
  CompletionInstallEnv env;
  // The home folder comes first because both folders below fall back to it; it is required even
  // when their variables are set.
  env.home = HomeDir();
  if (env.home.empty()) {
    return clierror::Fail(clierror::Wrap(clierror::Plain("no home folder: HOME is unset"),
                                         "could not determine your home directory"));
  }
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty value is ignored: with home "/h", the value "cfg" gives "/h/.config".
  // ZDOTDIR below only has to be non-empty.
  env.config_dir = (config && *config == '/') ? std::string(config) : env.home + "/.config";
  const char* zdotdir = std::getenv("ZDOTDIR");
  env.zsh_dir = (zdotdir && *zdotdir) ? std::string(zdotdir) : env.home;
  const char* shell = std::getenv("SHELL");
  // A std::string must not be built from a null pointer, so an unset SHELL becomes empty, which
  // detection reads as no shell.
  env.shell = shell ? shell : "";
  return env;
}

std::optional<std::string> NormalizeCompletionShell(std::string_view text) {
  // Trimming and lowering come before the suffix test, so " PWSH.EXE " turns into "pwsh.exe", then
  // "pwsh", and comes back as "powershell". The suffix match guarantees at least four characters
  // to cut; a bare ".exe" ends up empty and matches nothing.
  std::string name = platform::AsciiLower(platform::TrimSpace(text));
  if (name.ends_with(".exe")) name.resize(name.size() - 4);
  if (name == "bash" || name == "zsh" || name == "fish" || name == "powershell") return name;
  if (name == "pwsh") return std::string("powershell");
  return std::nullopt;
}

std::optional<std::string> DetectCompletionShell(std::string_view shell_variable) {
  if (shell_variable.empty()) return std::nullopt;
  // For "/usr/bin/zsh" the last slash is at 8, so the name starts at 9. A value without a slash is
  // used whole, and one ending in a slash leaves an empty name and gives none.
  size_t slash = shell_variable.find_last_of('/');
  return NormalizeCompletionShell(
      slash == std::string_view::npos ? shell_variable : shell_variable.substr(slash + 1));
}

clierror::Error UnsupportedCompletionShellError(std::string_view text) {
  return clierror::New(
      "unsupported shell " + platform::Quote(text),
      {clierror::WithSuggestion("Supported shells are bash, zsh, fish and powershell.")});
}

clierror::Result<std::string> ResolveInstallShell(const std::vector<std::string>& args,
                                                  const std::string& shell_flag,
                                                  const CompletionInstallEnv& env) {
  // The argument and the flag are both validated before either is used, so a bad flag is reported
  // even next to a good argument.
  std::optional<std::string> from_argument;
  if (!args.empty()) {
    from_argument = NormalizeCompletionShell(args.front());
    if (!from_argument) return clierror::Fail(UnsupportedCompletionShellError(args.front()));
  }
  std::optional<std::string> from_flag = NormalizeCompletionShell(shell_flag);
  // "auto" and the empty string also normalize to none, but they mean no choice instead of a
  // mistake. The comparison is exact, so "Auto" is rejected.
  if (!from_flag && !shell_flag.empty() && shell_flag != "auto") {
    return clierror::Fail(UnsupportedCompletionShellError(shell_flag));
  }
  // Normalized names are compared, so "powershell" with --shell pwsh agree, while the message
  // quotes what the user typed.
  if (from_argument && from_flag && *from_argument != *from_flag) {
    return clierror::Fail(clierror::New(
        "shell argument " + platform::Quote(args.front()) + " does not match --shell " +
            platform::Quote(shell_flag),
        {clierror::WithSuggestion("Specify the shell once, either as an argument or with "
                                  "'--shell'.")}));
  }
  if (from_argument) return *from_argument;
  if (from_flag) return *from_flag;
  // Reached only when neither source named a shell. An unknown SHELL such as "/bin/tcsh" ends in
  // the detection error below, not in the unsupported-shell one.
  if (std::optional<std::string> detected = DetectCompletionShell(env.shell)) return *detected;
  return clierror::Fail(clierror::New(
      "could not detect your shell automatically",
      {clierror::WithSuggestion(
          "Run 'velkorin completion install --shell zsh' (or bash, fish, powershell).")}));
}

// Any name besides bash and zsh gets the PowerShell line, so callers must keep fish away. The
// block calls the program each time the profile is read, so the script always comes from the
// program then found.
std::string CompletionLoaderBlock(std::string_view shell, std::string_view program) {
  std::string lines;
  if (shell == "bash") {
    lines = fmt::format("source <({} completion bash)", program);
  } else if (shell == "zsh") {
    // In zsh, compdef exists only once compinit has run. The check starts the completion system if
    // the profile has not done so above the block, and avoids a second initialization if it has.
    lines = fmt::format(
        "if ! command -v compdef >/dev/null 2>&1; then\n  autoload -Uz compinit && compinit\n"
        "fi\nsource <({} completion zsh)",
        program);
  } else {
    lines = fmt::format("{} completion powershell | Out-String | Invoke-Expression", program);
  }
  return std::string(kCompletionBlockStart) + "\n" + lines + "\n" +
         std::string(kCompletionBlockEnd);
}

std::string UpsertManagedCompletionBlock(std::string_view content, std::string block) {
  // Keeps the end marker on a line of its own. Without the line feed, text following the block
  // would join that line and the next install would no longer recognize it.
  if (!block.ends_with('\n')) block += '\n';
  // The first pair of whole marker lines, start before end with no other start between; an
  // orphan or reversed marker is the user's text and is left alone.
  std::optional<size_t> open_at;
  std::optional<std::pair<size_t, size_t>> pair;  // [start of the start line, end of the end line)
  for (size_t at = 0; at < content.size() && !pair;) {
    size_t end = content.find('\n', at);
    // Offset of the following line, or the content's end when the last line has no line feed;
    // either way the scan advances and stops.
    const size_t next = end == std::string_view::npos ? content.size() : end + 1;
    std::string_view line =
        content.substr(at, (end == std::string_view::npos ? content.size() : end) - at);
    // Lets markers match in profiles with CRLF line ends. The offsets still count the carriage
    // return, so it is replaced along with the block.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line == kCompletionBlockStart) {
      // A later start marker overrides an earlier one, so the pair is the tightest: in start,
      // mine, start, old, end, replacement begins at the second start and "mine" survives.
      open_at = at;
    } else if (line == kCompletionBlockEnd && open_at) {
      pair = std::pair{*open_at, next};
    }
    at = next;
  }
  // Without a pair, trailing line feeds are cut first so that exactly one empty line separates the
  // text from the block. Content that is empty or holds only line feeds becomes the block alone.
  if (!pair) {
    std::string_view kept = content;
    while (kept.ends_with('\n')) kept.remove_suffix(1);
    if (kept.empty()) return block;
    return std::string(kept) + "\n\n" + block;
  }
  // The block brings its own line feed, so those left after the old one are dropped: an end marker
  // followed by "\n\n\nb\n" becomes the new block directly followed by "b\n". A repeated install
  // therefore changes nothing.
  size_t after = pair->second;
  while (after < content.size() && content[after] == '\n') ++after;
  return std::string(content.substr(0, pair->first)) + block + std::string(content.substr(after));
}

// Nothing is expanded between POSIX single quotes, but a quote cannot be escaped there either.
// Each one closes the word, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
std::string PosixShellQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string FishQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // Inside single quotes fish reads a backslash as an escape before a quote or another
    // backslash, so both characters need one in front.
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string PowerShellQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // PowerShell writes a quote within single quotes as two quotes and takes backslashes
    // literally.
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

namespace {

clierror::Status EnsureManagedCompletionBlock(const std::string& path, const std::string& block) {
  if (auto made = fileutil::MkdirAllSecure(fileutil::DirName(path), 0755); !made) return made;
  std::string content;
  if (clierror::Result<std::string> read = fileutil::ReadFile(path)) {
    content = *std::move(read);
  } else if (!read.error().As<clierror::NotFoundDetail>()) {
    // Only a missing file counts as empty. After any other read failure, going on would write the
    // block over a profile whose text was never seen.
    return clierror::Fail(read.error());
  }
  return fileutil::WriteFileSecure(path, UpsertManagedCompletionBlock(content, block), 0644);
}

clierror::Status WriteCompletionScriptFile(cli::Command& root, const std::string& path) {
  if (auto made = fileutil::MkdirAllSecure(fileutil::DirName(path), 0755); !made) return made;
  // The script is completed in memory first, so a generation failure leaves an existing file as it
  // was. That file is replaced whole, without merging.
  std::ostringstream script;
  if (auto written = cli::WriteCompletionScript(root, cli::Shell::kFish, true, script); !written) {
    return written;
  }
  return fileutil::WriteFileSecure(path, script.str(), 0644);
}

}  // namespace

clierror::Result<CompletionInstallResult> InstallCompletion(cli::Command& root,
                                                            std::string_view shell,
                                                            const CompletionInstallEnv& env) {
  const std::string program = root.Name();
  CompletionInstallResult result;
  // Each branch fills in the path, status, failure text and reload command; the status is checked
  // once after the chain, and on failure the result is discarded.
  clierror::Status written;
  std::string failure;
  if (shell == "bash") {
    result.path = env.home + "/.bashrc";
    written = EnsureManagedCompletionBlock(result.path, CompletionLoaderBlock(shell, program));
    failure = "could not update your bash profile";
    result.reload = "source " + PosixShellQuote(result.path);
  } else if (shell == "zsh") {
    result.path = env.zsh_dir + "/.zshrc";
    written = EnsureManagedCompletionBlock(result.path, CompletionLoaderBlock(shell, program));
    failure = "could not update your zsh profile";
    result.reload = "source " + PosixShellQuote(result.path);
  } else if (shell == "fish") {
    // Fish loads a command's completions on demand from the file named after that command, so the
    // name must follow the program's.
    result.path = env.config_dir + "/fish/completions/" + program + ".fish";
    written = WriteCompletionScriptFile(root, result.path);
    failure = "could not write your fish completion script";
    result.reload = "source " + FishQuote(result.path);
  } else if (shell == "powershell") {
    result.path = env.config_dir + "/powershell/Microsoft.PowerShell_profile.ps1";
    written = EnsureManagedCompletionBlock(result.path, CompletionLoaderBlock(shell, program));
    failure = "could not update your PowerShell profile";
    // The leading dot runs the profile in the current scope; otherwise its definitions would
    // vanish when it ends.
    result.reload = ". " + PowerShellQuote(result.path);
  } else {
    // Names must arrive normalized: even "pwsh" ends here, before anything is written.
    return clierror::Fail(UnsupportedCompletionShellError(shell));
  }
  if (!written) return clierror::Fail(clierror::Wrap(written.error(), failure));
  return result;
}

clierror::Status RunCompletionInstall(const RunContext& run, cli::Command& root,
                                      const std::vector<std::string>& args,
                                      const std::string& shell_flag) {
  std::ostream& out = *run.streams().out;
  clierror::Result<CompletionInstallEnv> env = CompletionInstallEnvFromSystem();
  if (!env) return clierror::Fail(env.error());
  // The shell is settled before any file is touched, so a wrong or conflicting name changes
  // nothing on disk.
  clierror::Result<std::string> shell = ResolveInstallShell(args, shell_flag, *env);
  if (!shell) return clierror::Fail(shell.error());
  clierror::Result<CompletionInstallResult> installed = InstallCompletion(root, *shell, *env);
  if (!installed) return clierror::Fail(installed.error());
  out << "Installed " << *shell << " completions at " << installed->path << ".\n"
      << "Reload your shell with: " << installed->reload << "\n";
  // Flushing pushes buffered text out so that a failed write shows in the stream's state. By then
  // the completions are installed; this error concerns only the message.
  out.flush();
  if (!out) {
    return clierror::Fail(clierror::Wrap(clierror::Plain("write failed"),
                                         "could not write completion install output"));
  }
  return {};
}

}  // namespace velkorin::commands
