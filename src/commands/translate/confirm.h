// Job confirmation and cancellation: after approval every created job is confirmed by up to
// four workers (rate limits and one transient failure retried, a conflict resolved by asking
// for the job's status) and the jobs whose confirmation failed are cancelled; a refused
// approval cancels every job. Cancellation is best effort: its failures are warnings.
//
// Also the job workers that creation, confirmation, cancellation and result download share.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "clierror/error.h"
#include "commands/shared/run_context.h"
#include "commands/translate/jobs.h"
#include "platform/context.h"

namespace velkorin::commands {

/// Most requests of one pool running at once.
inline constexpr size_t kJobWorkers = 4;
/// Most rate-limited confirmation replies before giving up (four waits), and most other
/// failures (one immediate retry).
inline constexpr int kMaxConfirmRateLimited = 5;
inline constexpr int kMaxConfirmOtherErrors = 2;
/// The wait after a rate-limited confirmation whose reply names no delay.
inline constexpr std::chrono::seconds kConfirmRateLimitFallback{2};

/// Runs `work` for every key on the run's pool, at most kJobWorkers at once, handing out keys in
/// the given order, and calls `on_result` for each outcome in the order the calls finish, one
/// call at a time (on whichever thread finished; with a budget of one, all on the calling
/// thread). Returns once every key has been handled; no work outlives the call.
template <typename Outcome>
void RunJobWorkers(const RunContext& run, const std::vector<TranslationJobKey>& keys,
                   const std::function<Outcome(const TranslationJobKey&)>& work,
                   const std::function<void(Outcome)>& on_result) {
  if (keys.empty()) return;
  std::mutex mu;
  run.pool().ForEachIndex(
      keys.size(), 1,
      [&](size_t i) {
        Outcome outcome = work(keys[i]);
        std::lock_guard<std::mutex> lock(mu);
        on_result(std::move(outcome));
      },
      kJobWorkers);
}

/// The outcome of confirming (or cancelling) one job; no error means it succeeded.
struct ConfirmationResult {
  TranslationJobKey job_key;
  std::optional<clierror::Error> err;
};

/// Confirms every job, prints a line per job in job-key order, cancels the jobs that failed
/// and returns the table of confirmed jobs (empty when none was confirmed).
JobTable ConfirmJobs(const RunContext& run, api::APIClient& client, const JobTable& jobs);

/// Confirms the jobs of `keys` with up to four workers; the results in job-key order, only
/// after every confirmation has ended.
std::vector<ConfirmationResult> ConfirmJobsBatch(const RunContext& run, api::APIClient& client,
                                                 const JobTable& jobs,
                                                 const std::vector<TranslationJobKey>& keys);

/// Confirms one job: up to five rate-limited attempts (waiting the service's delay, else 2 s,
/// on the run's clock), one immediate retry of any other failure, and a 409
/// resolved by the job's status ("completed" and "processing" count as confirmed).
clierror::Status ConfirmJobWithRetries(const RunContext& run, api::APIClient& client,
                                       const std::string& job_id);

/// Whether a 409 reply says more than the generic "Job cannot be confirmed" (then it is shown
/// as it is instead of the fixed current-status text).
bool ShouldPreferConflictError(const std::optional<clierror::Error>& err);

/// Prints the cancelling heading and cancels every job of the table.
void CancelJobs(const RunContext& run, api::APIClient& client, const JobTable& jobs);

/// Cancels the jobs of `keys` once each with up to four workers; a failure other than a rate
/// limit prints a warning line in the order the workers finish.
void CancelJobsByLanguage(const RunContext& run, api::APIClient& client, const JobTable& jobs,
                          const std::vector<TranslationJobKey>& keys);

}  // namespace velkorin::commands
