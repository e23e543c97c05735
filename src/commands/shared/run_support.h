// Small pieces every command's run step shares.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "clierror/error.h"
#include "commands/shared/run_context.h"

namespace velkorin::commands {

/// The error of a command whose work this build does not do yet (exit status 1). `command` is
/// the command as the user typed it below the program name ("translate", "profile list").
clierror::Error CommandUnavailable(std::string_view command);

/// Runs `body` on a run of `cmd`'s streams with the system clock, a pool of one thread, the
/// terminal prompts and the production seams: the run of a command without parallel steps.
clierror::Status WithCommandRun(cli::Command& cmd,
                                const std::function<clierror::Status(RunContext& run)>& body);

/// The root's persistent --debug flag as `cmd` sees it; false when it cannot be read.
bool ReadDebugFlag(const cli::Command& cmd);

/// The error of a profile that is not stored (the message of `message_id`, given the name as
/// ProfileName), whose fix lists the stored `profiles` in order, or tells how to create one
/// when there are none.
clierror::Error ProfileNotFoundError(std::string_view message_id, const std::string& name,
                                     const std::vector<std::string>& profiles);

/// The cancellation error (exit status 2, cancellation marker in the chain) with the message
/// of `message_id` and the fix "Re-run the command when you're ready to continue.".
clierror::Error UserCancelledError(std::string_view message_id);

}  // namespace velkorin::commands
