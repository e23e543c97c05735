#include "commands/shared/run_support.h"

#include <string>

#include "i18n/i18n.h"

namespace velkorin::commands {

clierror::Error CommandUnavailable(std::string_view command) {
  return clierror::New(
      i18n::TWithData("error.command_unavailable", {{"Command", std::string(command)}}));
}

bool ReadDebugFlag(const cli::Command& cmd) { return cmd.GetBool("debug").value_or(false); }

clierror::Error UserCancelledError(std::string_view message_id) {
  return clierror::Cancelled(i18n::T(message_id),
                             {clierror::WithSuggestion(clierror::kRerunWhenReady)});
}

}  // namespace velkorin::commands
