#include "commands/init/init.h"

#include "cli/args.h"
#include "commands/shared/run_support.h"
#include "i18n/i18n.h"

namespace velkorin::commands {

std::unique_ptr<cli::Command> NewInitCommand() {
  cli::CommandSpec def;
  def.use = "init";
  def.short_help = i18n::T("command.init.short");
  def.long_help = i18n::T("command.init.long");
  def.example = i18n::T("command.init.examples");
  def.args = cli::ArbitraryArgs();
  def.run = [](cli::Command& cmd, const std::vector<std::string>&) {
    return RunInit(cmd.Streams());
  };
  return std::make_unique<cli::Command>(std::move(def));
}

clierror::Status RunInit(const platform::IOStreams&) {
  return clierror::Fail(CommandUnavailable("init"));
}

}  // namespace velkorin::commands
