#include "commands/login/login.h"

#include "cli/args.h"
#include "commands/shared/run_support.h"
#include "i18n/i18n.h"

namespace velkorin::commands {

std::unique_ptr<cli::Command> NewLoginCommand() {
  cli::CommandSpec def;
  def.use = "login";
  def.short_help = i18n::T("command.login.short");
  def.long_help = i18n::T("command.login.long");
  def.example = i18n::T("command.login.examples");
  def.args = cli::ArbitraryArgs();
  def.run = [](cli::Command& cmd, const std::vector<std::string>&) {
    LoginOptions options;
    options.use_token = cmd.GetBool("use-token").value_or(false);
    options.token = cmd.GetString("token").value_or("");
    options.profile = cmd.GetString("profile").value_or("");
    options.org = cmd.GetString("org").value_or("");
    options.debug = ReadDebugFlag(cmd);
    if (options.profile.empty()) options.profile = "default";
    return RunLogin(cmd.Streams(), options);
  };
  auto cmd = std::make_unique<cli::Command>(std::move(def));
  cli::FlagSet& flags = cmd->Flags();
  flags.Bool("use-token", '\0', false, i18n::T("command.login.flag.use_token"));
  flags.String("token", '\0', "", i18n::T("command.login.flag.token"));
  flags.String("profile", '\0', "", i18n::T("command.login.flag.profile"));
  flags.String("org", '\0', "", i18n::T("command.login.flag.org"));
  return cmd;
}

clierror::Status RunLogin(const platform::IOStreams&, const LoginOptions&) {
  return clierror::Fail(CommandUnavailable("login"));
}

}  // namespace velkorin::commands
