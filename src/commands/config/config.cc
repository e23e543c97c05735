/*
 * Runs the user's editor on the project configuration and reports how it ended. The command's
 * lambda gets its RunContext from WithCommandRun and passes it to RunConfig, which checks that the
 * file exists, takes the editor text from GetEditor, splits it into words and starts the first
 * word as the program. IgnoreTerminalSignals brackets just the time the editor runs.
 */
#include "commands/config/config.h"

#include <signal.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/args.h"
#include "commands/shared/run_support.h"
#include "config/config.h"
#include "i18n/i18n.h"
#include "platform/process.h"

namespace velkorin::commands {

std::unique_ptr<cli::Command> NewConfigCommand() {
  cli::CommandSpec def;
  def.use = "config";
  def.short_help = i18n::T("command.config.short");
  def.long_help = i18n::T("command.config.long");
  def.example = i18n::T("command.config.examples");
  def.args = cli::ArbitraryArgs();
  def.run = [](cli::Command& cmd, const std::vector<std::string>&) {
    return WithCommandRun(cmd, [](RunContext& run) { return RunConfig(run); });
  };
  return std::make_unique<cli::Command>(std::move(def));
}

// A value of blanks alone counts as set and is returned as it is; RunConfig then finds no word in
// it and fails with the "no editor" message.
std::string GetEditor() {
  for (const char* name : {"VISUAL", "EDITOR"}) {
    if (const char* value = std::getenv(name); value && *value) return value;
  }
  return "vi";
}

namespace {

// Ignores Ctrl+C and Ctrl+\ while the editor owns the terminal (the editor decides what they
// mean), and puts the earlier handling back afterwards.
class IgnoreTerminalSignals {
 public:
  // The terminal sends Ctrl+C to the whole foreground process group, so without this the waiting
  // parent would react to it as well.
  IgnoreTerminalSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &saved_int_);
    ::sigaction(SIGQUIT, &ignore, &saved_quit_);
  }
  ~IgnoreTerminalSignals() {
    ::sigaction(SIGINT, &saved_int_, nullptr);
    ::sigaction(SIGQUIT, &saved_quit_, nullptr);
  }
  // Not copyable: a second object would put the saved handling back a second time, perhaps after
  // it had been changed again.
  IgnoreTerminalSignals(const IgnoreTerminalSignals&) = delete;
  IgnoreTerminalSignals& operator=(const IgnoreTerminalSignals&) = delete;

 private:
  struct sigaction saved_int_ {};
  struct sigaction saved_quit_ {};
};

}  // namespace

clierror::Status RunConfig(const RunContext&) {
  if (!config::ConfigExists()) {
    return clierror::Fail(clierror::New(
        i18n::TWithData("config.command.error.not_found", {{"Path", ".velkorin.yml"}}),
        {clierror::WithSuggestion(i18n::T("config.error.file_not_found.suggestion"))}));
  }
  const std::string editor = GetEditor();
  clierror::Result<std::string> path = config::GetConfigPath();
  if (!path) return clierror::Fail(path.error());

  // The editor command is split at white space; no quoting is read, and no shell runs it.
  std::vector<std::string> words;
  // For "code --wait" the first round takes "code" and the second "--wait". The cast to unsigned
  // char is needed because isspace is undefined for negative char values.
  for (size_t at = 0; at < editor.size();) {
    while (at < editor.size() && std::isspace(static_cast<unsigned char>(editor[at]))) ++at;
    size_t end = at;
    while (end < editor.size() && !std::isspace(static_cast<unsigned char>(editor[end]))) ++end;
    // Trailing blanks leave `end` equal to `at` at the end of the text, so no empty word is added.
    if (end > at) words.push_back(editor.substr(at, end - at));
    at = end;
  }
  if (words.empty())
    return clierror::Fail(clierror::New(i18n::T("config.command.error.no_editor")));

  platform::Command run;
  run.program = words.front();
  run.args.assign(words.begin() + 1, words.end());
  // The path is added after the split, as one argument and the last, so blanks inside it do not
  // break it up.
  run.args.push_back(*path);
  run.output = platform::Command::Output::kInherit;
  run.inherit_stdin = true;
  platform::RunResult result;
  {
    // The inner block ends the guard's life as soon as the editor has returned, before the result
    // is looked at.
    IgnoreTerminalSignals ignore;
    result = platform::Run(platform::Context::Background(), run);
  }
  if (!result.status) {
    // "Failed to open editor 'x': exit status 3"; the chain keeps the editor's exit status,
    // which becomes the command's.
    return clierror::Fail(clierror::Prefix(
        i18n::TWithData("config.command.error.editor_failed", {{"Editor", words.front()}}),
        result.status.error()));
  }
  return {};
}

}  // namespace velkorin::commands
