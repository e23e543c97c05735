#include "commands/config/config.h"

#include "cli/args.h"
#include "commands/shared/run_support.h"
#include "i18n/i18n.h"

namespace velkorin::commands {

std::unique_ptr<cli::Command> NewConfigCommand() {
  cli::CommandSpec def;
  def.use = "config";
  def.short_help = i18n::T("command.config.short");
  def.long_help = i18n::T("command.config.long");
  def.example = i18n::T("command.config.examples");
  def.args = cli::ArbitraryArgs();
  def.run = [](cli::Command& cmd, const std::vector<std::string>&) {
    return RunConfig(cmd.Streams());
  };
  return std::make_unique<cli::Command>(std::move(def));
}

clierror::Status RunConfig(const platform::IOStreams&) {
  return clierror::Fail(CommandUnavailable("config"));
}

}  // namespace velkorin::commands
