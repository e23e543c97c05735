/*
 * Builds a `whoami` command whose handler reads the JSON and debug flags and hands them to
 * RunWhoami, which ignores its arguments and answers with the error for an unavailable command.
 */
#include "commands/whoami.h"

#include "cli/args.h"
#include "commands/run_support.h"
#include "i18n/i18n.h"

namespace velkorin::commands {

std::unique_ptr<cli::Command> NewWhoamiCommand() {
  cli::CommandSpec spec;
  spec.use = "whoami";
  spec.short_help = i18n::T("command.whoami.short");
  spec.long_help = i18n::T("command.whoami.long");
  spec.example = i18n::T("command.whoami.examples");
  spec.args = cli::ArbitraryArgs();
  spec.run = [](cli::Command& cmd, const std::vector<std::string>&) {
    // A "json" flag without a value counts as not set.
    return RunWhoami(cmd.Streams(), cmd.GetBool("json").value_or(false), ReadDebugFlag(cmd));
  };
  auto cmd = std::make_unique<cli::Command>(std::move(spec));
  cmd->Flags().Bool("json", '\0', false, i18n::T("command.whoami.flag.json"));
  return cmd;
}

clierror::Status RunWhoami(const platform::IOStreams&, bool, bool) {
  return clierror::Fail(CommandUnavailable("whoami"));
}

}  // namespace velkorin::commands
