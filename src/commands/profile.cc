/*
 * Builds the `profile` command with its `list` and `use` subcommands and connects them to run
 * functions that report the command as unavailable. Arguments are checked by each command's `args`
 * rule, and the callbacks pass on just the streams and, for `use`, the name. No credentials are
 * read or changed here.
 */
#include "commands/profile.h"

#include "cli/args.h"
#include "commands/run_support.h"
#include "i18n/i18n.h"

namespace velkorin::commands {

std::unique_ptr<cli::Command> NewProfileCommand() {
  cli::CommandSpec spec;
  spec.use = "profile";
  spec.short_help = i18n::T("command.profile.short");
  spec.long_help = i18n::T("command.profile.long");
  spec.example = i18n::T("command.profile.examples");
  spec.args = cli::NoArgs();
  // Run without a subcommand, `profile` prints its help and returns that call's status.
  spec.run = [](cli::Command& cmd, const std::vector<std::string>&) { return cmd.Help(); };
  auto cmd = std::make_unique<cli::Command>(std::move(spec));
  // The parent takes over both subcommands, so they need no other owner.
  cmd->AddCommand(NewProfileListCommand());
  cmd->AddCommand(NewProfileUseCommand());
  return cmd;
}

std::unique_ptr<cli::Command> NewProfileListCommand() {
  cli::CommandSpec spec;
  spec.use = "list";
  spec.short_help = i18n::T("command.profile.list.short");
  spec.long_help = i18n::T("command.profile.list.long");
  spec.example = i18n::T("command.profile.list.examples");
  // Extra words after `list` are accepted, and the callback drops them.
  spec.args = cli::ArbitraryArgs();
  spec.run = [](cli::Command& cmd, const std::vector<std::string>&) {
    return RunProfileList(cmd.Streams());
  };
  return std::make_unique<cli::Command>(std::move(spec));
}

std::unique_ptr<cli::Command> NewProfileUseCommand() {
  cli::CommandSpec spec;
  spec.use = "use <profile-name>";
  spec.short_help = i18n::T("command.profile.use.short");
  spec.long_help = i18n::T("command.profile.use.long");
  spec.example = i18n::T("command.profile.use.examples");
  // Exactly one argument is what makes args[0] valid in the callback below.
  spec.args = cli::ExactArgs(1);
  spec.run = [](cli::Command& cmd, const std::vector<std::string>& args) {
    return RunProfileUse(cmd.Streams(), args[0]);
  };
  return std::make_unique<cli::Command>(std::move(spec));
}

// Every call fails with the error built for "profile list"; the streams parameter is unnamed
// because nothing is printed.
clierror::Status RunProfileList(const platform::IOStreams&) {
  return clierror::Fail(CommandUnavailable("profile list"));
}

// The name is ignored, so known and unknown profiles get the same error.
clierror::Status RunProfileUse(const platform::IOStreams&, const std::string&) {
  return clierror::Fail(CommandUnavailable("profile use"));
}

}  // namespace velkorin::commands
