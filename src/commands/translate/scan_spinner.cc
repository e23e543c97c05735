#include "commands/translate/scan_spinner.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "commands/shared/run_support.h"
#include "commands/translate/output.h"
#include "frameworks/registry.h"
#include "i18n/i18n.h"
#include "platform/abandoned.h"
#include "ui/spinner.h"

namespace velkorin::commands {

namespace {

// One hand-over slot between the scan task and the waiting thread; shared so an abandoned
// scan can still finish into it after the waiting side is gone.
struct ScanSlot {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<ScanOutcome> outcome;
  bool user_quit = false;
};

}  // namespace

std::string ScanSpinnerMessage(const config::Config& config) {
  return i18n::T(config.framework == frameworks::kFrameworkIOS ? "translate.scan.scanning_xcode"
                                                               : "translate.scan.scanning");
}

clierror::Result<ScanResult> ScanStringsWithSpinner(const RunContext& run,
                                                    const config::Config& config,
                                                    const TranslateOptions& options) {
  const std::string message = ScanSpinnerMessage(config);
  // The warnings are printed also when the scan failed after its adapter was made.
  auto deliver = [&run](ScanOutcome outcome) -> clierror::Result<ScanResult> {
    if (outcome.result && outcome.result->adapter) {
      DrainAndReportExtractionWarnings(run, *outcome.result->adapter);
    }
    if (!outcome.status) return clierror::Fail(outcome.status.error());
    return std::move(*outcome.result);
  };

  if (!run.prompts.interactive()) {
    run.Println(message);
    run.out().flush();
    return deliver(ScanStrings(config, options, run));
  }

  auto slot = std::make_shared<ScanSlot>();
  // The task owns copies of what it reads: after a Ctrl+C it runs on alone, and its copy of the
  // run keeps the run's pool (and the adapter factory) for as long as it needs them.
  std::thread([slot, config, options, scan_run = run]() mutable {
    ScanOutcome outcome = ScanStrings(config, options, scan_run);
    {
      std::lock_guard lock(slot->mu);
      slot->outcome = std::move(outcome);
      slot->cv.notify_all();
    }
    // Left alone, the scan's adapter goes here, before the run's pool it was made with.
    slot.reset();
  }).detach();

  const platform::IOStreams spinner_io = run.output().SpinnerStreams();
  ui::SpinnerTask spinner(spinner_io, ui::NewSpinner(message), [slot] {
    std::lock_guard lock(slot->mu);
    slot->user_quit = true;
    slot->cv.notify_all();
  });
  std::unique_lock lock(slot->mu);
  // A spinner that fails to draw ends without telling anyone; look at it now and then.
  while (!slot->outcome && !slot->user_quit) {
    slot->cv.wait_for(lock, std::chrono::milliseconds(200));
    if (!slot->outcome && !slot->user_quit && spinner.WaitFor(std::chrono::seconds(0))) {
      if (spinner.UserQuit()) {
        slot->user_quit = true;
      } else {
        slot->cv.wait(lock, [&] { return slot->outcome.has_value(); });
      }
    }
  }
  if (slot->user_quit && !slot->outcome) {
    platform::MarkWorkAbandoned();
    lock.unlock();
    (void)spinner.Stop();
    return clierror::Fail(UserCancelledError("translate.scan.cancelled"));
  }
  ScanOutcome outcome = std::move(*slot->outcome);
  lock.unlock();
  (void)spinner.Stop();
  run.Println(message);
  return deliver(std::move(outcome));
}

}  // namespace velkorin::commands
