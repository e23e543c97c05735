/*
 * Pins down how job keys order and label themselves, how entries are packed into chunks, what a
 * creation request carries, and how creation behaves when the service refuses. The chunking,
 * counting and request tests call the functions directly on small hand-built entry lists. The
 * creation tests go through a real client to an in-process fake service, where a test queues
 * refusals before the call and afterwards reads back the requests, the recorded waits and the
 * printed text. Jobs are created by several workers, so those tests compare sorted or unordered
 * results and do not rely on which worker meets a queued failure.
 */
#include "commands/translate/jobs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "api/errors.h"
#include "commands/translate/translate_test_support.h"
#include "i18n/i18n.h"

namespace velkorin::commands {
namespace {

using frameworks::StringEntry;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using testing::ArrayItem;
using testing::ClientFor;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Plain;
using testing::PluralForm;

// Builds n entries with keys prefix0 to prefix(n-1) and a one-byte value. They are tiny on
// purpose: 400 of them with prefix "k" come to 1,890 content bytes, far below 80,000, so the entry
// limit alone decides where a chunk ends.
std::vector<StringEntry> Singles(int n, const std::string& prefix = "k") {
  std::vector<StringEntry> out;
  for (int i = 0; i < n; ++i) out.push_back(Plain(prefix + std::to_string(i), "v"));
  return out;
}

// Uses the unique id rather than the bare key, so the items of one array stay distinguishable, as
// in "days[0]" and "days[1]".
std::vector<std::string> Keys(const std::vector<StringEntry>& entries) {
  std::vector<std::string> keys;
  for (const auto& e : entries) keys.push_back(frameworks::UniqueID(e));
  return keys;
}

TEST(TranslationJobKey, LabelsAndOrder) {
  EXPECT_EQ(NewTranslationJobKey("fr", 1, 1).Label(), "fr");
  EXPECT_EQ(NewTranslationJobKey("fr", 2, 3).Label(), "fr (chunk 2/3)");
  // A total of 0 resets both numbers: index 7 of 0 becomes chunk 1 of 1, which keeps the rule that
  // a key's total is at least 1.
  EXPECT_EQ(NewTranslationJobKey("fr", 7, 0), (TranslationJobKey{"fr", 1, 1}));
  EXPECT_EQ(NewTranslationJobKey("pt-BR", 2, 3).BaseLanguage(), "pt-BR");

  // Byte order of languages ("Z" before "a"), then chunk index as a number (2 before 10).
  std::vector<TranslationJobKey> keys{{"fr", 10, 12}, {"de", 1, 1}, {"fr", 2, 12}, {"Zh", 1, 1}};
  SortJobKeys(keys);
  EXPECT_THAT(keys, ElementsAre(TranslationJobKey{"Zh", 1, 1}, TranslationJobKey{"de", 1, 1},
                                TranslationJobKey{"fr", 2, 12}, TranslationJobKey{"fr", 10, 12}));
}

TEST(Chunking, EntryLimitBoundary) {
  // The limit is inclusive: 400 entries still make one chunk, whose label carries no chunk suffix.
  auto at_limit = BuildPendingJobInputs({{"fr", Singles(400)}});
  ASSERT_EQ(at_limit.size(), 1u);
  EXPECT_EQ(at_limit[0].job_key, (TranslationJobKey{"fr", 1, 1}));
  EXPECT_EQ(at_limit[0].job_key.Label(), "fr");

  auto past = BuildPendingJobInputs({{"fr", Singles(401)}});
  ASSERT_EQ(past.size(), 2u);
  EXPECT_EQ(past[0].job_key.Label(), "fr (chunk 1/2)");
  EXPECT_EQ(past[1].job_key.Label(), "fr (chunk 2/2)");
  EXPECT_EQ(past[0].entries.size(), 400u);
  EXPECT_EQ(past[1].entries.size(), 1u);
  // Keys count from 0, so the 401st entry is "k400"; finding it alone in the second chunk shows
  // that packing keeps the input order.
  EXPECT_EQ(past[1].entries[0].key, "k400");
}

TEST(Chunking, ContentLimitBoundaryAndOversizedEntry) {
  // Two entries of 40,000 bytes each (key "a"/"b" counts 1 byte): exactly 80,000 fits.
  std::vector<StringEntry> exact{Plain("a", std::string(39999, 'x')),
                                 Plain("b", std::string(39999, 'x')), Plain("c", "")};
  auto chunks = ChunkEntriesForLanguage(exact, kMaxChunkEntries, kMaxChunkContentChars);
  // "c" has an empty value, but its key still counts one byte. The total would be 80,001, so a
  // second chunk opens.
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_THAT(Keys(chunks[0]), ElementsAre("a", "b"));
  EXPECT_THAT(Keys(chunks[1]), ElementsAre("c"));

  std::vector<StringEntry> big{Plain("before", "v"), Plain("huge", std::string(100000, 'x')),
                               Plain("after", "v")};
  chunks = ChunkEntriesForLanguage(big, kMaxChunkEntries, kMaxChunkContentChars);
  // "huge" measures 100,004 bytes, above the limit by itself. It is neither dropped nor split: the
  // chunk holding "before" is closed ahead of it, and "after" starts a new one.
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_THAT(Keys(chunks[1]), ElementsAre("huge"));
}

TEST(Chunking, GroupsNeverSplit) {
  std::vector<StringEntry> entries = Singles(397);
  for (const char* form : {"zero", "one", "two", "few", "many", "other"}) {
    entries.push_back(PluralForm("items", form, "n"));
  }
  auto chunks = ChunkEntriesForLanguage(entries, kMaxChunkEntries, kMaxChunkContentChars);
  // 397 singles plus six plural forms make 403 entries. Three forms would still fit in the first
  // chunk, but the group moves as a whole and leaves those places empty.
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].size(), 397u);
  EXPECT_EQ(chunks[1].size(), 6u);

  // Same plural key in two files: two groups. A scattered array gathers at its first item.
  std::vector<StringEntry> mixed{ArrayItem("days", 0, "Mon"),
                                 PluralForm("n", "one", "1", "a"),
                                 Plain("s", "x"),
                                 PluralForm("n", "one", "1", "b"),
                                 ArrayItem("days", 1, "Tue"),
                                 PluralForm("n", "other", "2", "a")};
  auto groups = BuildChunkGroups(mixed);
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_THAT(Keys(groups[0].entries), ElementsAre("days[0]", "days[1]"));
  EXPECT_EQ(groups[1].entries.size(), 2u);
  EXPECT_EQ(groups[1].entries[1].value, "2");
  EXPECT_THAT(Keys(groups[2].entries), ElementsAre("s"));
  EXPECT_EQ(groups[3].entries[0].file, "b");
  EXPECT_EQ(groups[0].item_count, 2);
  // Each item counts its key "days" (4 bytes) and its value (3 bytes), 14 in total; the item's
  // index adds nothing.
  EXPECT_EQ(groups[0].content_chars, 4 + 3 + 4 + 3);

  // The index passed is 3 whichever entry is used. It shows up just in the plain string's key,
  // because plural and array keys must come out the same for every member of a group, wherever it
  // stands in the list.
  EXPECT_EQ(ChunkGroupKey(3, mixed[1]), "plural:a:n");
  EXPECT_EQ(ChunkGroupKey(3, mixed[2]), "string:3");
  EXPECT_EQ(ChunkGroupKey(3, mixed[0]), "array:en.json:days");
}

TEST(Chunking, NoLimitsAndEmptyLanguages) {
  auto one = ChunkEntriesForLanguage(Singles(1000), 0, 0);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].size(), 1000u);
  EXPECT_TRUE(ChunkEntriesForLanguage({}, 400, 80000).empty());

  // "de" has no entries and so yields no job. The other two come out in byte order, not in the
  // order written here.
  auto inputs = BuildPendingJobInputs({{"fr", Singles(2)}, {"de", {}}, {"es", Singles(1)}});
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0].target_language, "es");
  EXPECT_EQ(inputs[1].target_language, "fr");
}

TEST(Chunking, ContentMeasure) {
  StringEntry e = Plain("key", "value", "a/very/long/path/that/does/not/count.json");
  e.comment = "cm";
  e.placeholders = {{"%s", "Sam", "name"}};
  e.plural_form = "one";
  // The terms are key, value, comment, then the placeholder's pattern, example and id, 19 in all.
  // The long file path and the plural form are set to show that they add nothing.
  EXPECT_EQ(EstimateEntryContentChars(e), 3 + 5 + 2 + 2 + 3 + 4);
  EXPECT_EQ(EstimateEntryContentChars(Plain("ключ", "")), 8);  // UTF-8 bytes
}

TEST(JobMetrics, DeduplicationCount) {
  std::vector<StringEntry> entries{
      Plain("a", "x"), Plain("b", "x"), Plain("c", "y"), Plain("d", "y"), Plain("e", "x"),
      Plain("f", "1"), Plain("g", "2"), Plain("h", "3"), Plain("i", "4"), ArrayItem("arr", 0, "x")};
  JobInputMetrics m = MeasureJobInputEntries(entries);
  EXPECT_EQ(m.entry_count, 10);
  // Among the plain entries "x" occurs three times (2 extra) and "y" twice (1 extra), giving 3.
  // The array item also holds "x" but is left out; counting it would give 4.
  EXPECT_EQ(m.duplicate_non_array_source_text_count, 3);
  api::TranslateJobResponse response;
  response.string_count = 8;
  // Ten entries were sent and the service counted eight. The difference of 2 is within the 3
  // duplicates, so it is put down to merging.
  EXPECT_EQ(InferredIdenticalSourceDedupCount(m, response), 2);
  response.string_count = 10;
  EXPECT_EQ(InferredIdenticalSourceDedupCount(m, response), 0);
  std::vector<StringEntry> distinct;
  for (int i = 0; i < 10; ++i)
    distinct.push_back(Plain("k" + std::to_string(i), std::to_string(i)));
  response.string_count = 8;
  // The same shortfall of 2 is reported as 0 here, since ten different values leave nothing that
  // could have been merged as identical.
  EXPECT_EQ(InferredIdenticalSourceDedupCount(MeasureJobInputEntries(distinct), response), 0);
}

TEST(JobRequest, CarriesConfigurationAndGroupedStrings) {
  config::Config cfg;
  cfg.framework = "go-i18n";
  cfg.source_language = "en";
  cfg.do_not_translate = {"Acme"};
  cfg.tone = "friendly";
  cfg.audience = "developers";
  PendingJobInput input{{"de", 1, 1}, "de", {Plain("a", "A"), PluralForm("n", "one", "1")}};
  api::TranslateRequest r = BuildTranslateRequest(cfg, input);
  EXPECT_EQ(r.framework, "go-i18n");
  EXPECT_EQ(r.source_language, "en");
  EXPECT_EQ(r.target_language, "de");
  EXPECT_THAT(r.do_not_translate, ElementsAre("Acme"));
  EXPECT_EQ(r.tone, "friendly");
  EXPECT_EQ(r.audience, "developers");
  // The plural form travels in the request's plurals and not among its strings, so each list holds
  // one of the two entries.
  EXPECT_EQ(r.strings.size(), 1u);
  EXPECT_EQ(r.plurals.size(), 1u);
  // A planned job views its entries; its request and counts are the copy's.
  const PlannedJob plan{{"de", 1, 1}, EntryList(input.entries)};
  // Comparing the serialized requests covers every field that reaches the JSON, so the copying and
  // the viewing overload cannot drift apart there unnoticed.
  EXPECT_EQ(ToJSON(BuildTranslateRequest(cfg, plan), 0), ToJSON(r, 0));
  EXPECT_EQ(MeasureJobInputEntries(plan.entries).entry_count,
            MeasureJobInputEntries(input.entries).entry_count);
}

TEST(RunSleep, ZeroAndCancelled) {
  testing::TestRun t;
  platform::Context cancelled = platform::Context::Background().WithCancel();
  cancelled.Cancel();
  const RunContext run = t.run.WithContext(cancelled);
  // A zero wait succeeds even on a cancelled context, while the 60 s wait below fails at once and
  // leaves the clock where it was.
  EXPECT_TRUE(run.Sleep(nanoseconds(0)).has_value());
  auto waited = run.Sleep(seconds(60));
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().Text(), "context canceled");
  EXPECT_EQ(t.clock.Elapsed(), nanoseconds(0));
}

// A clock whose every wait is cut short, as by a cancellation.
class RefusingClock : public testsupport::FakeClock {
 public:
  bool Sleep(const platform::Context&, nanoseconds) override { return false; }
};

TEST(Backoff, FallbackSequence) {
  std::vector<int64_t> secs;
  for (int k = 0; k < 9; ++k) {
    secs.push_back(std::chrono::duration_cast<seconds>(FallbackBackoffForAttempt(k)).count());
  }
  // The wait is 2 s doubled per attempt: attempt 3 gives 16 s, and attempt 4 would give 32 s but
  // is capped at 30. Nine values are checked because ten attempts have nine waits between them.
  EXPECT_THAT(secs, ElementsAre(2, 4, 8, 16, 30, 30, 30, 30, 30));
}

// The creation tests talk to the in-process fake service; waits are recorded, never slept.
class JobCreationTest : public ::testing::Test {
 protected:
  JobCreationTest() : client_(ClientFor(service_, client_err_)) {
    // Replaces the random jitter with a fixed one, a quarter of the wait less one nanosecond, so
    // the tests can state exact sleeps.
    run_.waits.retry_jitter = [](nanoseconds d) { return d / 4 - nanoseconds(1); };
    cfg_.framework = "go-i18n";
    cfg_.source_language = "en";
  }

  // Declaration order matters: the client is built from the service and the error stream, and the
  // references below bind into t_, so each must come after what it uses.
  velkorin::testing::FakeService service_;
  std::ostringstream client_err_;
  std::shared_ptr<api::APIClient> client_;
  testing::TestRun t_;
  RunContext& run_ = t_.run;
  std::ostringstream& out_ = t_.out;
  std::ostringstream& err_ = t_.err;
  config::Config cfg_;
  platform::Context ctx_ = platform::Context::Background();
};

TEST_F(JobCreationTest, RateLimitedWithServiceDelay) {
  // The service names a delay of 7 s, which takes the place of the 2 s fallback for the first
  // retry. One refusal is queued, so the second attempt succeeds.
  service_.RateLimitNext("POST", "/api/v1/translate", "7");
  api::TranslateRequest request =
      BuildTranslateRequest(cfg_, {{"de", 1, 1}, "de", {Plain("a", "A")}});
  auto created = CreateJobWithRetries(run_, *client_, request);
  ASSERT_TRUE(created) << created.error().Text();
  ASSERT_EQ(t_.clock.Sleeps().size(), 1u);
  EXPECT_EQ(t_.clock.Sleeps()[0],
            nanoseconds(8'750'000'000) - nanoseconds(1));  // 7 s plus a quarter
}

TEST_F(JobCreationTest, RateLimitedTenTimesGivesUp) {
  // No delay is named, so each wait comes from the fallback. Ten refusals use up every allowed
  // attempt.
  service_.RateLimitNext("POST", "/api/v1/translate", std::nullopt, 10);
  api::TranslateRequest request =
      BuildTranslateRequest(cfg_, {{"de", 1, 1}, "de", {Plain("a", "A")}});
  auto created = CreateJobWithRetries(run_, *client_, request);
  ASSERT_FALSE(created);
  EXPECT_TRUE(api::IsRateLimitedError(created.error()).first);
  std::vector<int64_t> base;
  for (nanoseconds d : t_.clock.Sleeps()) {
    base.push_back(std::chrono::duration_cast<seconds>(d).count());  // jitter < a quarter
  }
  // Whole seconds after jitter, rounded down: 2 s becomes just under 2.5 and reads 2, 8 s becomes
  // just under 10 and reads 9, 30 s becomes just under 37.5 and reads 37. Nine waits for ten
  // requests show that nothing is slept after the last attempt.
  EXPECT_THAT(base, ElementsAre(2, 4, 9, 19, 37, 37, 37, 37, 37));
  EXPECT_EQ(service_.RequestsTo("POST", "/api/v1/translate").size(), 10u);
}

TEST_F(JobCreationTest, OtherErrorsAndFailedWaitsAreNotRetried) {
  service_.FailNext("POST", "/api/v1/translate", 500, R"({"error":"boom"})");
  api::TranslateRequest request =
      BuildTranslateRequest(cfg_, {{"de", 1, 1}, "de", {Plain("a", "A")}});
  EXPECT_FALSE(CreateJobWithRetries(run_, *client_, request));
  EXPECT_TRUE(t_.clock.Sleeps().empty());

  // Forgets the request of the first half, so that the count at the end covers the second call
  // alone.
  service_.ClearRequests();
  service_.RateLimitNext("POST", "/api/v1/translate", "1");
  RefusingClock refusing;
  RunContext cut_short(t_.io, refusing, t_.pool);
  auto created = CreateJobWithRetries(cut_short, *client_, request);
  ASSERT_FALSE(created);
  // The refused wait replaces the rate-limit error as the result, and no second request follows
  // it.
  EXPECT_EQ(created.error().Text(), "context canceled");
  EXPECT_EQ(service_.RequestsTo("POST", "/api/v1/translate").size(), 1u);
}

TEST_F(JobCreationTest, CreatesOneJobPerChunkAndPrintsLines) {
  ScanResult scan;
  scan.strings_by_language = {{"fr", Singles(401)},
                              {"de", {Plain("a", "same"), Plain("b", "same")}}};
  auto jobs = CreatePendingJobs(run_, *client_, cfg_, scan);
  ASSERT_TRUE(jobs) << jobs.error().Text();
  EXPECT_THAT(SortedJobKeys(*jobs),
              ElementsAre(TranslationJobKey{"de", 1, 1}, TranslationJobKey{"fr", 1, 2},
                          TranslationJobKey{"fr", 2, 2}));
  auto posts = service_.RequestsTo("POST", "/api/v1/translate");
  ASSERT_EQ(posts.size(), 3u);
  // A multiset, since workers may post in any order. The 2 belongs to "de": both entries with the
  // text "same" are sent, so the client does not merge duplicates itself.
  std::multiset<size_t> sizes;
  for (const auto& p : posts) sizes.insert(p.JSONBody()["strings"].size());
  EXPECT_EQ(sizes, (std::multiset<size_t>{2, 400, 1}));

  const std::string out = out_.str();
  EXPECT_THAT(out, HasSubstr("\nCreating translation jobs...\n"));
  EXPECT_THAT(out, HasSubstr("  fr (chunk 1/2): 400 strings, "));
  EXPECT_THAT(out, HasSubstr("  fr (chunk 2/2): 1 strings, "));
  EXPECT_EQ(jobs->at({"fr", 2, 2}).display_string_count, 1);
  EXPECT_THAT(out, Not(HasSubstr("Warning")));
}

TEST_F(JobCreationTest, PartialAndTotalFailure) {
  ScanResult scan;
  scan.strings_by_language = {{"de", Singles(1)}, {"es", Singles(1)}, {"fr", Singles(1)}};
  // Two refusals for three jobs. A 400 is not retried, so exactly two jobs fail, but which two
  // depends on the workers.
  service_.FailNext("POST", "/api/v1/translate", 400, R"({"error":"bad request"})", 2);
  auto jobs = CreatePendingJobs(run_, *client_, cfg_, scan);
  ASSERT_TRUE(jobs) << jobs.error().Text();
  ASSERT_EQ(jobs->size(), 1u);
  const std::string out = out_.str();
  EXPECT_THAT(out, HasSubstr(": Failed to create job: bad request\n"));
  // The two failed labels, sorted, whichever workers got them.
  std::vector<std::string> failed;
  for (const char* lang : {"de", "es", "fr"}) {
    // Works out the failed languages from the job table. Walking the codes in byte order gives
    // them already sorted, as the warning lists them.
    if (!jobs->contains({lang, 1, 1})) failed.push_back(lang);
  }
  EXPECT_THAT(out, HasSubstr("Warning: Failed to create jobs for 2 language(s): " + failed[0] +
                             ", " + failed[1] + "\n"));

  // Drops the first run's output, which holds a warning; otherwise the last check would find it.
  out_.str("");
  service_.FailNext("POST", "/api/v1/translate", 400, R"({"error":"bad"})", 3);
  auto none = CreatePendingJobs(run_, *client_, cfg_, scan);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "Failed to create translation jobs for all languages");
  // When every job fails, the returned error says so and the partial-failure warning is not
  // printed.
  EXPECT_THAT(out_.str(), Not(HasSubstr("Warning")));
}

}  // namespace
}  // namespace velkorin::commands
