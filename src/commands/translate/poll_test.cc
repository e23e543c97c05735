/*
 * Runs the polling code against a fake service and a fake clock, and checks the printed text, the
 * requests sent and the exact time that passed. The fixture sets the interval and idle limit,
 * creates jobs through the client and lets a test act at a chosen moment through a wake callback.
 * Some tests run the whole wait; others call a single pass, the bare loop or the closing block
 * with state built by hand. Since waiting moves the clock, elapsed times are compared for
 * equality.
 */
#include "commands/translate/poll.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "commands/translate/translate_test_support.h"

namespace velkorin::commands {
namespace {

using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Polling against the fake service on a clock that moves only when polling waits.
class PollTest : public ::testing::Test {
 protected:
  // The service and the error stream are declared before the client, so they exist when the client
  // is built from them.
  PollTest() : client_(testing::ClientFor(service_, client_err_)) {
    run_.waits.poll_interval = seconds(5);
    run_.waits.poll_idle_timeout = minutes(30);
    // Installed once, this hook looks up on_wake_ at each wake, so a test may set or clear its
    // callback between runs. The callback gets the time since the last Restart, not the clock's
    // own value.
    t_.clock.on_wake = [this](nanoseconds) {
      if (on_wake_) on_wake_(Elapsed());
    };
    client_->SetProjectID("project-1");
  }
  // The time on the run's clock since the start (or since the last Restart).
  nanoseconds Elapsed() { return t_.clock.Elapsed() - base_; }
  void Restart() { base_ = t_.clock.Elapsed(); }

  // Creates and confirms one job per language.
  JobTable Confirmed(const std::vector<std::string>& languages) {
    JobTable jobs;
    for (const std::string& language : languages) {
      auto created =
          client_->CreateTranslationJob(ctx_, testing::JobRequest(language, {{"k", "v"}}));
      // A non-fatal check, because gtest's ASSERT macros work only in functions that return void.
      EXPECT_TRUE(created);
      EXPECT_TRUE(client_->ConfirmTranslationJob(ctx_, created->job_id));
      // Each language is a single job here, chunk 1 of 1.
      jobs[{language, 1, 1}] = *created;
    }
    // Drops the create and confirm requests, so the log a test reads afterwards starts with
    // polling.
    service_.ClearRequests();
    return jobs;
  }
  size_t StatusRequests() const {
    return service_.RequestsTo("GET", "/api/v1/translate/jobs/status").size();
  }

  velkorin::testing::FakeService service_;
  std::ostringstream client_err_;
  std::shared_ptr<api::APIClient> client_;
  nanoseconds base_{0};
  std::function<void(nanoseconds)> on_wake_;
  // Declared ahead of run_ and out_, which are references into it.
  testing::TestRun t_;
  RunContext& run_ = t_.run;
  std::ostringstream& out_ = t_.out;
  platform::Context ctx_ = platform::Context::Background();
};

TEST_F(PollTest, PlainLinesAsJobsSettle) {
  velkorin::testing::FakeJobs jobs_cfg;
  // The first status request finds the jobs still processing and the second finds them settled,
  // which gives the two requests and 10 seconds checked below.
  jobs_cfg.processing_polls = 1;
  jobs_cfg.fail_languages = {"fr"};
  service_.SetJobs(jobs_cfg);
  // Deliberately not in alphabetical order: the lines printed below follow the job keys, de, fr,
  // it.
  JobTable jobs = Confirmed({"it", "de", "fr"});

  auto outcome = PollJobsUntilComplete(run_, *client_, jobs);
  // One failed job does not fail the call as long as another completed.
  ASSERT_TRUE(outcome) << outcome.error().Text();
  EXPECT_EQ(out_.str(),
            "\nWaiting for translations to complete...\n"
            "  de: translation completed\n"
            "  fr: translation failed: translation failed\n"
            "  it: translation completed\n"
            "\n2 translation(s) completed, 1 failed.\n");
  EXPECT_EQ(outcome->completed.size(), 2u);
  EXPECT_EQ(outcome->failed.at({"fr", 1, 1}), "translation failed");
  EXPECT_TRUE(outcome->pending.empty());
  EXPECT_FALSE(outcome->timed_out);
  // The first request one interval after the start, the second one interval later.
  EXPECT_EQ(Elapsed(), seconds(10));
  EXPECT_EQ(StatusRequests(), 2u);
}

TEST_F(PollTest, BatchesOf200AndARateLimitedPause) {
  JobTable jobs;
  for (int i = 0; i < 450; ++i) {
    char language[8];
    // Names run from l449 down to l000, the reverse of the order in which the ids must be asked
    // for. The zero padding makes text order equal number order.
    std::snprintf(language, sizeof language, "l%03d", 449 - i);
    // These ids were never created at the service, so it reports them as not found and all 450
    // jobs fail.
    jobs[{language, 1, 1}].job_id = std::string("gone-") + language;
  }
  // A pause of 7 seconds from the 429 at 5 s lasts until 12 s, so the pass at 15 s is the first to
  // ask again.
  service_.RateLimitNext("GET", "/api/v1/translate/jobs/status", "7");

  auto outcome = PollJobsUntilComplete(run_, *client_, jobs);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().Text(), "All translations failed");
  // 429 at 5 s skips the other batches and the pass at 10 s; the pass at 15 s makes three.
  EXPECT_EQ(Elapsed(), seconds(15));
  auto requests = service_.RequestsTo("GET", "/api/v1/translate/jobs/status");
  ASSERT_EQ(requests.size(), 4u);
  // Request 0 is the rate-limited one. The 450 ids then go out as 200, 200 and 50, and the first
  // and last id show that the batches follow key order.
  EXPECT_EQ(requests[1].QueryValues("ids[]").size(), 200u);
  EXPECT_EQ(requests[2].QueryValues("ids[]").size(), 200u);
  EXPECT_EQ(requests[3].QueryValues("ids[]").size(), 50u);
  EXPECT_EQ(requests[1].QueryValues("ids[]").front(), "gone-l000");
  EXPECT_EQ(requests[3].QueryValues("ids[]").back(), "gone-l449");
  EXPECT_THAT(out_.str(), HasSubstr("  l000: translation failed: job no longer exists on the "
                                    "server\n"));
}

TEST_F(PollTest, IdleLimitRestartsWhenAJobSettles) {
  run_.waits.poll_interval = minutes(1);
  run_.waits.poll_idle_timeout = minutes(30);
  velkorin::testing::FakeJobs jobs_cfg;
  // High enough that no job settles by itself during the test; only CompleteJob below settles one.
  jobs_cfg.processing_polls = 1000000;
  service_.SetJobs(jobs_cfg);
  JobTable jobs = Confirmed({"de", "fr"});
  const std::string de = jobs.at({"de", 1, 1}).job_id;
  on_wake_ = [&](nanoseconds t) {
    // With passes one minute apart the clock wakes at exactly 20 minutes, so equality is enough.
    // The callback runs before that pass asks, which therefore sees the job completed, and the
    // idle limit then counts from there: 20 + 30 = 50 minutes.
    if (t == minutes(20)) service_.CompleteJob(de);
  };

  auto outcome = PollJobsUntilComplete(run_, *client_, jobs);
  // A time-out is still a success when at least one job completed.
  ASSERT_TRUE(outcome) << outcome.error().Text();
  EXPECT_TRUE(outcome->timed_out);
  EXPECT_EQ(Elapsed(), minutes(50));
  EXPECT_EQ(outcome->completed.size(), 1u);
  EXPECT_EQ(outcome->pending.at({"fr", 1, 1}), "");
  EXPECT_EQ(out_.str(),
            "\nWaiting for translations to complete...\n  de: translation completed\n"
            "\nPolling timed out. 1 of 2 job(s) completed, 1 still pending.\n");

  // Without any settled job the limit ends the wait 30 minutes after the start.
  out_.str("");
  // The clock itself keeps running; only the zero point of Elapsed moves.
  Restart();
  // Times count from zero again, so the old callback would otherwise fire a second time at 20
  // minutes.
  on_wake_ = nullptr;
  auto none = PollJobsUntilComplete(run_, *client_, {{{"fr", 1, 1}, jobs.at({"fr", 1, 1})}});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "Polling timed out before any translations completed");
  EXPECT_EQ(Elapsed(), minutes(30));
}

TEST_F(PollTest, ReplyListsAreAppliedToPendingJobsOnly) {
  JobTable jobs;
  jobs[{"de", 1, 1}].job_id = "a";
  jobs[{"fr", 1, 1}].job_id = "b";
  jobs[{"it", 1, 1}].job_id = "c";
  jobs[{"ja", 1, 1}].job_id = "d";
  // "a" completed and not found: it counts once, as completed. "b" processing and not found:
  // failed. "c" absent from the reply: still pending. "d" named invalid.
  service_.FailNext("GET", "/api/v1/translate/jobs/status", 200,
                    R"({"statuses":[{"job_id":"a","status":"completed"},
                                    {"job_id":"b","status":"processing"},
                                    {"job_id":"a","status":"failed"},
                                    {"job_id":"zz","status":"completed"}],
                        "not_found":["a","b"],"invalid_ids":["d"]})");
  // The state is filled by hand because a single pass is called without the loop that normally
  // prepares it.
  PollState state;
  for (const auto& [key, job] : jobs) state.pending[key] = job.job_id;
  std::vector<std::string> reported;
  const bool progressed = PollPendingOnce(
      run_, *client_, jobs, state,
      [&](const TranslationJobKey& key, std::string_view status, std::string_view text) {
        reported.push_back(key.language + " " + std::string(status) + " " + std::string(text));
      });
  EXPECT_TRUE(progressed);
  // The later "failed" entry for "a" and the entry for "zz" leave no trace: the first job has
  // already settled and the second id belongs to no pending job.
  EXPECT_THAT(reported, ElementsAre("de completed ", "fr failed job no longer exists on the server",
                                    "ja failed invalid job ID"));
  // The four jobs end up in exactly one place each: one completed, two failed, one pending.
  EXPECT_EQ(state.completed.size(), 1u);
  EXPECT_EQ(state.failed.size(), 2u);
  EXPECT_FALSE(state.failed.contains({"de", 1, 1}));
  EXPECT_EQ(state.pending.size(), 1u);
  EXPECT_TRUE(state.pending.contains({"it", 1, 1}));
  EXPECT_EQ(state.last_errors.at({"it", 1, 1}), "job status was missing from the server response");

  // A failing request marks the batch; only a 429 sets the pause.
  service_.FailNext("GET", "/api/v1/translate/jobs/status", 500, R"({"error":"down"})");
  // An empty reporter will do here, since no job settles in this pass.
  EXPECT_FALSE(PollPendingOnce(run_, *client_, jobs, state, nullptr));
  EXPECT_FALSE(state.next_poll_time);
  EXPECT_FALSE(state.last_errors.at({"it", 1, 1}).empty());
}

TEST_F(PollTest, CancelledContextEndsTheWait) {
  JobTable jobs = Confirmed({"de"});
  velkorin::testing::FakeJobs jobs_cfg;
  jobs_cfg.processing_polls = 1000000;
  service_.SetJobs(jobs_cfg);
  platform::Context ctx = ctx_.WithCancel();
  on_wake_ = [&](nanoseconds t) {
    // The third wake, at 15 s, cancels the context.
    if (t >= seconds(15)) ctx.Cancel();
  };
  // The loop is called directly because PollJobsUntilComplete would turn the cancellation into an
  // error and the outcome could not be inspected.
  PollOutcome outcome = DoPollJobsWithReporter(run_.WithContext(ctx), *client_, jobs, nullptr);
  // Cancellation is not a time-out: the job simply stays in pending.
  EXPECT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.pending.size(), 1u);
  EXPECT_EQ(Elapsed(), seconds(15));
}

TEST_F(PollTest, ClosingBlock) {
  PollOutcome outcome;
  // Indexing alone inserts the key with an empty job, which is enough because the closing block
  // prints keys and counts.
  outcome.completed[{"de", 1, 1}];
  outcome.completed[{"es", 1, 1}];
  outcome.failed[{"fr", 1, 1}] = "boom";
  outcome.pending[{"it", 1, 1}] = "";
  outcome.pending[{"ja", 1, 1}] = "HTTP 500";
  // The five jobs are 2 completed, 1 failed and 2 pending. Of the pending ones only "ja" gets a
  // line of its own, as "it" has no status error to show.
  auto finalized = FinalizePollResult(run_, outcome, 5, true, true);
  ASSERT_TRUE(finalized);
  EXPECT_EQ(out_.str(),
            "  de: translation completed\n  es: translation completed\n"
            "  fr: translation failed: boom\n"
            "  ja: status check failed (last error: HTTP 500)\n"
            "\n2 translation(s) completed, 1 failed.\n"
            "Polling timed out. 2 of 5 job(s) completed, 2 still pending.\n");

  out_.str("");
  PollOutcome all;
  all.completed[{"de", 1, 1}];
  // Without job lines and without a time-out, only the closing line is left.
  EXPECT_TRUE(FinalizePollResult(run_, all, 1, false, false));
  EXPECT_EQ(out_.str(), "\nAll 1 translation(s) completed successfully.\n");
  // An id in no catalog falls back to a fixed text.
  EXPECT_EQ(PollingFailureMessage("translate.polling.no_such_message"), "unknown error");
}

}  // namespace
}  // namespace velkorin::commands
