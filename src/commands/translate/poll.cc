/*
 * Polls a set of translation jobs until every one has completed or failed, the context ends, or
 * too long passes without a job settling. PollJobsUntilComplete picks plain or spinner output and
 * runs DoPollJobsWithReporter, which owns the timing and calls PollPendingOnce for each pass. A
 * pass moves jobs in the shared PollState from pending to completed or failed and tells the
 * reporter at that moment. The final state is then condensed into a PollOutcome, from which
 * FinalizePollResult prints a summary and decides between success and error.
 */
#include "commands/translate/poll.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <unordered_map>

#include "api/errors.h"
#include "commands/shared/run_support.h"
#include "i18n/i18n.h"
#include "ui/spinner.h"

namespace velkorin::commands {
namespace {

using Clock = platform::Clock::Monotonic;

// Records a job as failed and reports it, unless it has already settled.
bool MarkPollingFailure(PollState& state, const TranslationJobKey& key, std::string text,
                        const PollReporter& reporter) {
  // The pending map decides who settles a job: once a key has left it, later failures for that key
  // are ignored and false tells the caller nothing changed.
  if (!state.pending.contains(key)) return false;
  state.pending.erase(key);
  state.last_errors.erase(key);
  state.failed[key] = text;
  if (reporter) reporter(key, api::kJobFailed, text);
  return true;
}

// Jobs still pending carry their latest error text, or an empty string if their last answer was
// clean; the display code skips the empty ones.
PollOutcome OutcomeOf(const PollState& state, bool timed_out) {
  PollOutcome outcome;
  outcome.completed = state.completed;
  outcome.failed = state.failed;
  for (const auto& [key, id] : state.pending) {
    auto it = state.last_errors.find(key);
    outcome.pending[key] = it == state.last_errors.end() ? std::string() : it->second;
  }
  outcome.timed_out = timed_out;
  return outcome;
}

// Regional variants count once: three jobs whose base languages are fr, fr and de give 2.
size_t CountUniqueBaseLanguages(const JobTable& jobs) {
  std::set<std::string> languages;
  for (const auto& [key, job] : jobs) languages.insert(key.BaseLanguage());
  return languages.size();
}

}  // namespace

// Only the two final statuses have a line. Any other status yields an empty string, which the
// reporters test for before printing.
std::string PollProgressMessage(const TranslationJobKey& key, std::string_view status,
                                std::string_view failure) {
  if (status == api::kJobFailed) {
    return i18n::TWithData("translate.polling.failed",
                           {{"Language", key.Label()}, {"Error", std::string(failure)}});
  }
  if (status == api::kJobCompleted) {
    return i18n::TWithData("translate.polling.completed", {{"Language", key.Label()}});
  }
  return "";
}

std::string PollingFailureMessage(std::string_view message_id) {
  std::string text = i18n::T(message_id);
  // A lookup that hands back the id itself is taken as a missing translation, so the user sees a
  // generic error rather than a raw message id.
  if (text == message_id) return i18n::T("translate.polling.unknown_error");
  return text;
}

// Returns true only if at least one job settled in this pass. An answer that leaves a job running
// is not progress, and the caller's idle deadline depends on that distinction.
bool PollPendingOnce(const RunContext& run, api::APIClient& client, const JobTable& jobs,
                     PollState& state, const PollReporter& reporter) {
  // The keys are copied first because settling a job erases it from state.pending, which would
  // upset a loop running over that map.
  std::vector<TranslationJobKey> keys;
  keys.reserve(state.pending.size());
  for (const auto& [key, id] : state.pending) keys.push_back(key);  // job-key order

  bool progressed = false;
  for (size_t start = 0; start < keys.size(); start += kPollBatchSize) {
    // The last batch may be short: with 5 keys and a batch size of 2, the ranges are 0-2, 2-4 and
    // 4-5, end excluded.
    const size_t end = std::min(keys.size(), start + kPollBatchSize);
    std::vector<std::string> ids;
    std::unordered_map<std::string, TranslationJobKey> key_of;
    for (size_t i = start; i < end; ++i) {
      const std::string& id = state.pending.at(keys[i]);
      ids.push_back(id);
      key_of.emplace(id, keys[i]);
    }

    auto reply = client.GetTranslationJobStatuses(run.ctx(), ids);
    if (!reply) {
      // A failed request settles nothing. Its jobs stay pending with this text, which is shown if
      // the polling later times out.
      for (size_t i = start; i < end; ++i) state.last_errors[keys[i]] = reply.error().Text();
      // A rate limit ends the whole pass, leaving later batches for another one, while progress
      // from earlier batches is still returned. Without a positive delay in the error, the normal
      // poll interval serves as the pause.
      if (auto [limited, delay] = api::IsRateLimitedError(reply.error()); limited) {
        const auto pause =
            delay > std::chrono::nanoseconds::zero() ? delay : run.waits.poll_interval;
        state.next_poll_time =
            run.clock().Now() + std::chrono::duration_cast<Clock::duration>(pause);
        return progressed;
      }
      // Other request errors affect this batch alone, so the remaining batches are still asked.
      continue;
    }

    std::set<std::string> answered;
    for (const api::TranslateJobStatusResponse& status : reply->statuses) {
      auto it = key_of.find(status.job_id);
      if (it == key_of.end()) continue;
      // This refers to the copy in key_of, so it stays valid after the entry is erased from
      // state.pending.
      const TranslationJobKey& key = it->second;
      answered.insert(status.job_id);
      // Any answer for the job makes an earlier error stale, even if the job is still running.
      state.last_errors.erase(key);
      // A job settles once: a second entry for it in the same reply changes nothing.
      if (!state.pending.contains(key)) continue;
      if (status.status == api::kJobFailed) {
        std::string text =
            status.error.empty() ? i18n::T("translate.polling.unknown_error") : status.error;
        // The call stands left of the || so that it runs even when progressed is already true;
        // swapped, short-circuiting would leave later failures unrecorded.
        progressed = MarkPollingFailure(state, key, std::move(text), reporter) || progressed;
      } else if (status.status == api::kJobCompleted) {
        state.pending.erase(key);
        // The lookup cannot miss as long as state.pending was filled from this same job table.
        state.completed[key] = jobs.at(key);
        if (reporter) reporter(key, api::kJobCompleted, "");
        progressed = true;
      }
    }
    // Not-found and invalid ids settle only the jobs still pending: a job already reported
    // completed in this reply stays completed and counts once.
    const std::pair<const std::vector<std::string>*, std::string_view> lists[] = {
        {&reply->not_found, "translate.polling.not_found"},
        {&reply->invalid_ids, "translate.polling.invalid_id"},
    };
    for (const auto& [list, message_id] : lists) {
      for (const std::string& id : *list) {
        auto it = key_of.find(id);
        if (it == key_of.end()) continue;
        answered.insert(id);
        progressed =
            MarkPollingFailure(state, it->second, PollingFailureMessage(message_id), reporter) ||
            progressed;
      }
    }
    // An id the reply did not mention at all is only noted as an error; its job stays pending and
    // is asked about again in the next pass.
    for (const std::string& id : ids) {
      if (answered.contains(id)) continue;
      state.last_errors[key_of.at(id)] =
          PollingFailureMessage("translate.polling.missing_batch_entry");
    }
  }
  return progressed;
}

PollOutcome DoPollJobsWithReporter(const RunContext& run, api::APIClient& client,
                                   const JobTable& jobs, const PollReporter& reporter) {
  PollState state;
  for (const auto& [key, job] : jobs) state.pending.emplace(key, job.job_id);

  // A pass every interval from the start; passes that fall due while one runs are dropped, as a
  // ticker drops the ticks nobody took.
  const auto interval = std::max<Clock::duration>(
      std::chrono::duration_cast<Clock::duration>(run.waits.poll_interval),
      std::chrono::milliseconds(1));
  const auto idle_limit = std::chrono::duration_cast<Clock::duration>(run.waits.poll_idle_timeout);
  // A zero or negative idle timeout means waiting without a limit.
  const bool idle_in_force = idle_limit > Clock::duration::zero();
  const Clock::time_point start = run.clock().Now();
  // The first pass comes one interval after the start, not at once. The 1 ms floor on interval
  // also guarantees that the loop advancing next_tick ends.
  Clock::time_point next_tick = start + interval;
  Clock::time_point idle_deadline = start + idle_limit;

  while (!state.pending.empty()) {
    Clock::time_point now = run.clock().Now();
    Clock::time_point wake = next_tick;
    if (idle_in_force && idle_deadline < wake) wake = idle_deadline;
    // After a slow pass the wake time may already be past, in which case there is no sleep and the
    // context check below is what notices a cancellation.
    if (wake > now) {
      if (auto slept = run.Sleep(wake - now); !slept) return OutcomeOf(state, false);
    }
    if (run.ctx().Done()) return OutcomeOf(state, false);
    now = run.clock().Now();
    // The deadline is tested before the tick, so it wins when both fall due: with a 5 s interval
    // and a 10 s limit, a fruitless pass at 5 s is followed by a timeout at 10 s, not a second
    // pass.
    if (idle_in_force && now >= idle_deadline) return OutcomeOf(state, true);
    // Waking early just loops back to wait. When late, next_tick skips ahead: with a 5 s interval,
    // if the pass begun at 5 s ends at 17 s, one pass runs immediately and the next tick is 20 s.
    if (now < next_tick) continue;
    while (next_tick <= now) next_tick += interval;
    // The tick is already used up here, so polling resumes on the first tick at or after the pause
    // ends: a pause until 12 s skips the 10 s tick and polls at 15 s. The idle deadline keeps
    // running meanwhile.
    if (state.next_poll_time && now < *state.next_poll_time) continue;
    if (PollPendingOnce(run, client, jobs, state, reporter) && idle_in_force) {
      // The clock is read again so that the time spent in the pass does not eat into the new idle
      // period.
      idle_deadline = run.clock().Now() + idle_limit;
    }
  }
  return OutcomeOf(state, false);
}

void DisplayPollingResultsWithOptions(const RunContext& run, const PollOutcome& outcome,
                                      size_t job_count, bool timed_out, bool print_job_lines) {
  if (print_job_lines) {
    // Merging both maps into one set prints completed and failed jobs together in key order.
    std::set<TranslationJobKey> settled;
    for (const auto& [key, job] : outcome.completed) settled.insert(key);
    for (const auto& [key, text] : outcome.failed) settled.insert(key);
    for (const TranslationJobKey& key : settled) {
      if (outcome.completed.contains(key)) {
        run.Println(PollProgressMessage(key, api::kJobCompleted, ""));
      } else {
        run.Println(PollProgressMessage(key, api::kJobFailed, outcome.failed.at(key)));
      }
    }
  }
  if (timed_out) {
    for (const auto& [key, text] : outcome.pending) {
      if (text.empty()) continue;
      run.Println(i18n::TWithData("translate.polling.status_error",
                                  {{"Language", key.Label()}, {"Error", text}}));
    }
  }
  run.Println("");
  const size_t completed = outcome.completed.size();
  const size_t failed = outcome.failed.size();
  if (completed == job_count) {
    run.Println(
        i18n::TWithData("translate.polling.all_completed", {{"Count", std::to_string(completed)}}));
  } else if (completed > 0 && failed > 0) {
    run.Println(i18n::TWithData(
        "translate.polling.partial",
        {{"Completed", std::to_string(completed)}, {"Failed", std::to_string(failed)}}));
  }
  // The test also keeps the unsigned subtraction below from wrapping. With 10 jobs, 6 completed
  // and 1 failed, 3 are reported as pending.
  if (timed_out && completed + failed < job_count) {
    run.Println(i18n::TWithData("translate.polling.timeout_jobs",
                                {{"Completed", std::to_string(completed)},
                                 {"Total", std::to_string(job_count)},
                                 {"Pending", std::to_string(job_count - completed - failed)}}));
  }
}

clierror::Result<PollOutcome> FinalizePollResult(const RunContext& run, PollOutcome outcome,
                                                 size_t job_count, bool timed_out,
                                                 bool print_job_lines) {
  DisplayPollingResultsWithOptions(run, outcome, job_count, timed_out, print_job_lines);
  // One completed job is enough for success, even after a timeout or with other jobs failed; the
  // caller finds those in the outcome.
  if (!outcome.completed.empty()) return outcome;
  return clierror::Fail(clierror::Plain(
      i18n::T(timed_out ? "translate.polling.error.timeout" : "translate.polling.all_failed")));
}

clierror::Result<PollOutcome> PollJobsUntilComplete(const RunContext& run, api::APIClient& client,
                                                    const JobTable& jobs) {
  run.Println("");
  run.TPrintln("translate.polling.header");

  // Polling gets its own child context, so quitting the spinner stops the polling without
  // cancelling the caller's context. The guard below cancels it on every way out.
  const platform::Context poll_ctx = run.ctx().WithCancel();
  struct CancelOnExit {
    const platform::Context& ctx;
    ~CancelOnExit() { ctx.Cancel(); }
  } cancel_on_exit{poll_ctx};
  const RunContext poll_run = run.WithContext(poll_ctx);

  if (!run.prompts.interactive()) {
    PollOutcome outcome = DoPollJobsWithReporter(
        poll_run, client, jobs,
        [&run](const TranslationJobKey& key, std::string_view status, std::string_view failure) {
          std::string line = PollProgressMessage(key, status, failure);
          if (!line.empty()) run.Println(line);
        });
    const bool timed_out = outcome.timed_out;
    // The reporter has already printed each job's line, so the summary leaves them out.
    return FinalizePollResult(run, std::move(outcome), jobs.size(), timed_out, false);
  }

  const std::string message = i18n::TWithData(
      "translate.polling.waiting", {{"Count", std::to_string(CountUniqueBaseLanguages(jobs))}});
  // Set once a job has been reported live, which keeps the final summary from printing job lines a
  // second time.
  std::atomic<bool> reported{false};
  // Ctrl+C at the spinner ends the polling loop at its next wait (or aborts its request).
  ui::SpinnerTask spinner(run.output().SpinnerStreams(), ui::NewSpinner(message),
                          [&] { poll_ctx.Cancel(); });
  PollOutcome outcome = DoPollJobsWithReporter(
      poll_run, client, jobs,
      [&](const TranslationJobKey& key, std::string_view status, std::string_view failure) {
        reported.store(true);
        std::string line = PollProgressMessage(key, status, failure);
        // While the spinner is active, lines go through it rather than through run.
        if (!line.empty()) spinner.Println(std::move(line));
      });
  (void)spinner.Stop();
  // Checked before the outcome is used: a user who quits gets the cancelled error and no summary,
  // even if some jobs had completed.
  if (spinner.UserQuit())
    return clierror::Fail(UserCancelledError("translate.polling.stopped_waiting"));
  const bool timed_out = outcome.timed_out;
  return FinalizePollResult(run, std::move(outcome), jobs.size(), timed_out, !reported.load());
}

}  // namespace velkorin::commands
