#include "commands/shared/run_support.h"

#include <string>

#include "i18n/i18n.h"

namespace velkorin::commands {

clierror::Error CommandUnavailable(std::string_view command) {
  return clierror::New(
      i18n::TWithData("error.command_unavailable", {{"Command", std::string(command)}}));
}

bool ReadDebugFlag(const cli::Command& cmd) { return cmd.GetBool("debug").value_or(false); }

}  // namespace velkorin::commands
