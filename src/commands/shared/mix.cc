/*
 * Runs the external `mix` tool for the gettext steps and turns its outcome into one status.
 * RunPhoenixRescanPrep first checks that the tool can be found, then hands over to
 * RunMixGettextWithSpinner, which wraps the two-step sequence in RunToolWithSpinner. That wrapper
 * owns a cancellable context, passed down through the sequence to platform::Run, so a quit key or
 * an interrupt ends the running step. Tests swap the lookup and the runner through the run's
 * seams.
 */
#include "commands/shared/mix.h"

#include <utility>

#include "commands/shared/run_support.h"
#include "i18n/i18n.h"
#include "platform/interrupt.h"
#include "ui/spinner.h"

namespace velkorin::commands {

using clierror::Fail;

MixRunner DefaultMixRunner() {
  MixRunner mix;
  mix.look_path = [] { return platform::LookPath("mix"); };
  mix.run = RunMixProgram;
  return mix;
}

platform::RunResult RunMixProgram(const platform::Context& ctx,
                                  const std::vector<std::string>& args) {
  platform::RunResult result;
  auto found = platform::LookPath("mix");
  if (!found) {
    // A failed lookup is reported in the result's status with empty output, and no process is
    // started.
    result.status = Fail(found.error());
    return result;
  }
  platform::Command command;
  command.program = *found;
  command.args = args;
  command.output = platform::Command::Output::kCombined;
  // Without this, a question from mix could wait on the user's terminal behind the spinner or
  // swallow piped input.
  command.inherit_stdin = false;
  command.own_process_group = true;
  return platform::Run(ctx, command);
}

clierror::Status RunMixGettextSequence(const MixRunner& mix, const platform::Context& ctx) {
  const std::vector<std::vector<std::string>> steps = {{"gettext.extract"},
                                                       {"gettext.merge", "priv/gettext"}};
  for (const auto& args : steps) {
    platform::RunResult r = mix.run(ctx, args);
    if (r.status) continue;
    const clierror::Error& cause = r.status.error();
    // The tool's captured output goes into the text, since nothing has shown it before. The cause
    // goes along too, so exit status 3 from mix stays 3.
    return Fail(clierror::WithDetail(
        i18n::T("translate.gettext.error.run_failed") + ": " + cause.Text() + "\n" + r.output,
        nullptr, cause));
  }
  return {};
}

clierror::Status RunToolWithSpinner(
    const RunContext& run, std::string_view message_id, std::string_view cancelled_id,
    const std::function<clierror::Status(const platform::Context&)>& work) {
  platform::Context ctx = run.ctx().WithCancel();
  // The tool leads a process group of its own, so the terminal's interrupt reaches only us: it
  // becomes the end of the tool's context, which ends the tool's whole group.
  platform::CancelOnInterrupt interrupt(ctx);
  clierror::Status status;
  bool user_quit = false;
  if (!run.prompts.interactive()) {
    run.TPrintln(message_id);
    status = work(ctx);
  } else {
    ui::SpinnerTask spinner(run.output().SpinnerStreams(), ui::NewSpinner(i18n::T(message_id)),
                            [ctx] { ctx.Cancel(); });
    // The work runs on this thread, so the spinner can be stopped and asked about a quit only
    // after the tool has ended.
    status = work(ctx);
    (void)spinner.Stop();
    user_quit = spinner.UserQuit();
  }
  ctx.Cancel();
  // A tool that finished before the key press stands.
  if (!status && (user_quit || interrupt.Interrupted())) {
    // Once the user has quit, the failure of the killed tool is only a consequence, so the
    // cancellation error replaces it.
    return Fail(UserCancelledError(cancelled_id));
  }
  return status;
}

clierror::Status RunMixGettextWithSpinner(const RunContext& run) {
  return RunToolWithSpinner(run, "translate.gettext.running", "translate.gettext.cancelled",
                            [&mix = run.seams.mix](const platform::Context& ctx) {
                              // Capturing `mix` by reference is enough because the work is called
                              // before RunToolWithSpinner returns.
                              return RunMixGettextSequence(mix, ctx);
                            });
}

clierror::Status RunPhoenixRescanPrep(const RunContext& run) {
  if (!run.seams.mix.look_path()) {
    run.TPrintln("translate.gettext.error.mix_not_found");
    return {};
  }
  return RunMixGettextWithSpinner(run);
}

}  // namespace velkorin::commands
