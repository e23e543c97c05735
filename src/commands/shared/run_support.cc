/*
 * Builds localized errors that carry a suggestion where one helps, and wraps a command's body in a
 * run of its own. WithCommandRun keeps that run on its stack, so a body must not hold on to the
 * reference after it returns. The helpers share no state.
 */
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
  // The run's pool has the process's budget; its threads start only when a step needs them.
  RunContext run(cmd.Streams(), platform::SystemClock(), std::make_shared<platform::WorkerPool>());
  return body(run);
}

bool ReadDebugFlag(const cli::Command& cmd) { return cmd.GetBool("debug").value_or(false); }

clierror::Error ProfileNotFoundError(std::string_view message_id, const std::string& name,
                                     const std::vector<std::string>& profiles) {
  // This text stands unless the stored names replace it, so the error carries a suggestion in both
  // cases.
  std::string fix = i18n::T("profile.list.no_profiles");
  if (!profiles.empty()) {
    std::string names;
    // The separator goes in front of a name once the list holds something: profiles a and b give
    // "a, b", with nothing trailing.
    for (const std::string& profile : profiles) names += (names.empty() ? "" : ", ") + profile;
    fix = i18n::TWithData("profile.error.available_profiles", {{"Profiles", names}});
  }
  return clierror::New(i18n::TWithData(message_id, {{"ProfileName", name}}),
                       {clierror::WithSuggestion(fix)});
}

clierror::Error UserCancelledError(std::string_view message_id) {
  return clierror::Cancelled(i18n::T(message_id),
                             {clierror::WithSuggestion(clierror::kRerunWhenReady)});
}

}  // namespace velkorin::commands
