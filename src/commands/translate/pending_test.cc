/*
 * Drives the pending-results step against a fake service inside a temporary go-i18n project, and
 * checks the files written, the jobs acknowledged, the printed lines and the questions asked. A
 * test queues jobs on the service, optionally writes a lockfile and scripts answers, then runs the
 * step through the fixture's `Check`. The value it gives tells whether the user ended the run, and
 * an error stands for a failed or cancelled step. The last two tests call the grouping and source
 * map functions directly, without a project or a service.
 */
#include "commands/translate/pending.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "api/client.h"
#include "commands/translate/scan.h"
#include "commands/translate/translate_test_support.h"
#include "frameworks/registry.h"
#include "lockfile/lockfile.h"
#include "tests/support/fake_service/fake_service.h"
#include "tests/support/project/project.h"

namespace velkorin::commands {
namespace {

using frameworks::StringEntry;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::Plain;
using testing::PluralForm;
using velkorin::testing::FakePendingJob;
using velkorin::testing::FakeService;

// Creates the directory and hands the path back, so that the fixture's initializer list can create
// the project and change into it in one expression.
std::string MakeDir(const std::string& path) {
  std::filesystem::create_directories(path);
  return path;
}

constexpr const char* kPendingPath = "/api/v1/translate/jobs/pending";

// A go-i18n request of an earlier run; the fake's result writes "[<lang>] <text>".
nlohmann::json Request(const std::string& language, nlohmann::json strings,
                       nlohmann::json plurals = nlohmann::json::array()) {
  return {{"framework", "go-i18n"},
          {"source_language", "en"},
          {"target_language", language},
          {"strings", std::move(strings)},
          {"plurals", std::move(plurals)}};
}

// One plain string as a job request carries it. The key alone says where the translation belongs;
// the file is not part of the request, which is why results have to be routed again later.
nlohmann::json Str(const std::string& key, const std::string& value) {
  return {{"key", key}, {"value", value}};
}

// Each test runs in a fresh go-i18n project (two source files) with a private per-user
// folder, a fake service and captured output; prompts answer from `answers` in order.
class PendingFixture : public ::testing::Test {
 protected:
  // The environment is redirected before the client is built, and the project directory exists
  // before the working directory changes. The prompt callbacks capture `this` and use `answers`,
  // `titles` and `offered`, which are declared earlier and so are already constructed.
  PendingFixture()
      : home_(dir_.path() + "/home"),
        env_home_("HOME", home_),
        env_xdg_("XDG_CONFIG_HOME", home_ + "/.config"),
        project_(dir_.path() + "/project"),
        chdir_(MakeDir(project_)),
        client_(testing::ClientFor(service_, client_err_)),
        prompts_([this] {
          Prompts p;
          p.interactive = [] { return true; };  // someone at the terminal sees the questions
          p.single_select = [this](std::vector<ui::SingleSelectItem> items,
                                   SingleSelectSettings settings)
              -> clierror::Result<ui::PromptResult<std::string>> {
            titles.push_back(settings.title);
            std::vector<std::string> values;
            // Only the values are recorded, not the labels shown to the user, so tests compare
            // lists such as "fetch", "skip" whatever the wording is.
            for (const auto& item : items) values.push_back(item.value);
            offered.push_back(values);
            // A question with no scripted answer is an error instead of a wait, so a test that is
            // asked more than it expects fails at once.
            if (answers.empty()) return clierror::Fail(clierror::Plain("no answer scripted"));
            std::string answer = answers.front();
            answers.erase(answers.begin());
            // The second field marks the prompt as cancelled; "<esc>" is the fixture's own marker
            // for it and is never handed on as a chosen value.
            if (answer == "<esc>") return ui::PromptResult<std::string>{"", true};
            return ui::PromptResult<std::string>{answer, false};
          };
          return p;
        }()) {
    testing::ApplyPrompts(run_.prompts, prompts_);
    client_->SetProjectID("00000000-0000-4000-8000-000000000000");
    cfg.framework = "go-i18n";
    cfg.source_language = "en";
    cfg.target_languages = {"de", "fr"};
    cfg.source_paths = {"locales/en.json", "help/en.json"};
    // Relative paths land in the project because the working directory was changed in the
    // initializer list. The two files hold different ids, so a translation written to the wrong
    // target can be told from a correctly routed one.
    testsupport::WriteFile("locales/en.json", R"([
  {"id": "greeting", "translation": "Hello"},
  {"id": "unread", "translation": {"one": "One message", "other": "{{.Count}} messages"}}
])");
    testsupport::WriteFile("help/en.json", R"([
  {"id": "faq", "translation": "Questions"},
  {"id": "contact", "translation": "Contact us"}
])");
  }

  // Runs the whole step as the driver would. With `yes` no question is expected; with false the
  // answers must have been scripted first.
  clierror::Result<bool> Check(bool yes = true) {
    TranslateOptions options;
    options.yes = yes;
    return CheckPendingResults(run_, *client_, cfg, options);
  }

  std::string Read(const std::string& path) { return testsupport::ReadFile(project_ + "/" + path); }

  // A lockfile whose source-file map knows only `entries`.
  void WriteLockfile(const std::vector<StringEntry>& entries) {
    // The map gives each id its source file and the entries record the source text. A string
    // recorded here is still written from a pending result when the target lacks it.
    lockfile::Lockfile lock = lockfile::NewLockfile(run_.clock());
    lock.SetSourceFiles(entries);
    for (const StringEntry& e : entries) lock.UpdateEntry(e);
    ASSERT_TRUE(lockfile::SaveLockfile(".velkorin.lock", lock, run_.clock()));
  }

  // Gives the ids in the order the service holds its jobs, so a test can compare the exact list
  // and also notices a job acknowledged by mistake.
  std::vector<std::string> AcknowledgedIDs() {
    std::vector<std::string> ids;
    for (const auto& job : service_.Jobs()) {
      if (job.acknowledged) ids.push_back(job.id);
    }
    return ids;
  }

  config::Config cfg;
  std::vector<std::string> answers;
  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> offered;

  // The members are constructed in this declared order, whatever the initializer list says, and
  // destroyed in reverse: `chdir_` and the environment overrides end before `dir_` does. Moving
  // one of them changes which paths the later ones see.
  testsupport::TempDir dir_;
  std::string home_;
  testsupport::ScopedEnv env_home_;
  testsupport::ScopedEnv env_xdg_;
  std::string project_;
  testsupport::ScopedChdir chdir_;
  FakeService service_;
  std::ostringstream client_err_;
  std::shared_ptr<api::APIClient> client_;
  testing::TestRun t_;
  RunContext& run_ = t_.run;
  std::ostringstream& out = t_.out;
  std::ostringstream& err = t_.err;
  Prompts prompts_;
  platform::Context ctx_ = platform::Context::Background();
};

// Questions are allowed here, yet an empty listing asks none and prints nothing. The single
// request shows that the service was in fact consulted.
TEST_F(PendingFixture, NoPendingJobsLetsTheRunGoOnSilently) {
  auto stop = Check(false);
  ASSERT_TRUE(stop) << stop.error().Text();
  EXPECT_FALSE(*stop);
  EXPECT_EQ(out.str(), "");
  EXPECT_THAT(titles, IsEmpty());
  EXPECT_EQ(service_.RequestsTo("GET", kPendingPath).size(), 1u);
}

// A listing that fails is an error of the step even with `yes`, not an empty list that lets the
// run go on.
TEST_F(PendingFixture, ListingFailureEndsTheStep) {
  service_.FailNext("GET", kPendingPath, 503, R"({"error":"maintenance"})");
  auto stop = Check();
  ASSERT_FALSE(stop);
  EXPECT_THAT(stop.error().Text(), HasSubstr("Failed to check for pending translation results: "));
}

// The long id is cut to its first eight bytes, "01234567", and the empty one appears as "unknown".
// The second job has no completion time, which leaves that field blank instead of failing the
// listing.
TEST_F(PendingFixture, ListsJobsWithShortenedIDs) {
  velkorin::testing::FakeRule listing;
  listing.method = "GET";
  listing.path = kPendingPath;
  listing.status = 200;
  listing.body = R"({"jobs": [
    {"job_id": "0123456789abcdef", "target_language": "de", "string_count": 3,
     "created_at": "2026-01-01T00:00:00Z", "completed_at": "2026-01-01T00:05:00Z"},
    {"job_id": "", "target_language": "fr", "string_count": 1, "created_at": "x"}]})";
  service_.AddRule(listing);
  answers = {"skip"};
  auto stop = Check(false);
  ASSERT_TRUE(stop) << stop.error().Text();
  EXPECT_FALSE(*stop);
  EXPECT_EQ(out.str(), "\nFound 2 completed translation job(s) awaiting retrieval\n" +
                           std::string(50, '-') +
                           "\n"
                           "  de: 3 strings (job: 01234567..., completed: 2026-01-01T00:05:00Z)\n"
                           "  fr: 1 strings (job: unknown..., completed: )\n"
                           "\n");
  EXPECT_THAT(titles, ElementsAre("What would you like to do with pending results?"));
  EXPECT_THAT(offered, ElementsAre(ElementsAre("fetch", "skip")));
  EXPECT_THAT(service_.Requests(), ::testing::SizeIs(1));  // skip fetches nothing

  // An id shorter than eight bytes is shown whole, without padding.
  EXPECT_EQ(ShortPendingJobID("abcde"), "abcde");
  EXPECT_EQ(ShortPendingJobID(""), "unknown");
}

// Covers the full path without questions: a job with strings from two files and a plural is split
// between two targets, then acknowledged. The job's "other" text is "Many" while the current
// source says "{{.Count}} messages", so finding "[fr] Many" proves that the text comes from the
// result.
TEST_F(PendingFixture, YesFetchesWritesAcknowledgesAndContinues) {
  // The lockfile knows every id: each result goes to the file of its source.
  WriteLockfile({Plain("greeting", "Hello", "locales/en.json"),
                 PluralForm("unread", "one", "One message", "locales/en.json"),
                 PluralForm("unread", "other", "{{.Count}} messages", "locales/en.json"),
                 Plain("faq", "Questions", "help/en.json")});
  // Kept as text to compare byte for byte afterwards: even a new timestamp in the lockfile would
  // make the test fail.
  const std::string lock_before = Read(".velkorin.lock");
  service_.AddPendingJob(
      {"fr", Request("fr", {Str("greeting", "Hello"), Str("faq", "Questions")},
                     {{{"key", "unread"}, {"forms", {{"one", "One"}, {"other", "Many"}}}}})});

  auto stop = Check(true);
  ASSERT_TRUE(stop) << stop.error().Text() << out.str();
  EXPECT_FALSE(*stop);
  EXPECT_THAT(titles, IsEmpty());

  EXPECT_THAT(Read("locales/fr.json"), HasSubstr("[fr] Hello"));
  EXPECT_THAT(Read("locales/fr.json"), HasSubstr("[fr] Many"));
  EXPECT_THAT(Read("locales/fr.json"), Not(HasSubstr("Questions")));
  EXPECT_THAT(Read("help/fr.json"), HasSubstr("[fr] Questions"));
  EXPECT_THAT(AcknowledgedIDs(), ElementsAre("job-1"));
  EXPECT_EQ(Read(".velkorin.lock"), lock_before);  // never updated for earlier results
  // One empty line between the listing and the fetch.
  EXPECT_THAT(out.str(), HasSubstr(")\n\nFetching pending translation results...\n"
                                   "  Fetching fr...\n"));
  EXPECT_THAT(out.str(), HasSubstr("\nSuccessfully retrieved and wrote 1 translation(s).\n"));
}

// "greeting" is routed by the lockfile and "contact" by the current source, so one job exercises
// both halves of the source map. The negative check on locales/de.json is the one that catches a
// fallback to the first source path.
TEST_F(PendingFixture, IdsMissingFromTheLockfileAreRoutedByAFreshExtraction) {
  // The lockfile predates "contact": without the extraction it would land in the first
  // source path's target.
  WriteLockfile({Plain("greeting", "Hello", "locales/en.json")});
  service_.AddPendingJob(
      {"de", Request("de", {Str("greeting", "Hello"), Str("contact", "Contact us")})});
  auto stop = Check(true);
  ASSERT_TRUE(stop) << stop.error().Text() << out.str();
  EXPECT_THAT(Read("locales/de.json"), HasSubstr("[de] Hello"));
  EXPECT_THAT(Read("locales/de.json"), Not(HasSubstr("Contact")));
  EXPECT_THAT(Read("help/de.json"), HasSubstr("[de] Contact us"));
}

// Each row scripts the answers and names the outcome. Answering "no" to the second question gives
// true, which ends the run, but what was fetched stays written; cancelling at that point gives an
// error and keeps the files as well.
TEST_F(PendingFixture, InteractiveChoicesAndCancellations) {
  struct Case {
    std::vector<std::string> answers;
    bool stop;
    bool cancelled;
    bool written;
  };
  const Case cases[] = {
      {{"fetch", "yes"}, false, false, true},  {{"fetch", "no"}, true, false, true},
      {{"skip"}, false, false, false},         {{"<esc>"}, false, true, false},
      {{"fetch", "<esc>"}, false, true, true},
  };
  for (const Case& c : cases) {
    // The cases share one fixture. A de.json left by an earlier case would already hold
    // "greeting", so the next result would be dropped as no longer needed and the `written` check
    // would read old text.
    service_.Reset();
    std::remove("locales/de.json");
    service_.AddPendingJob({"de", Request("de", {Str("greeting", "Hello")})});
    answers = c.answers;
    offered.clear();
    auto stop = Check(false);
    // Uses the case's own list, because the prompt removes entries from `answers` as it gives them
    // out and leaves it empty.
    SCOPED_TRACE(c.answers.front() + " " + c.answers.back());
    if (c.cancelled) {
      ASSERT_FALSE(stop);
      EXPECT_TRUE(clierror::IsCancelled(stop.error()));
      // A cancellation exits with 2, whereas a step whose retrievals all failed exits with 1.
      EXPECT_EQ(clierror::ExitCode(stop.error()), 2);
      EXPECT_EQ(stop.error().Text(), "Translation cancelled.");
    } else {
      ASSERT_TRUE(stop) << stop.error().Text();
      EXPECT_EQ(*stop, c.stop);
    }
    EXPECT_EQ(testsupport::ReadFile("locales/de.json").find("[de] Hello") != std::string::npos,
              c.written);
    // Only the rows with two answers reach the second question; the others end at the first one,
    // so their last recorded title is a different one.
    if (c.answers.size() == 2) {
      EXPECT_THAT(offered.back(), ElementsAre("yes", "no"));
      EXPECT_EQ(titles.back(), "Continue with new translation?");
    }
  }
}

// The fake numbers jobs in the order they are added, so job-1 is the German one and job-2 the
// French. The failure of the first must neither stop the second nor acknowledge the first.
TEST_F(PendingFixture, OneFailedDownloadLeavesTheOthers) {
  service_.AddPendingJob({"de", Request("de", {Str("greeting", "Hello")})});
  service_.AddPendingJob({"fr", Request("fr", {Str("greeting", "Hello")})});
  service_.FailNext("GET", "/api/v1/translate/job-1/result", 500, R"({"error":"boom"})");
  answers = {"fetch", "yes"};
  auto stop = Check(false);
  ASSERT_TRUE(stop) << stop.error().Text();
  EXPECT_FALSE(*stop);
  EXPECT_THAT(out.str(), HasSubstr("  Failed to fetch de: "));
  EXPECT_THAT(out.str(), HasSubstr("\nRetrieved translations: 1 succeeded, 1 failed.\n"));
  EXPECT_THAT(AcknowledgedIDs(), ElementsAre("job-2"));
  EXPECT_EQ(titles.size(), 2u);  // the continue prompt still comes
}

// With a single job that fails, no retrieval succeeds and the step turns into an error. The
// summary line is still printed before it, with its counts of 0 and 1.
TEST_F(PendingFixture, AllDownloadsFailingEndsTheRun) {
  service_.AddPendingJob({"de", Request("de", {Str("greeting", "Hello")})});
  service_.FailNext("GET", "/api/v1/translate/job-1/result", 500, R"({"error":"boom"})");
  auto stop = Check(true);
  ASSERT_FALSE(stop);
  EXPECT_EQ(stop.error().Text(), "All pending translation retrievals failed");
  EXPECT_EQ(clierror::ExitCode(stop.error()), 1);
  EXPECT_THAT(out.str(), HasSubstr("\nRetrieved translations: 0 succeeded, 1 failed.\n"));
}

// A result that can never be fetched (its reply passes the client's limit) blocks no run: the
// step says so, goes on without it and keeps it pending on the service.
TEST_F(PendingFixture, AResultTooLargeToFetchLetsTheRunGoOn) {
  service_.AddPendingJob({"de", Request("de", {Str("greeting", "Hello")})});
  // The padding alone is as long as the client's limit, so the JSON around it pushes the body
  // over. The status is 200 to make the size the only reason for the failure.
  service_.FailNext(
      "GET", "/api/v1/translate/job-1/result", 200,
      R"({"job_id": "job-1", "pad": ")" + std::string(api::kMaxResponseBody, 'x') + "\"}");
  auto stop = Check(true);
  ASSERT_TRUE(stop) << stop.error().Text();
  // Nothing succeeded here either, but unlike a failed download this does not end the run: the
  // same reply would come back next time and block each later run too.
  EXPECT_FALSE(*stop);
  EXPECT_THAT(out.str(), HasSubstr("  de: this result is too large to be fetched; it stays on the "
                                   "service and the run goes on without it\n"));
  EXPECT_THAT(out.str(), HasSubstr("\nRetrieved translations: 0 succeeded, 1 failed.\n"));
  EXPECT_THAT(AcknowledgedIDs(), IsEmpty());
}

// A result that is not its job's own (another job's, or another language's) and a job listed
// for two languages fail that job alone: nothing written for it, not acknowledged, the line
// says why.
TEST_F(PendingFixture, AResultThatIsNotItsJobsOwnIsNotWritten) {
  struct Case {
    std::string name;
    std::string listing;  // the pending-jobs reply, or empty for the fake's own
    std::string result;   // the reply to job-1's result, or empty for the fake's own
    std::string why;
  };
  const Case cases[] = {
      {"another job's result", "", R"({"job_id": "job-9", "translations": {}})",
       "the result names job \"job-9\" instead of \"job-1\""},
      {"another language's result", "",
       R"({"job_id": "job-1", "translations": {"strings": [{"key": "greeting", "value": "Hallo"}]},)"
       R"( "failures": [{"uid": "x", "target_language": "ru"}]})",
       "the result is for the language \"ru\", not \"de\""},
      {"one job for two languages",
       R"({"jobs": [{"job_id": "job-1", "target_language": "de", "string_count": 1},)"
       R"( {"job_id": "job-1", "target_language": "fr", "string_count": 1}]})",
       "", "the service lists this job for the languages de, fr"},
  };
  // The replies are scripted only after the job is queued, since they have to name the id the fake
  // gave it. Each case then expects the whole step to fail, as its one German job is refused and
  // nothing else succeeds.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    out.str("");
    service_.Reset();
    service_.AddPendingJob({"de", Request("de", {Str("greeting", "Hello")})});
    // The case's texts name the job "job-1"; the fake numbers its jobs on.
    const std::string id = service_.Jobs().back().id;
    // Puts the real id in place of "job-1" and moves past it before searching on. Without that
    // step an id such as "job-12", which itself contains "job-1", would be found again and the
    // loop would not end. The foreign id "job-9" is left as it is.
    auto named = [&](std::string text) {
      for (size_t at = text.find("job-1"); at != std::string::npos; at = text.find("job-1", at)) {
        text.replace(at, 5, id);
        at += id.size();
      }
      return text;
    };
    if (!c.listing.empty()) service_.FailNext("GET", kPendingPath, 200, named(c.listing));
    if (!c.result.empty()) {
      service_.FailNext("GET", "/api/v1/translate/" + id + "/result", 200, named(c.result));
    }
    auto stop = Check(true);
    ASSERT_FALSE(stop);
    EXPECT_EQ(stop.error().Text(), "All pending translation retrievals failed");
    EXPECT_THAT(out.str(), HasSubstr("  Failed to fetch de: " + named(c.why) + "\n"));
    // No target existed before, so its absence shows that the refused result was not even partly
    // written.
    EXPECT_FALSE(std::filesystem::exists(project_ + "/locales/de.json"));
    EXPECT_THAT(AcknowledgedIDs(), IsEmpty());
  }
}

TEST_F(PendingFixture, WriteFailureRestoresFilesAndLeavesTheJobUnacknowledged) {
  // "help/de.json" is a folder: the second group of the job fails after the first was written.
  testsupport::WriteFile("help/de.json/blocker", "");
  // The first group's target exists beforehand with known content, so the test can tell a restored
  // file from one left with the new translation.
  testsupport::WriteFile("locales/de.json", "[]\n");
  WriteLockfile(
      {Plain("greeting", "Hello", "locales/en.json"), Plain("faq", "Questions", "help/en.json")});
  service_.AddPendingJob(
      {"de", Request("de", {Str("greeting", "Hello"), Str("faq", "Questions")})});
  service_.AddPendingJob({"fr", Request("fr", {Str("greeting", "Hello")})});
  auto stop = Check(true);
  // The French job succeeds, which is enough for the step to succeed although the German one was
  // rolled back.
  ASSERT_TRUE(stop) << stop.error().Text();
  // The line names the group by its source file, help/en.json, and not by the target that could
  // not be written.
  EXPECT_THAT(out.str(), HasSubstr("  Failed to write de translations: help/en.json: "));
  EXPECT_EQ(Read("locales/de.json"), "[]\n");
  EXPECT_THAT(AcknowledgedIDs(), ElementsAre("job-2"));
  EXPECT_THAT(Read("locales/fr.json"), HasSubstr("[fr] Hello"));
}

TEST_F(PendingFixture, OnlyWhatTheCurrentSourceStillNeedsIsWritten) {
  // "greeting" was translated by hand since the job was made; "faq" is still missing; the
  // result also carries a key nobody's source holds, shaped like markup.
  const std::string by_hand =
      "[\n  {\"id\": \"greeting\", \"translation\": \"Hallo von Hand\"}\n]\n";
  testsupport::WriteFile("locales/de.json", by_hand);
  WriteLockfile(
      {Plain("greeting", "Hello", "locales/en.json"), Plain("faq", "Questions", "help/en.json")});
  service_.AddPendingJob({"de", Request("de", {Str("greeting", "Hello"), Str("faq", "Questions"),
                                               Str("k\"><string name=\"evil\">", "x")})});
  auto stop = Check(true);
  ASSERT_TRUE(stop) << stop.error().Text();
  // Filtering empties the group for locales/en.json, so the hand-written file must be identical in
  // all its bytes, not merely keep its text. The unknown key has no route and would fall to the
  // first source path, hence the checks on both targets.
  EXPECT_EQ(Read("locales/de.json"), by_hand);
  EXPECT_THAT(Read("help/de.json"), HasSubstr("[de] Questions"));
  EXPECT_THAT(Read("help/de.json"), Not(HasSubstr("evil")));
  EXPECT_THAT(Read("locales/de.json"), Not(HasSubstr("evil")));
}

// The fake leaves "faq" out of its result, which gives 1 written and 1 failed. The refused
// acknowledgement is only a warning: the translation is already on disk, so the job still counts
// as retrieved.
TEST_F(PendingFixture, PartialResultsAndAcknowledgementFailuresAreLines) {
  velkorin::testing::FakeJobs jobs;
  jobs.missing_keys = {"faq"};
  service_.SetJobs(jobs);
  service_.AddPendingJob(
      {"de", Request("de", {Str("greeting", "Hello"), Str("faq", "Questions")})});
  service_.FailNext("POST", "/api/v1/translate/job-1/acknowledge", 500, R"({"error":"later"})");
  auto stop = Check(true);
  ASSERT_TRUE(stop) << stop.error().Text();
  EXPECT_THAT(out.str(), HasSubstr("  de: 1 strings written, 1 failed\n"));
  EXPECT_THAT(out.str(), HasSubstr("  Warning: Could not acknowledge de job: "));
  EXPECT_THAT(out.str(), HasSubstr("Successfully retrieved and wrote 1 translation(s)."));
}

// With neither a lockfile nor an extraction there is nothing to tell which file an id belongs to.
// The step therefore has to stop first, and the empty request list proves that no result was
// downloaded.
TEST_F(PendingFixture, WithoutALockfileAFailedExtractionStopsBeforeAnyDownload) {
  std::remove("help/en.json");
  service_.AddPendingJob({"de", Request("de", {Str("greeting", "Hello")})});
  auto stop = Check(true);
  ASSERT_FALSE(stop);
  EXPECT_THAT(stop.error().Text(), ::testing::StartsWith("Failed to extract strings: "));
  EXPECT_THAT(service_.RequestsTo("GET", "/api/v1/translate/job-1/result"), IsEmpty());
}

// The missing source file makes the extraction fail, but the lockfile still routes "greeting". The
// ids it knows stand in for the source, and since de.json lacks this one it is written.
TEST_F(PendingFixture, WithALockfileAFailedExtractionStillWrites) {
  WriteLockfile({Plain("greeting", "Hello", "locales/en.json")});
  std::remove("help/en.json");
  service_.AddPendingJob({"de", Request("de", {Str("greeting", "Hello")})});
  auto stop = Check(true);
  ASSERT_TRUE(stop) << stop.error().Text();
  EXPECT_THAT(Read("locales/de.json"), HasSubstr("[de] Hello"));
}

TEST_F(PendingFixture, UnknownFrameworkAndUnreadableLockfileEndTheStep) {
  // A job has to be pending for either fault to show: with an empty listing the step ends before
  // it needs the adapter or the lockfile.
  service_.AddPendingJob({"de", Request("de", {Str("greeting", "Hello")})});
  cfg.framework = "cobol";
  auto unknown = Check(true);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Text(), "Unsupported framework: cobol");

  cfg.framework = "go-i18n";
  testsupport::WriteFile(".velkorin.lock", "version: 99\nentries: {}\n");
  auto bad_lock = Check(true);
  ASSERT_FALSE(bad_lock);
  EXPECT_THAT(bad_lock.error().Text(), ::testing::StartsWith("Failed to load lockfile: "));
}

// Only "planets[2]" is in the map, so "Erde" goes to arrays.xml. The title and the two forms of
// "apples" have no route and share the default file, which makes three entries there; the two
// empty array items appear in neither group.
TEST(PendingResultGroupsTest, RoutesByFileAndDropsEmptyArrayPadding) {
  api::TranslateResultResponse result;
  result.translations.strings = {{"title", "Titel", "", {}}};
  api::ArrayItem planets;
  planets.key = "planets";
  planets.items = {"", "", "Erde"};
  result.translations.arrays = {planets};
  api::PluralItem plural;
  plural.key = "apples";
  plural.forms = {{"one", "Apfel"}, {"other", "Äpfel"}};
  result.translations.plurals = {plural};

  api::PluralItem request;
  request.key = "apples";
  request.plural_source = "apples";
  const api::SourceMap map = {{"planets[2]", "res/arrays.xml"}};
  WriteGroups groups = PendingResultGroups(result, map, {request}, "res/strings.xml");
  ASSERT_EQ(groups.size(), 2u);
  ASSERT_EQ(groups["res/arrays.xml"].size(), 1u);
  EXPECT_EQ(groups["res/arrays.xml"][0].value, "Erde");
  // The item keeps its original position: dropping the padding before it must not renumber it to
  // 0.
  EXPECT_EQ(groups["res/arrays.xml"][0].array_index, 2);
  ASSERT_EQ(groups["res/strings.xml"].size(), 3u);
  for (const StringEntry& e : groups["res/strings.xml"]) {
    // The result carries no `plural_source`; it is taken from the request's plural with the same
    // key.
    if (!e.plural_form.empty()) {
      EXPECT_EQ(e.plural_source, "apples");
    }
  }
}

// "a" is in both inputs and keeps the lockfile's file, "b" is filled in from the extraction, and
// "c" gets no entry because its extracted file is empty.
TEST(PendingSourceMapTest, LockfileFirstExtractionForTheRest) {
  api::SourceMap map = PendingSourceMap(
      {{"a", "old/en.json"}},
      {Plain("a", "A", "new/en.json"), Plain("b", "B", "new/en.json"), Plain("c", "C", "")});
  EXPECT_EQ(map, (api::SourceMap{{"a", "old/en.json"}, {"b", "new/en.json"}}));
}

}  // namespace
}  // namespace velkorin::commands
