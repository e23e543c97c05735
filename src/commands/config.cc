/*
 * Builds a `config` command that accepts whatever arguments it is given, drops them, and hands the
 * command's streams to RunConfig, which touches no stream and answers each call with the
 * CommandUnavailable error for "config".
 */
#include "commands/config.h"

#include "cli/args.h"
#include "commands/run_support.h"
#include "i18n/i18n.h"

namespace velkorin::commands {

std::unique_ptr<cli::Command> NewConfigCommand() {
  cli::CommandSpec spec;
  spec.use = "config";
  spec.short_help = i18n::T("command.config.short");
  spec.long_help = i18n::T("command.config.long");
  spec.example = i18n::T("command.config.examples");
  spec.args = cli::ArbitraryArgs();
  spec.run = [](cli::Command& cmd, const std::vector<std::string>&) {
    return RunConfig(cmd.Streams());
  };
  return std::make_unique<cli::Command>(std::move(spec));
}

clierror::Status RunConfig(const platform::IOStreams&) {
  return clierror::Fail(CommandUnavailable("config"));
}

}  // namespace velkorin::commands
