// The Elixir build tool `mix` as the commands run it: found on PATH (never in the project's own
// folder), an argument vector, standard input on /dev/null, output captured, and a process group
// of its own that Ctrl+C ends as a whole. On top of it, the gettext extraction and merge that
// `init` and the rescan of `translate` run before they look for catalogs.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"
#include "commands/shared/run_context.h"
#include "platform/context.h"
#include "platform/process.h"

namespace velkorin::commands {

/// The default MixRunner::run: the program LookPath("mix") finds, run as MixRunner describes.
platform::RunResult RunMixProgram(const platform::Context& ctx,
                                  const std::vector<std::string>& args);

/// Runs `mix gettext.extract`, then (only after its success) `mix gettext.merge priv/gettext`,
/// through `mix`. A failure is "Failed to run mix gettext: <cause>\n<output>", carrying mix's
/// exit status.
clierror::Status RunMixGettextSequence(const MixRunner& mix, const platform::Context& ctx);

/// Runs `work` beside a spinner showing the message `message_id` on an interactive terminal, or
/// after printing that message as a line otherwise. Ctrl+C (at the spinner, or an interrupt
/// while no spinner runs) cancels the context handed to `work`, waits for `work` to end and
/// gives the cancellation error of `cancelled_id`; otherwise `work`'s own result.
clierror::Status RunToolWithSpinner(
    const RunContext& run, std::string_view message_id, std::string_view cancelled_id,
    const std::function<clierror::Status(const platform::Context&)>& work);

/// RunMixGettextSequence with the run's `mix` under the message "translate.gettext.running";
/// Ctrl+C gives the cancellation error "Gettext extract+merge cancelled.".
clierror::Status RunMixGettextWithSpinner(const RunContext& run);

/// The gettext step before a rescan: when `mix` is not on PATH, a notice and no error;
/// otherwise RunMixGettextWithSpinner.
clierror::Status RunPhoenixRescanPrep(const RunContext& run);

}  // namespace velkorin::commands
