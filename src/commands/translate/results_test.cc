/*
 * Checks how the results of finished translation jobs are downloaded, sorted into fetched and
 * failed, reported and counted. The fixture drives a real client against an in-process fake
 * service: a helper takes jobs through create, confirm and complete, then a test may plant a reply
 * for one result request before collecting. Assertions cover both the returned struct and the
 * exact progress text, so a change of wording breaks them too.
 */
#include "commands/translate/results.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "commands/translate/translate_test_support.h"

namespace velkorin::commands {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class CollectTest : public ::testing::Test {
 protected:
  CollectTest() : client_(testing::ClientFor(service_, client_err_)) {
    client_->SetProjectID("project-1");
  }
  // Creates, confirms and completes one job per key.
  JobTable Completed(const std::vector<TranslationJobKey>& keys) {
    JobTable jobs;
    for (const TranslationJobKey& key : keys) {
      // Two strings per job are what the "(2 strings)" in the expected progress lines counts.
      auto created = client_->CreateTranslationJob(
          ctx_, testing::JobRequest(key.language, {{"a", "A"}, {"b", "B"}}));
      EXPECT_TRUE(created);
      EXPECT_TRUE(client_->ConfirmTranslationJob(ctx_, created->job_id));
      service_.CompleteJob(created->job_id);
      jobs[key] = *created;
    }
    return jobs;
  }

  // Declaration order matters: the constructor builds client_ from service_ and client_err_, and
  // run_ and out_ refer into t_, so each must come after what it uses.
  velkorin::testing::FakeService service_;
  std::ostringstream client_err_;
  std::shared_ptr<api::APIClient> client_;
  testing::TestRun t_;
  RunContext& run_ = t_.run;
  std::ostringstream& out_ = t_.out;
  platform::Context ctx_ = platform::Context::Background();
};

// Plural forms and array items count one by one, not per key: 2 strings + 2 forms + 3 items = 7.
TEST(ResultCount, StringsFormsAndItems) {
  api::TranslateResultResponse result;
  result.translations.strings = {{"a", "x", "", {}}, {"b", "y", "", {}}};
  result.translations.plurals = {{"n", "", "", {{"one", "1"}, {"other", "2"}}, {}, ""}};
  result.translations.arrays = {{"days", "", {"x", "y", "z"}}};
  EXPECT_EQ(CountGroupedTranslationEntries(result), 7);
}

TEST_F(CollectTest, EveryResultDownloaded) {
  // A key is language, chunk, chunk count. {"fr", 2, 3} prints as "fr (chunk 2/3)", while a
  // single-chunk key such as {"de", 1, 1} prints the language alone.
  JobTable jobs = Completed({{"fr", 2, 3}, {"de", 1, 1}, {"fr", 1, 3}, {"fr", 3, 3}, {"it", 1, 1}});
  CollectedResults collected = CollectResults(run_, *client_, jobs);
  EXPECT_EQ(collected.results.size(), 5u);
  EXPECT_TRUE(collected.failed_keys.empty());
  // The texts are held in packed form only: the entry in results has its strings emptied, and
  // Unpack gives them back.
  EXPECT_TRUE(collected.results.at({"de", 1, 1}).translations.strings.empty());
  EXPECT_EQ(collected.packed.at({"de", 1, 1}).Unpack().strings[0].value, "[de] A");
  const std::string out = out_.str();
  EXPECT_THAT(out, ::testing::StartsWith("\nFetching translation results...\n"));
  EXPECT_THAT(out, HasSubstr("  fr (chunk 2/3): results fetched (2 strings)\n"));
  EXPECT_THAT(out, HasSubstr("  de: results fetched (2 strings)\n"));
  EXPECT_TRUE(out.ends_with("\nSuccessfully fetched results for 5 job(s).\n"));
}

TEST_F(CollectTest, FailedDownloadIsReportedAndLeftOut) {
  JobTable jobs = Completed({{"de", 1, 1}, {"fr", 1, 1}, {"it", 1, 1}});
  service_.FailNext("GET", "/api/v1/translate/" + jobs.at({"fr", 1, 1}).job_id + "/result", 500,
                    R"({"error":"boom"})");
  CollectedResults collected = CollectResults(run_, *client_, jobs);
  EXPECT_EQ(collected.results.size(), 2u);
  EXPECT_THAT(collected.failed_keys, ElementsAre(TranslationJobKey{"fr", 1, 1}));
  EXPECT_THAT(out_.str(), HasSubstr("  fr: failed to fetch results: "));
  // One failure suppresses the closing success line, even though the other two results were kept.
  EXPECT_THAT(out_.str(), Not(HasSubstr("Successfully")));
  // A single request shows that the 500 was not retried.
  EXPECT_EQ(
      service_.RequestsTo("GET", "/api/v1/translate/" + jobs.at({"fr", 1, 1}).job_id + "/result")
          .size(),
      1u);
}

TEST_F(CollectTest, ResultOfAnotherJobIsRefused) {
  JobTable jobs = Completed({{"de", 1, 1}});
  const std::string id = jobs.at({"de", 1, 1}).job_id;
  // Status 200 with well-formed JSON, so only the mismatched job_id can cause the refusal.
  service_.FailNext("GET", "/api/v1/translate/" + id + "/result", 200,
                    R"({"job_id":"job-999","translations":{"strings":[{"key":"a","value":"x"}]}})");
  CollectedResults collected = CollectResults(run_, *client_, jobs);
  EXPECT_TRUE(collected.results.empty());
  EXPECT_THAT(out_.str(),
              HasSubstr("  de: failed to fetch results: the result names job \"job-999\" instead "
                        "of \"" +
                        id + "\"\n"));
}

// An empty job table still prints the heading and a success line for 0 jobs.
TEST_F(CollectTest, NothingCompleted) {
  CollectedResults collected = CollectResults(run_, *client_, {});
  EXPECT_TRUE(collected.results.empty());
  EXPECT_EQ(out_.str(),
            "\nFetching translation results...\n\nSuccessfully fetched results for 0 "
            "job(s).\n");
}

}  // namespace
}  // namespace velkorin::commands
