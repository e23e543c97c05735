/*
 * Builds the command tree and runs one command line against it. The hook set on the root prepares
 * the package tables and then offers the update notice, each only if its predicate accepts the
 * command about to run. RunCommandLine turns the status that comes back into an error block and an
 * exit status.
 */
#include "velkorin/root.h"

#include <variant>

#include "commands/completion/completion.h"
#include "commands/config/config.h"
#include "commands/init/init.h"
#include "commands/login/login.h"
#include "commands/logout/logout.h"
#include "commands/profile/profile.h"
#include "commands/status/status.h"
#include "commands/translate/translate.h"
#include "commands/whoami/whoami.h"
#include "i18n/i18n.h"
#include "i18n/usage_template.h"
#include "velkorin/startup.h"
#include "version/version.h"

namespace velkorin {

namespace {

// A flag that is missing or not boolean counts as not set.
bool IsSetBool(const cli::Flag* flag) {
  // The type is checked first because std::get throws when the variant holds another type.
  return flag && flag->type() == cli::FlagType::kBool && std::get<bool>(flag->value());
}

// Runs when no sub-command is named; without --version it prints the help.
clierror::Status RunRoot(cli::Command& cmd, const std::vector<std::string>&) {
  if (IsSetBool(cmd.LookupFlag("version"))) {
    *cmd.Streams().out << i18n::TWithData("app.version.output",
                                          {{"Version", std::string(version::Version)},
                                           {"Commit", std::string(version::Commit)},
                                           {"Date", std::string(version::Date)}})
                       << '\n';
    return {};
  }
  (void)cmd.Help();
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewRootCommand(UpdateNotifier notifier) {
  cli::CommandSpec def;
  def.use = "velkorin";
  def.short_help = i18n::T("app.short");
  def.long_help = i18n::T("app.long");
  def.persistent_pre_run = [notifier = std::move(notifier)](
                               cli::Command& cmd,
                               const std::vector<std::string>&) -> clierror::Status {
    // The tables come first: if building them fails, the hook returns that error and no notice is
    // printed.
    if (NeedsPackageTables(&cmd)) {
      if (clierror::Status built = InitPackageTables(); !built) return built;
    }
    if (!notifier || !ShouldCheckForUpdates(&cmd)) return {};
    return notifier(cmd.Context(), *cmd.Streams().out);
  };
  def.run = RunRoot;
  auto root = std::make_unique<cli::Command>(std::move(def));

  // Set on the root's own flags, not the persistent ones, so sub-commands do not inherit it and
  // "translate -v" is an unknown flag.
  root->Flags().Bool("version", 'v', false, i18n::T("flag.version"));
  // Every command inherits --help, and every command's help line names the program.
  root->PersistentFlags().Bool("help", 'h', false,
                               i18n::TWithData("cobra.help_flag", {{"CommandName", root->Name()}}));
  root->PersistentFlags().Bool("debug", '\0', false, i18n::T("flag.debug"));
  root->SetUsageTemplate(i18n::GetCobraUsageTemplate());

  root->AddCommand(commands::NewInitCommand());
  root->AddCommand(commands::NewConfigCommand());
  root->AddCommand(commands::NewLoginCommand());
  root->AddCommand(commands::NewProfileCommand());
  root->AddCommand(commands::NewLogoutCommand());
  root->AddCommand(commands::NewWhoamiCommand());
  root->AddCommand(commands::NewStatusCommand());
  root->AddCommand(commands::NewTranslateCommand());
  root->AddCommand(commands::NewCompletionCommand(*root));
  return root;
}

bool NeedsPackageTables(const cli::Command* cmd) {
  // Compares addresses, so only the root object itself is excluded, whatever its name.
  if (!cmd || &cmd->Root() == cmd) return false;
  for (const cli::Command* c = cmd; c; c = c->Parent()) {
    if (c->Name() == "help" || c->Name() == "completion") return false;
  }
  return true;
}

bool ShouldCheckForUpdates(const cli::Command* cmd) {
  if (!cmd) return false;
  const cli::Command& root = cmd->Root();
  if (&root == cmd) return false;
  if (IsSetBool(cmd->LookupFlag("help"))) return false;
  if (IsSetBool(root.LookupFlag("version"))) return false;
  // Compares the flag's value, not its presence: --json=false still allows the notice.
  if (const cli::Flag* json = cmd->LookupFlag("json"); json && json->ValueText() == "true") {
    return false;
  }
  // The walk starts at `cmd` and goes up, so "completion install" is refused because of its
  // parent.
  for (const cli::Command* c = cmd; c; c = c->Parent()) {
    std::string name = c->Name();
    if (name == "help" || name == "completion") return false;
  }
  return true;
}

int RunCommandLine(cli::Command& root, const std::vector<std::string>& args) {
  clierror::Status result = root.Execute(args);
  const platform::IOStreams& io = root.Streams();
  // Checked only after a success, so that a command's own error is not replaced by this one.
  if (result && io.out) {
    // Output that never arrived (a full disk, a closed pipe) is no success.
    io.out->flush();
    // A stream keeps its error state until it is cleared, so this also catches a write that failed
    // earlier in the run.
    if (!*io.out) result = clierror::Fail(clierror::Plain("failed to write to standard output"));
  }
  if (result) return 0;
  if (io.err) {
    *io.err << clierror::Format(result.error()) << '\n';
    io.err->flush();
  }
  return clierror::ExitCode(result.error());
}

}  // namespace velkorin
