#include "commands/status/status.h"

#include "cli/args.h"
#include "commands/shared/run_support.h"
#include "i18n/i18n.h"

namespace velkorin::commands {

std::unique_ptr<cli::Command> NewStatusCommand() {
  cli::CommandSpec def;
  def.use = "status";
  def.short_help = i18n::T("command.status.short");
  def.long_help = i18n::T("command.status.long");
  def.example = i18n::T("command.status.examples");
  def.args = cli::ArbitraryArgs();
  def.run = [](cli::Command& cmd, const std::vector<std::string>&) {
    return RunStatus(cmd.Streams(), cmd.GetBool("json").value_or(false));
  };
  auto cmd = std::make_unique<cli::Command>(std::move(def));
  cmd->Flags().Bool("json", '\0', false, i18n::T("command.status.flag.json"));
  return cmd;
}

clierror::Status RunStatus(const platform::IOStreams&, bool) {
  return clierror::Fail(CommandUnavailable("status"));
}

}  // namespace velkorin::commands
