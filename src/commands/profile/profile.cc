#include "commands/profile/profile.h"

#include "cli/args.h"
#include "commands/shared/run_support.h"
#include "i18n/i18n.h"

namespace velkorin::commands {

std::unique_ptr<cli::Command> NewProfileCommand() {
  cli::CommandSpec def;
  def.use = "profile";
  def.short_help = i18n::T("command.profile.short");
  def.long_help = i18n::T("command.profile.long");
  def.example = i18n::T("command.profile.examples");
  def.args = cli::NoArgs();
  def.run = [](cli::Command& cmd, const std::vector<std::string>&) { return cmd.Help(); };
  auto cmd = std::make_unique<cli::Command>(std::move(def));
  cmd->AddCommand(NewProfileListCommand());
  cmd->AddCommand(NewProfileUseCommand());
  return cmd;
}

std::unique_ptr<cli::Command> NewProfileListCommand() {
  cli::CommandSpec def;
  def.use = "list";
  def.short_help = i18n::T("command.profile.list.short");
  def.long_help = i18n::T("command.profile.list.long");
  def.example = i18n::T("command.profile.list.examples");
  def.args = cli::ArbitraryArgs();
  def.run = [](cli::Command& cmd, const std::vector<std::string>&) {
    return RunProfileList(cmd.Streams());
  };
  return std::make_unique<cli::Command>(std::move(def));
}

std::unique_ptr<cli::Command> NewProfileUseCommand() {
  cli::CommandSpec def;
  def.use = "use <profile-name>";
  def.short_help = i18n::T("command.profile.use.short");
  def.long_help = i18n::T("command.profile.use.long");
  def.example = i18n::T("command.profile.use.examples");
  def.args = cli::ExactArgs(1);
  def.run = [](cli::Command& cmd, const std::vector<std::string>& args) {
    return RunProfileUse(cmd.Streams(), args[0]);
  };
  return std::make_unique<cli::Command>(std::move(def));
}

clierror::Status RunProfileList(const platform::IOStreams&) {
  return clierror::Fail(CommandUnavailable("profile list"));
}

clierror::Status RunProfileUse(const platform::IOStreams&, const std::string&) {
  return clierror::Fail(CommandUnavailable("profile use"));
}

}  // namespace velkorin::commands
