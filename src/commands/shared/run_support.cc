#include "commands/shared/run_support.h"

#include <string>

#include "i18n/i18n.h"
#include "platform/clock.h"
#include "platform/worker_pool.h"

namespace velkorin::commands {

clierror::Error CommandUnavailable(std::string_view command) {
  return clierror::New(
      i18n::TWithData("error.command_unavailable", {{"Command", std::string(command)}}));
}

clierror::Status WithCommandRun(cli::Command& cmd,
                                const std::function<clierror::Status(RunContext& run)>& body) {
  platform::WorkerPool pool(1);
  RunContext run(cmd.Streams(), platform::SystemClock(), pool);
  return body(run);
}

bool ReadDebugFlag(const cli::Command& cmd) { return cmd.GetBool("debug").value_or(false); }

clierror::Error UserCancelledError(std::string_view message_id) {
  return clierror::Cancelled(i18n::T(message_id),
                             {clierror::WithSuggestion(clierror::kRerunWhenReady)});
}

}  // namespace velkorin::commands
