#include "commands/completion/completion.h"

#include <fmt/format.h>

#include "cli/args.h"
#include "commands/shared/run_support.h"

namespace velkorin::commands {

namespace {

// The long help of a script command; {0} is the program's name.
std::string_view ScriptLongTemplate(std::string_view shell) {
  if (shell == "bash") {
    return "Generate the autocompletion script for the bash shell.\n\n"
           "To load completions in your current shell session:\n\n"
           "\tsource <({0} completion bash)\n\n"
           "To install completions permanently:\n\n"
           "\t{0} completion install --shell bash\n";
  }
  if (shell == "zsh") {
    return "Generate the autocompletion script for the zsh shell.\n\n"
           "To load completions in your current shell session:\n\n"
           "\tsource <({0} completion zsh)\n\n"
           "To install completions permanently:\n\n"
           "\t{0} completion install --shell zsh\n";
  }
  if (shell == "fish") {
    return "Generate the autocompletion script for the fish shell.\n\n"
           "To load completions in your current shell session:\n\n"
           "\t{0} completion fish | source\n\n"
           "To install completions permanently:\n\n"
           "\t{0} completion install --shell fish\n";
  }
  return "Generate the autocompletion script for PowerShell.\n\n"
         "To load completions in your current shell session:\n\n"
         "\t{0} completion powershell | Out-String | Invoke-Expression\n\n"
         "To install completions permanently:\n\n"
         "\t{0} completion install --shell powershell\n";
}

}  // namespace

std::unique_ptr<cli::Command> NewCompletionCommand(cli::Command& root) {
  cli::CommandSpec def;
  def.use = "completion";
  def.short_help = "Generate or install shell completions";
  def.long_help =
      "Generate shell completion scripts or install shell completions for your current shell.";
  def.args = cli::NoArgs();
  auto cmd = std::make_unique<cli::Command>(std::move(def));
  for (std::string_view shell : {"bash", "zsh", "fish", "powershell"}) {
    cmd->AddCommand(NewCompletionScriptCommand(root, shell));
  }
  cmd->AddCommand(NewCompletionInstallCommand(root));
  return cmd;
}

std::unique_ptr<cli::Command> NewCompletionScriptCommand(cli::Command& root,
                                                         std::string_view shell) {
  cli::CommandSpec def;
  def.use = std::string(shell);
  def.short_help = fmt::format("Generate the autocompletion script for {}", shell);
  def.long_help = fmt::format(fmt::runtime(ScriptLongTemplate(shell)), root.Name());
  def.args = cli::NoArgs();
  def.run = [&root, shell = std::string(shell)](cli::Command& cmd,
                                                const std::vector<std::string>&) {
    clierror::Result<bool> no_descriptions = cmd.GetBool("no-descriptions");
    if (!no_descriptions) return clierror::Status(clierror::Fail(no_descriptions.error()));
    return RunCompletionScript(root, shell, !*no_descriptions, *cmd.Streams().out);
  };
  auto cmd = std::make_unique<cli::Command>(std::move(def));
  cmd->Flags().Bool("no-descriptions", '\0', false, "disable completion descriptions");
  return cmd;
}

std::unique_ptr<cli::Command> NewCompletionInstallCommand(cli::Command& root) {
  cli::CommandSpec def;
  def.use = "install [shell]";
  def.short_help = "Install shell completions";
  def.long_help =
      "Install shell completions by updating your shell profile or completions directory.";
  def.valid_args = {"bash", "zsh", "fish", "powershell"};
  def.args = cli::MaximumNArgs(1);
  def.run = [&root](cli::Command& cmd, const std::vector<std::string>& args) {
    return RunCompletionInstall(root, args, cmd.GetString("shell").value_or("auto"),
                                *cmd.Streams().out);
  };
  auto cmd = std::make_unique<cli::Command>(std::move(def));
  cmd->Flags().String("shell", '\0', "auto",
                      "shell to install completions for (auto, bash, zsh, fish, powershell)");
  return cmd;
}

clierror::Status RunCompletionScript(cli::Command&, std::string_view shell, bool, std::ostream&) {
  return clierror::Fail(CommandUnavailable("completion " + std::string(shell)));
}

clierror::Status RunCompletionInstall(cli::Command&, const std::vector<std::string>&,
                                      const std::string&, std::ostream&) {
  return clierror::Fail(CommandUnavailable("completion install"));
}

}  // namespace velkorin::commands
