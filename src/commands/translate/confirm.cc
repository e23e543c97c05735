#include "commands/translate/confirm.h"

#include <algorithm>
#include <set>

#include "api/errors.h"
#include "i18n/i18n.h"
#include "platform/strings.h"

namespace velkorin::commands {
namespace {

// Decides a 409 reply by the job's status as the service now reports it.
clierror::Status ResolveConflict(const api::TranslateJobsStatusResponse& reply,
                                 const std::string& job_id, const clierror::Error& conflict) {
  auto listed = [&](const std::vector<std::string>& ids) {
    return std::find(ids.begin(), ids.end(), job_id) != ids.end();
  };
  if (listed(reply.invalid_ids)) {
    return clierror::Fail(
        clierror::Plain("job confirmation conflicted because the job ID is invalid"));
  }
  if (listed(reply.not_found)) {
    return clierror::Fail(
        clierror::Plain("job confirmation conflicted but the job no longer exists"));
  }
  for (const api::TranslateJobStatusResponse& status : reply.statuses) {
    if (status.job_id != job_id) continue;
    if (status.status == api::kJobFailed) {
      if (!status.error.empty()) {
        return clierror::Fail(clierror::Plain(
            "job confirmation conflicted because the job already failed: " + status.error));
      }
      return clierror::Fail(
          clierror::Plain("job confirmation conflicted because the job already failed"));
    }
    if (status.status == api::kJobPending && ShouldPreferConflictError(conflict)) {
      return clierror::Fail(conflict);
    }
    if (status.status == api::kJobCompleted || status.status == api::kJobProcessing) return {};
    return clierror::Fail(
        clierror::Plain("job cannot be confirmed because its current status is " + status.status));
  }
  return clierror::Fail(clierror::Plain(
      "job confirmation conflicted because the job status could not be determined"));
}

}  // namespace

bool ShouldPreferConflictError(const std::optional<clierror::Error>& err) {
  if (!err) return false;
  const std::string_view text = platform::TrimSpace(err->Text());
  return !text.empty() && text != "Job cannot be confirmed";
}

clierror::Status ConfirmJobWithRetries(const RunContext& run, api::APIClient& client,
                                       const std::string& job_id) {
  int rate_limited = 0;
  int other_failures = 0;
  for (;;) {
    auto confirmed = client.ConfirmTranslationJob(run.ctx(), job_id);
    if (confirmed) return {};
    const clierror::Error err = confirmed.error();
    if (api::IsHTTPStatusError(err, 409)) {
      auto statuses = client.GetTranslationJobStatuses(run.ctx(), {job_id});
      if (statuses) return ResolveConflict(*statuses, job_id, err);
      // A conflict that cannot be looked into is retried like any other failure.
    } else if (auto [limited, delay] = api::IsRateLimitedError(err); limited) {
      if (++rate_limited >= kMaxConfirmRateLimited) return clierror::Fail(err);
      const std::chrono::nanoseconds wait =
          delay > std::chrono::nanoseconds::zero()
              ? delay
              : std::chrono::nanoseconds(kConfirmRateLimitFallback);
      if (auto slept = run.Sleep(wait); !slept) return slept;
      continue;
    }
    if (++other_failures >= kMaxConfirmOtherErrors) return clierror::Fail(err);
  }
}

std::vector<ConfirmationResult> ConfirmJobsBatch(const RunContext& run, api::APIClient& client,
                                                 const JobTable& jobs,
                                                 const std::vector<TranslationJobKey>& keys) {
  std::vector<ConfirmationResult> results;
  results.reserve(keys.size());
  RunJobWorkers<ConfirmationResult>(
      run, keys,
      [&](const TranslationJobKey& key) {
        ConfirmationResult result{key, std::nullopt};
        if (auto st = ConfirmJobWithRetries(run, client, jobs.at(key).job_id); !st) {
          result.err = st.error();
        }
        return result;
      },
      [&](ConfirmationResult result) { results.push_back(std::move(result)); });
  std::sort(results.begin(), results.end(),
            [](const ConfirmationResult& a, const ConfirmationResult& b) {
              return a.job_key < b.job_key;
            });
  return results;
}

JobTable ConfirmJobs(const RunContext& run, api::APIClient& client, const JobTable& jobs) {
  run.Println("");
  run.TPrintln("translate.approval.confirming");

  std::vector<TranslationJobKey> failed;
  for (const ConfirmationResult& result :
       ConfirmJobsBatch(run, client, jobs, SortedJobKeys(jobs))) {
    if (result.err) {
      run.Println(
          i18n::TWithData("translate.approval.error.confirm_failed",
                          {{"Language", result.job_key.Label()}, {"Error", result.err->Text()}}));
      failed.push_back(result.job_key);
    } else {
      run.Println(
          i18n::TWithData("translate.approval.confirmed", {{"Language", result.job_key.Label()}}));
    }
  }
  if (!failed.empty()) CancelJobsByLanguage(run, client, jobs, failed);

  const std::set<TranslationJobKey> failed_set(failed.begin(), failed.end());
  JobTable confirmed;
  for (const auto& [key, job] : jobs) {
    if (!failed_set.contains(key)) confirmed.emplace(key, job);
  }

  run.Println("");
  if (failed.empty()) {
    run.Println(i18n::TWithData("translate.approval.success",
                                {{"Count", std::to_string(confirmed.size())}}));
  } else if (!confirmed.empty()) {
    std::vector<std::string> labels;
    for (const TranslationJobKey& key : failed) labels.push_back(key.Label());
    std::sort(labels.begin(), labels.end());
    run.Println(i18n::TWithData("translate.approval.partial_success",
                                {{"ConfirmedCount", std::to_string(confirmed.size())},
                                 {"FailedCount", std::to_string(failed.size())},
                                 {"Languages", platform::Join(labels, ", ")}}));
  }
  return confirmed;
}

void CancelJobs(const RunContext& run, api::APIClient& client, const JobTable& jobs) {
  run.Println("");
  run.TPrintln("translate.approval.cancelling");
  CancelJobsByLanguage(run, client, jobs, SortedJobKeys(jobs));
}

void CancelJobsByLanguage(const RunContext& run, api::APIClient& client, const JobTable& jobs,
                          const std::vector<TranslationJobKey>& keys) {
  RunJobWorkers<ConfirmationResult>(
      run, keys,
      [&](const TranslationJobKey& key) {
        ConfirmationResult result{key, std::nullopt};
        if (auto st = client.CancelTranslationJob(run.ctx(), jobs.at(key).job_id); !st) {
          result.err = st.error();
        }
        return result;
      },
      [&](ConfirmationResult result) {
        if (!result.err || api::IsRateLimitedError(*result.err).first) return;
        run.Println(
            i18n::TWithData("translate.approval.error.cancel_failed",
                            {{"Language", result.job_key.Label()}, {"Error", result.err->Text()}}));
      });
}

}  // namespace velkorin::commands
