#include "commands/whoami/whoami.h"

#include "cli/args.h"
#include "commands/shared/run_support.h"
#include "i18n/i18n.h"

namespace velkorin::commands {

std::unique_ptr<cli::Command> NewWhoamiCommand() {
  cli::CommandSpec def;
  def.use = "whoami";
  def.short_help = i18n::T("command.whoami.short");
  def.long_help = i18n::T("command.whoami.long");
  def.example = i18n::T("command.whoami.examples");
  def.args = cli::ArbitraryArgs();
  def.run = [](cli::Command& cmd, const std::vector<std::string>&) {
    return RunWhoami(cmd.Streams(), cmd.GetBool("json").value_or(false), ReadDebugFlag(cmd));
  };
  auto cmd = std::make_unique<cli::Command>(std::move(def));
  cmd->Flags().Bool("json", '\0', false, i18n::T("command.whoami.flag.json"));
  return cmd;
}

clierror::Status RunWhoami(const platform::IOStreams&, bool, bool) {
  return clierror::Fail(CommandUnavailable("whoami"));
}

}  // namespace velkorin::commands
