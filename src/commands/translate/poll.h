// Waiting for confirmed jobs: every poll interval the statuses of the unsettled jobs are asked
// for in batches of 200 ids; a job settles once as completed or failed; a rate-limited request
// pauses polling; 30 minutes in which no job settles end the wait. On a terminal a spinner runs
// meanwhile (Ctrl+C cancels the run) and progress lines are printed above it; elsewhere plain
// lines are printed as jobs settle.
//
// The clock, the wait between passes, the interval and the idle limit come from the run's
// RunContext, so a test drives polling through time on a fake clock without sleeping.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "api/client.h"
#include "clierror/error.h"
#include "commands/shared/run_context.h"
#include "commands/translate/jobs.h"
#include "platform/context.h"

namespace velkorin::commands {

/// How polling ended.
struct PollOutcome {
  /// Jobs the service reported "completed".
  JobTable completed;
  /// Job key to the failure text shown to the user.
  std::map<TranslationJobKey, std::string> failed;
  /// Jobs still unsettled when polling ended, each with its last status-check problem ("" when
  /// there was none); empty when every job settled.
  std::map<TranslationJobKey, std::string> pending;
  /// Whether polling ended because the idle limit passed.
  bool timed_out = false;
};

/// Most job ids in one status request.
inline constexpr size_t kPollBatchSize = 200;

/// Called once for every job that settles: its key, "completed" or "failed", and the failure
/// text of a failed job.
using PollReporter = std::function<void(const TranslationJobKey& key, std::string_view status,
                                        std::string_view failure)>;

/// The state of one polling run, owned by whoever runs the loop.
struct PollState {
  /// Unsettled jobs: key to job id.
  std::map<TranslationJobKey, std::string> pending;
  JobTable completed;
  std::map<TranslationJobKey, std::string> failed;
  /// Each job's last status-check problem.
  std::map<TranslationJobKey, std::string> last_errors;
  /// Passes before this time are skipped (set after a rate-limited request).
  std::optional<platform::Clock::Monotonic::time_point> next_poll_time;
};

/// Prints the heading and waits for the jobs (beside a spinner when run.prompts.interactive()).
/// Fails when no job completed ("translate.polling.error.timeout" or
/// "translate.polling.all_failed"), or with the cancellation error on Ctrl+C.
clierror::Result<PollOutcome> PollJobsUntilComplete(const RunContext& run, api::APIClient& client,
                                                    const JobTable& jobs);

/// The polling loop: a pass every poll interval (the first one interval after the start) until
/// nothing is pending, the idle limit passes without a job settling, or the run's context ends.
PollOutcome DoPollJobsWithReporter(const RunContext& run, api::APIClient& client,
                                   const JobTable& jobs, const PollReporter& reporter);

/// One pass over the pending jobs in job-key order, batch by batch; a rate-limited request
/// sets the next poll time and ends the pass. Gives whether at least one job settled.
bool PollPendingOnce(const RunContext& run, api::APIClient& client, const JobTable& jobs,
                     PollState& state, const PollReporter& reporter);

/// The progress line of a settled job; "" for a status other than "completed" or "failed".
std::string PollProgressMessage(const TranslationJobKey& key, std::string_view status,
                                std::string_view failure);

/// The catalog's text of `message_id`, or "unknown error" when no catalog has one.
std::string PollingFailureMessage(std::string_view message_id);

/// Prints the closing block and fails when no job completed.
clierror::Result<PollOutcome> FinalizePollResult(const RunContext& run, PollOutcome outcome,
                                                 size_t job_count, bool timed_out,
                                                 bool print_job_lines);

/// The closing block: per-job lines (when asked), the status errors of a time-out, and the
/// completed / partial / time-out lines.
void DisplayPollingResultsWithOptions(const RunContext& run, const PollOutcome& outcome,
                                      size_t job_count, bool timed_out, bool print_job_lines);

}  // namespace velkorin::commands
