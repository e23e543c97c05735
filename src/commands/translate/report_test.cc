/*
 * Checks how failures from both result shapes merge into one report, how that report prints, and
 * how the jobs written become string counts and an exit error. The report cases build result maps
 * by hand, keyed by language, chunk number and chunk count, so merging and sorting across jobs
 * shows in the expected lists. The counting cases start from a scan instead: its strings decide
 * which jobs must exist, and a write result names the jobs that were written. The difference gives
 * the unwritten labels, and the strings of the written jobs give the count.
 */
#include "commands/translate/report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "commands/translate/jobs.h"
#include "commands/translate/translate_test_support.h"
#include "commands/translate/writeback.h"

namespace velkorin::commands {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// With the default empty uid the report has to build the id itself: "items", "count" and "few"
// become "items.count.few".
api::TranslateFailure Missing(std::string key, std::string variable, std::string form,
                              std::string message = "", std::string uid = "") {
  api::TranslateFailure f;
  f.kind = std::string(api::kFailureMissingTargetPluralForm);
  f.key = std::move(key);
  f.plural_variable = std::move(variable);
  f.plural_form = std::move(form);
  f.message = std::move(message);
  f.uid = std::move(uid);
  return f;
}

// A failure that concerns no plural form. When the uid is empty the key stands in for it, so
// Other("", "title") is reported as "title".
api::TranslateFailure Other(std::string uid, std::string key) {
  api::TranslateFailure f;
  f.kind = std::string(api::kFailureSourceStringTranslationFailed);
  f.uid = std::move(uid);
  f.key = std::move(key);
  return f;
}

TEST(FailedTranslationReport, StructuredFailures) {
  ResultsMap results;
  api::TranslateResultResponse ru1, ru2, de;
  // Two of these must vanish: the failure with neither uid nor key has nothing to name it, and
  // "broken" has no plural form, so it appears in neither list.
  ru1.failures = {Missing("items", "count", "few", "needs few"), Other("", "title"), Other("", ""),
                  Missing("broken", "", "")};
  // The structured list wins over the legacy one of the same result.
  ru1.failed_strings = {"legacy.only"};
  // The second chunk repeats "few" with another text, which must not replace the message already
  // found.
  ru2.failures = {Missing("items", "count", "few", "another text"),
                  Missing("items", "count", "many", "")};
  // German sorts before Russian, so this empty message is read first and the later "needs few" has
  // to fill it.
  de.failures = {Missing("items", "count", "few", "")};
  results[{"ru", 1, 2}] = ru1;
  results[{"ru", 2, 2}] = ru2;
  results[{"de", 1, 1}] = de;

  // No plural groups are passed, since structured failures carry their key and variable
  // themselves.
  FailedTranslationReport report = BuildFailedTranslationReport(results, {});
  EXPECT_THAT(report.failed_strings, ElementsAre("title"));
  ASSERT_EQ(report.plural_form_failures.size(), 2u);
  const PluralFormFailure& few = report.plural_form_failures[0];
  EXPECT_EQ(few.uid, "items.count.few");
  EXPECT_EQ(few.key, "items.count");
  EXPECT_EQ(few.form, "few");
  // Russian reported the form in two chunks but is listed once.
  EXPECT_THAT(few.languages, ElementsAre("de", "ru"));
  EXPECT_EQ(few.message, "needs few");
  EXPECT_EQ(report.plural_form_failures[1].uid, "items.count.many");
  EXPECT_EQ(report.plural_form_failures[1].message, "");
}

TEST(FailedTranslationReport, LegacyIds) {
  ResultsMap results;
  api::TranslateResultResponse fr;
  // "apples" is itself a group, so "apples.one" is a plural form. "title" has no form and "bogus"
  // is no plural category, so both stay plain failed strings, and the empty id is dropped.
  fr.failed_strings = {"apples.one", "files.other", "dup.few", "title", "", "x.bogus"};
  results[{"fr", 1, 1}] = fr;
  // "files" matches exactly one group with a variable; "dup" matches two.
  const std::set<std::string> groups = {"apples", "files.count", "dup.a", "dup.b"};
  FailedTranslationReport report = BuildFailedTranslationReport(results, groups);
  EXPECT_THAT(report.failed_strings, ElementsAre("dup.few", "title", "x.bogus"));
  ASSERT_EQ(report.plural_form_failures.size(), 2u);
  EXPECT_EQ(report.plural_form_failures[0].uid, "apples.one");
  EXPECT_EQ(report.plural_form_failures[0].key, "apples");
  EXPECT_EQ(report.plural_form_failures[1].uid, "files.other");
  EXPECT_EQ(report.plural_form_failures[1].key, "files.count");
  EXPECT_THAT(report.plural_form_failures[1].languages, ElementsAre("fr"));
}

TEST(FailedTranslationReport, Printing) {
  testing::TestRun t;
  RunContext& run_ = t.run;
  std::ostringstream& out = t.out;

  // Not even the leading blank line may appear. This runs first because the stream is shared with
  // the exact comparison below.
  DisplayFailedTranslationReport(run_, {}, {});
  EXPECT_EQ(out.str(), "");

  // One row has a message and one has none, which covers both line endings: the text after a
  // colon, or nothing after the languages.
  DisplayFailedTranslationReport(run_, {"a", "b"},
                                 {{"items.count.few", "items.count", "few", {"pl", "ru"}, ""},
                                  {"x.one", "x", "one", {"ru"}, "needs one"}});
  EXPECT_EQ(out.str(),
            "\nThe following 2 string(s) could not be translated:\n  - a\n  - b\n"
            "\nThe following 2 plural form(s) are required by the target language but were "
            "missing from the translation:\n"
            "  - items.count.few (languages: pl, ru)\n"
            "  - x.one (languages: ru): needs one\n");
}

TEST(TranslateListings, DistinctStringsLanguagesAndLabels) {
  // Four entries but three distinct ids, because "a" is listed for both languages.
  StringsByLanguage by_language = {
      {"de", {testing::Plain("a", "A"), testing::Plain("b", "B")}},
      {"fr", {testing::Plain("a", "A"), testing::PluralForm("n", "one", "1")}},
  };
  EXPECT_EQ(UniqueSourceEntriesByUID(by_language).size(), 3u);

  // The French chunks are given in reverse to show the sorting. German has a single chunk, so its
  // label carries no chunk suffix.
  std::vector<TranslationJobKey> keys = {{"fr", 2, 2}, {"de", 1, 1}, {"fr", 1, 2}};
  EXPECT_THAT(SortedBaseLanguagesFromJobKeys(keys), ElementsAre("de", "fr"));
  EXPECT_THAT(SortedJobKeyLabels(keys), ElementsAre("de", "fr (chunk 1/2)", "fr (chunk 2/2)"));
  EXPECT_THAT(SortedJobKeyLabels({}), IsEmpty());
  EXPECT_THAT(SortedFailureLabels({{{"fr", 1, 1}, "x"}, {{"de", 1, 1}, "y"}}),
              ElementsAre("de", "fr"));
}

TEST(StringsWritten, OnlyTheChunksWrittenCountLessTheFailedIdsAndTheOthersAreNamed) {
  // 401 strings make two chunks: "k0" ... "k399", then "k400". German sends "k0" only.
  std::vector<frameworks::StringEntry> french;
  // The bound is inclusive, which gives one string more than a chunk takes and so forces the
  // second chunk.
  for (int i = 0; i <= kMaxChunkEntries; ++i) {
    french.push_back(testing::Plain("k" + std::to_string(i), "v"));
  }
  ScanResult scan;
  // "k0" is in both the German job and the first French chunk, so writing both must still count it
  // once.
  scan.strings_by_language = {{"fr", french}, {"de", {testing::Plain("k0", "v")}}};

  struct Case {
    std::vector<TranslationJobKey> written;
    std::vector<std::string> failed;
    int64_t count;
    std::vector<std::string> unwritten;
  };
  // In the third row German adds nothing to the 400 strings of the first French chunk. In the
  // fifth, 401 distinct strings less "k1" and "k400" leave 399; "other" was never sent, so it
  // takes nothing off.
  const Case cases[] = {
      {{{"fr", 2, 2}}, {}, 1, {"de", "fr (chunk 1/2)"}},
      {{{"fr", 1, 2}}, {}, 400, {"de", "fr (chunk 2/2)"}},
      {{{"fr", 1, 2}, {"de", 1, 1}}, {}, 400, {"fr (chunk 2/2)"}},
      {{{"de", 1, 1}}, {}, 1, {"fr (chunk 1/2)", "fr (chunk 2/2)"}},
      {{{"fr", 2, 2}, {"de", 1, 1}, {"fr", 1, 2}}, {"k1", "k400", "other"}, 399, {}},
      {{}, {}, 0, {"de", "fr (chunk 1/2)", "fr (chunk 2/2)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(SortedJobKeyLabels(c.written)) + " written");
    WriteResult written;
    written.written_langs = c.written;
    written.failed_strings = c.failed;
    EXPECT_EQ(CountStringsWritten(scan, written), c.count);
    // Of the three failed ids in the fifth row just two were sent, so the summary gives 2.
    EXPECT_EQ(BuildTranslateSummaryCounts(scan, written).failed_strings, c.failed.empty() ? 0 : 2);
    auto unwritten = UnwrittenJobsError(scan, written);
    EXPECT_EQ(unwritten.has_value(), !c.unwritten.empty());
    if (unwritten) {
      EXPECT_EQ(unwritten->As<UnwrittenJobsDetail>()->labels(), c.unwritten);
    }
  }
}

TEST(UnwrittenJobs, EveryJobOfTheScanMustBeWritten) {
  ScanResult scan;
  // The same string under two languages still makes two jobs, so writing one does not cover the
  // other.
  scan.strings_by_language = {{"de", {testing::Plain("a", "A")}},
                              {"fr", {testing::Plain("a", "A")}}};
  WriteResult written;
  // Listed in another order than the scan's, which must not matter.
  written.written_langs = {{"fr", 1, 1}, {"de", 1, 1}};
  EXPECT_FALSE(UnwrittenJobsError(scan, written));

  written.written_langs = {{"fr", 1, 1}};
  auto err = UnwrittenJobsError(scan, written);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Text(), "1 translation job(s) were not written: de");
  EXPECT_EQ(clierror::ExitCode(*err), 1);
  ASSERT_NE(err->As<UnwrittenJobsDetail>(), nullptr);
  EXPECT_THAT(err->As<UnwrittenJobsDetail>()->labels(), ElementsAre("de"));
  EXPECT_THAT(clierror::SuggestedFix(*err), ::testing::HasSubstr("Re-run the command"));
}

}  // namespace
}  // namespace velkorin::commands
