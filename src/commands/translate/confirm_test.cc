/*
 * Exercises confirmation, cancellation and the shared job workers against a fake service and a
 * test clock. The confirmation tests first create jobs on the service, then queue replies for a
 * method and path, run the function, and check the printed text, the job status held by the
 * service, the requests received and the waits recorded by the clock. The queued replies are used
 * up by the calls, so their number decides which attempt gets through. The worker tests use no
 * service: they watch concurrency, order and thread through the callbacks they pass in.
 */
#include "commands/translate/confirm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "api/errors.h"
#include "commands/translate/translate_test_support.h"

namespace velkorin::commands {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class ConfirmTest : public ::testing::Test {
 protected:
  // The client is built from the service and the error stream, so both must stay declared before
  // `client_`; members are initialised in declaration order.
  ConfirmTest() : client_(testing::ClientFor(service_, client_err_)) {
    client_->SetProjectID("project-1");
  }
  // Creates one job on the fake service per key.
  JobTable Create(const std::vector<TranslationJobKey>& keys) {
    // A creation that fails marks the test failed but does not stop it, and its key is missing
    // from the table, so a later `at()` for that key throws. The request carries just the
    // language: chunk numbers exist in the table's key and not on the service.
    JobTable jobs;
    for (const TranslationJobKey& key : keys) {
      auto created =
          client_->CreateTranslationJob(ctx_, testing::JobRequest(key.language, {{"k", "v"}}));
      EXPECT_TRUE(created) << created.error().Text();
      if (created) jobs[key] = *created;
    }
    return jobs;
  }
  std::string ConfirmPath(const std::string& id) { return "/api/v1/translate/" + id + "/confirm"; }

  velkorin::testing::FakeService service_;
  std::ostringstream client_err_;
  std::shared_ptr<api::APIClient> client_;
  testing::TestRun t_;
  // These two references point into `t_`, which therefore has to be declared ahead of them.
  RunContext& run_ = t_.run;
  std::ostringstream& out_ = t_.out;
  platform::Context ctx_ = platform::Context::Background();
};

// The keys are given out of order to show that lines are sorted by language and then by chunk,
// whatever order the workers finish in. A key of chunk 1 of 1 prints the bare language, while 1 of
// 2 prints "es (chunk 1/2)".
TEST_F(ConfirmTest, LinesInJobKeyOrderAfterEveryConfirmation) {
  JobTable jobs = Create({{"fr", 1, 1}, {"de", 1, 1}, {"es", 2, 2}, {"es", 1, 2}});
  JobTable confirmed = ConfirmJobs(run_, *client_, jobs);
  EXPECT_EQ(confirmed.size(), 4u);
  EXPECT_EQ(out_.str(),
            "\nConfirming translation jobs...\n  de: confirmed\n  es (chunk 1/2): confirmed\n"
            "  es (chunk 2/2): confirmed\n  fr: confirmed\n\nAll 4 translation job(s) "
            "confirmed.\n");
  for (const auto& job : service_.Jobs()) EXPECT_EQ(job.status, "processing");
}

TEST_F(ConfirmTest, FailedConfirmationIsCancelledAndLeftOut) {
  JobTable jobs = Create({{"de", 1, 1}, {"fr", 1, 1}});
  const std::string fr = jobs.at({"fr", 1, 1}).job_id;
  // Two failures use up both permitted attempts (kMaxConfirmOtherErrors is 2). With a single one
  // the retry would succeed and nothing would be cancelled.
  service_.FailNext("POST", ConfirmPath(fr), 500, R"({"error":"boom"})", 2);
  JobTable confirmed = ConfirmJobs(run_, *client_, jobs);
  EXPECT_THAT(SortedJobKeys(confirmed), ElementsAre(TranslationJobKey{"de", 1, 1}));
  EXPECT_EQ(service_.Job(fr)->status, "cancelled");
  EXPECT_THAT(out_.str(), HasSubstr("  fr: failed to confirm: "));
  EXPECT_TRUE(out_.str().ends_with("\n1 job(s) confirmed, 1 failed: fr\n"));
  EXPECT_EQ(service_.RequestsTo("POST", ConfirmPath(fr)).size(), 2u);  // one immediate retry
  // The retry after a failure other than a rate limit must not wait, so the clock has recorded
  // nothing.
  EXPECT_TRUE(t_.clock.Sleeps().empty());
}

TEST_F(ConfirmTest, ADayOfRetryAfterIsWaitedAsAMinuteAndCountsAsAnAttempt) {
  JobTable jobs = Create({{"de", 1, 1}});
  const std::string id = jobs.begin()->second.job_id;
  // 86400 seconds is a day, yet each wait is expected to be 60 seconds. Five limited replies give
  // four waits, because the fifth ends the attempts instead of being waited for.
  service_.RateLimitNext("POST", ConfirmPath(id), std::string("86400"), 5);
  auto st = ConfirmJobWithRetries(run_, *client_, id);
  ASSERT_FALSE(st);
  EXPECT_THAT(t_.clock.Sleeps(), ElementsAre(seconds(60), seconds(60), seconds(60), seconds(60)));
}

TEST_F(ConfirmTest, RateLimitsAreWaitedForFiveAttemptsAtMost) {
  JobTable jobs = Create({{"de", 1, 1}});
  const std::string id = jobs.begin()->second.job_id;
  // With no delay in the reply, the fallback of 2 seconds applies to each of the four waits.
  service_.RateLimitNext("POST", ConfirmPath(id), std::nullopt, 5);
  auto st = ConfirmJobWithRetries(run_, *client_, id);
  ASSERT_FALSE(st);
  EXPECT_TRUE(api::IsRateLimitedError(st.error()).first);
  EXPECT_THAT(t_.clock.Sleeps(), ElementsAre(seconds(2), seconds(2), seconds(2), seconds(2)));

  // The service's delay is waited; one network-like failure and then success counts.
  t_.clock.ClearSleeps();
  // The earlier call consumed its five replies, so this one meets 7 seconds of rate limit, then a
  // 502, then success. The single recorded wait shows that the 502 was retried at once.
  service_.RateLimitNext("POST", ConfirmPath(id), "7");
  service_.FailNext("POST", ConfirmPath(id), 502);
  EXPECT_TRUE(ConfirmJobWithRetries(run_, *client_, id));
  EXPECT_THAT(t_.clock.Sleeps(), ElementsAre(seconds(7)));
}

TEST_F(ConfirmTest, ConflictsAreResolvedByTheJobsStatus) {
  JobTable jobs = Create({{"de", 1, 1}});
  const std::string id = jobs.begin()->second.job_id;
  // Each row pairs the text of the 409 with the status reply that follows it. Among these rows the
  // service's own text is expected for a pending job with a specific message; the expired job
  // still gets the fixed sentence although its conflict text, "x", is not the generic one.
  struct Case {
    std::string conflict_text;
    std::string status_body;
    std::optional<std::string> error;  // none: confirmed
  } cases[] = {
      {"Job cannot be confirmed",
       R"({"statuses":[{"job_id":")" + id + R"(","status":"processing"}]})", std::nullopt},
      {"Job cannot be confirmed",
       R"({"statuses":[{"job_id":")" + id + R"(","status":"completed"}]})", std::nullopt},
      {"Job cannot be confirmed",
       R"({"statuses":[{"job_id":")" + id + R"(","status":"failed","error":"bad input"}]})",
       "job confirmation conflicted because the job already failed: bad input"},
      {"Job cannot be confirmed", R"({"statuses":[{"job_id":")" + id + R"(","status":"failed"}]})",
       "job confirmation conflicted because the job already failed"},
      {"Job cannot be confirmed", R"({"statuses":[{"job_id":")" + id + R"(","status":"pending"}]})",
       "job cannot be confirmed because its current status is pending"},
      {"Quota exhausted for this job",
       R"({"statuses":[{"job_id":")" + id + R"(","status":"pending"}]})",
       "Quota exhausted for this job"},
      {"x", R"({"statuses":[{"job_id":")" + id + R"(","status":"expired"}]})",
       "job cannot be confirmed because its current status is expired"},
      {"x", R"({"invalid_ids":[")" + id + R"("]})",
       "job confirmation conflicted because the job ID is invalid"},
      {"x", R"({"not_found":[")" + id + R"("]})",
       "job confirmation conflicted but the job no longer exists"},
      {"x", R"({"statuses":[{"job_id":"other","status":"completed"}]})",
       "job confirmation conflicted because the job status could not be determined"},
  };
  for (const Case& c : cases) {
    // Removes replies a previous row may have left unused, which would otherwise answer for this
    // row.
    service_.ClearRules();
    service_.FailNext("POST", ConfirmPath(id), 409,
                      nlohmann::json{{"error", c.conflict_text}}.dump());
    // Despite its name the call is used here with status 200: it replaces the fake's own status
    // answer with the row's body.
    service_.FailNext("GET", "/api/v1/translate/jobs/status", 200, c.status_body);
    auto st = ConfirmJobWithRetries(run_, *client_, id);
    if (!c.error) {
      EXPECT_TRUE(st) << c.status_body << ": " << st.error().Text();
    } else {
      ASSERT_FALSE(st) << c.status_body;
      EXPECT_EQ(st.error().Text(), *c.error) << c.status_body;
    }
  }
  // A missing error, a blank text and the generic sentence with spaces around it all count as
  // saying nothing more; one extra word is enough to make the text preferred.
  EXPECT_FALSE(ShouldPreferConflictError(std::nullopt));
  EXPECT_FALSE(ShouldPreferConflictError(clierror::Plain("  ")));
  EXPECT_FALSE(ShouldPreferConflictError(clierror::Plain(" Job cannot be confirmed ")));
  EXPECT_TRUE(ShouldPreferConflictError(clierror::Plain("Job cannot be confirmed now")));
}

TEST_F(ConfirmTest, CancellationWarnsExceptForRateLimits) {
  JobTable jobs = Create({{"de", 1, 1}, {"fr", 1, 1}, {"it", 1, 1}});
  service_.FailNext("DELETE", "/api/v1/translate/" + jobs.at({"de", 1, 1}).job_id, 500,
                    R"({"error":"cannot cancel"})");
  service_.RateLimitNext("DELETE", "/api/v1/translate/" + jobs.at({"fr", 1, 1}).job_id, "1");
  CancelJobs(run_, *client_, jobs);
  const std::string out = out_.str();
  EXPECT_THAT(out, ::testing::StartsWith("\nCancelling translation jobs...\n"));
  EXPECT_THAT(out, HasSubstr("  Warning: Could not cancel de job: "));
  // The rate-limited cancellation of fr has to stay silent, so its label may not appear in a
  // warning.
  EXPECT_THAT(out, Not(HasSubstr("fr job")));
  EXPECT_EQ(service_.Job(jobs.at({"it", 1, 1}).job_id)->status, "cancelled");
  EXPECT_EQ(
      service_.RequestsTo("DELETE", "/api/v1/translate/" + jobs.at({"de", 1, 1}).job_id).size(),
      1u);  // never retried
}

TEST(JobWorkers, AtMostFourAtOnceEveryKeyOnce) {
  // The budget of 8 is above kJobWorkers, so the limit of four is what has to hold the calls back;
  // nine keys are more than two full rounds of four.
  testing::TestRun t(8);
  std::vector<TranslationJobKey> keys;
  for (int i = 1; i <= 9; ++i) keys.push_back({"l" + std::to_string(i), 1, 1});
  std::mutex mu;
  int running = 0, most = 0;
  std::vector<std::string> seen;
  RunJobWorkers<std::string>(
      t.run, keys,
      [&](const TranslationJobKey& key) {
        {
          // The work callback runs on several threads at once, so the counters need a lock of
          // their own. It is released before the yield; holding it across the whole callback would
          // force the calls apart and make the peak meaningless.
          std::lock_guard<std::mutex> lock(mu);
          most = std::max(most, ++running);
        }
        std::this_thread::yield();
        std::lock_guard<std::mutex> lock(mu);
        --running;
        return key.language;
      },
      [&](std::string language) { seen.push_back(std::move(language)); });
  EXPECT_LE(most, 4);
  // Workers finish in no fixed order. Nine results and nine distinct names together show that no
  // key was skipped or handled twice.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen.size(), 9u);
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 9u);
}

TEST(JobWorkers, BudgetOfOneWorksInKeyOrderOnTheCallingThread) {
  testing::TestRun t(1);
  // The keys are deliberately unsorted, so the expected b, a, c proves that the given order is
  // kept and not a sorted one.
  std::vector<TranslationJobKey> keys{{"b", 1, 1}, {"a", 1, 1}, {"c", 1, 1}};
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::string> worked, reported;
  RunJobWorkers<std::string>(
      t.run, keys,
      [&](const TranslationJobKey& key) {
        // With everything on the calling thread, both vectors can be filled without a lock.
        EXPECT_EQ(std::this_thread::get_id(), caller);
        worked.push_back(key.language);
        return key.language;
      },
      [&](std::string language) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        reported.push_back(std::move(language));
      });
  EXPECT_THAT(worked, ElementsAre("b", "a", "c"));
  EXPECT_THAT(reported, ElementsAre("b", "a", "c"));
}

}  // namespace
}  // namespace velkorin::commands
