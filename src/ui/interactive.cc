/*
 * Decides from environment variables and two stream flags whether prompts may be shown.
 */
#include "ui/interactive.h"

#include "tui/terminal.h"

namespace velkorin::ui {

bool IsTerminal(int fd) { return tui::IsTerminal(fd); }

bool SupportsInteractiveUI(const platform::IOStreams& io, const tui::EnvLookup& env) {
  // An unset CI and an empty one both pass here, while "false" is non-empty and refuses.
  if (!env("CI").value_or("").empty()) return false;
  if (env("GITHUB_ACTIONS").value_or("") == "true") return false;
  return io.in_is_terminal && io.out_is_terminal;
}

bool SupportsInteractiveUI() { return SupportsInteractiveUI(platform::IOStreams::System()); }

bool IsDumbTerminal(const tui::EnvLookup& env) { return env("TERM").value_or("") == "dumb"; }

}  // namespace velkorin::ui
