/*
 * Builds the `translate` command: its texts come from the message catalogue, its flags are
 * registered on the finished command, and its run callback gathers their values into a
 * TranslateOptions for RunTranslate. RunTranslate answers every call with the CommandUnavailable
 * error.
 */
#include "commands/translate.h"

#include "cli/args.h"
#include "commands/run_support.h"
#include "i18n/i18n.h"

namespace velkorin::commands {

std::unique_ptr<cli::Command> NewTranslateCommand() {
  cli::CommandSpec spec;
  spec.use = "translate";
  spec.short_help = i18n::T("command.translate.short");
  spec.long_help = i18n::T("command.translate.long");
  spec.example = i18n::T("command.translate.examples");
  spec.args = cli::ArbitraryArgs();
  // Runs after the flags below are registered, and finds them by name through `cmd`; a name
  // changed there must change here too. Positional arguments are accepted and ignored.
  spec.run = [](cli::Command& cmd, const std::vector<std::string>&) {
    TranslateOptions options;
    options.dry_run = cmd.GetBool("dry-run").value_or(false);
    options.yes = cmd.GetBool("yes").value_or(false);
    options.force = cmd.GetBool("force").value_or(false);
    options.target = cmd.GetString("target").value_or("");
    options.file = cmd.GetString("file").value_or("");
    options.all = cmd.GetBool("all").value_or(false);
    options.json = cmd.GetBool("json").value_or(false);
    options.max_strings = cmd.GetUint("max-strings").value_or(0);
    options.debug = ReadDebugFlag(cmd);
    // Tells an explicit `--max-strings 0` from a flag left out, as max_strings is 0 in both cases.
    options.max_strings_set = cmd.Changed("max-strings");
    return RunTranslate(cmd.Streams(), std::move(options));
  };
  auto cmd = std::make_unique<cli::Command>(std::move(spec));
  cli::FlagSet& flags = cmd->Flags();
  flags.Bool("dry-run", '\0', false, i18n::T("command.translate.flag.dry_run"));
  flags.Bool("yes", 'y', false, i18n::T("command.translate.flag.yes"));
  flags.Bool("force", '\0', false, i18n::T("command.translate.flag.force"));
  flags.String("target", '\0', "", i18n::T("command.translate.flag.target"));
  flags.String("file", '\0', "", i18n::T("command.translate.flag.file"));
  flags.Bool("all", '\0', false, i18n::T("command.translate.flag.all"));
  flags.Bool("json", '\0', false, i18n::T("command.translate.flag.json"));
  flags.Uint("max-strings", '\0', 0, i18n::T("command.translate.flag.max_strings"));
  return cmd;
}

// Both parameters are unnamed because the result depends on neither; nothing is written to the
// streams here.
clierror::Status RunTranslate(const platform::IOStreams&, TranslateOptions) {
  return clierror::Fail(CommandUnavailable("translate"));
}

}  // namespace velkorin::commands
