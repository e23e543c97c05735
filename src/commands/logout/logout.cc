#include "commands/logout/logout.h"

#include "cli/args.h"
#include "commands/shared/run_support.h"
#include "i18n/i18n.h"

namespace velkorin::commands {

std::unique_ptr<cli::Command> NewLogoutCommand() {
  cli::CommandSpec def;
  def.use = "logout";
  def.short_help = i18n::T("command.logout.short");
  def.long_help = i18n::T("command.logout.long");
  def.example = i18n::T("command.logout.examples");
  def.args = cli::ArbitraryArgs();
  def.run = [](cli::Command& cmd, const std::vector<std::string>&) {
    LogoutOptions options;
    options.profile = cmd.GetString("profile").value_or("");
    options.all = cmd.GetBool("all").value_or(false);
    options.debug = ReadDebugFlag(cmd);
    return RunLogout(cmd.Streams(), options);
  };
  auto cmd = std::make_unique<cli::Command>(std::move(def));
  cmd->Flags().String("profile", 'p', "", i18n::T("command.logout.flag.profile"));
  cmd->Flags().Bool("all", '\0', false, i18n::T("command.logout.flag.all"));
  cmd->MarkFlagsMutuallyExclusive({"profile", "all"});
  return cmd;
}

clierror::Status RunLogout(const platform::IOStreams&, const LogoutOptions&) {
  return clierror::Fail(CommandUnavailable("logout"));
}

}  // namespace velkorin::commands
