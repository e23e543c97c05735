/*
 * Checks what a translate run reports: the JSON document for standard output and the warnings
 * about skipped inputs for standard error. Most cases fill in plain data, let a Build function
 * derive one part of the document, then pass it through TranslateJSONToValue, which settles the
 * members and their order, and EncodeTranslateJSON, which settles the text. Comparisons with whole
 * texts make indentation, order and left-out members part of what is checked; other cases parse
 * the text again and look at single members. Jobs are keyed by language, chunk number and chunk
 * count, and the same keys join the polling, result and write data.
 */
#include "commands/translate/output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "commands/translate/translate_test_support.h"
#include "i18n/i18n.h"

namespace velkorin::commands {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Plain;

// A --json run: human-readable output discarded, both streams captured.
struct CapturedRun : testing::TestRun {
  CapturedRun() : TestRun(1, true) {}
};

nlohmann::json Parse(const std::string& text) { return nlohmann::json::parse(text); }

TEST(FormatJSONFloatTest, ShortestDecimalLikeTheServiceWriter) {
  struct Case {
    double value;
    const char* text;
  };
  // The rows sit on both sides of each change of notation: 0.000001 is written plainly but 1e-7 is
  // not, and 1e20 gets all its digits while 1e21 gets an exponent. Exponents are not padded to two
  // digits, as printf would do, and a whole number has no ".0". The sum 0.1 + 0.2 needs 17 digits
  // to read back as the same double.
  const Case cases[] = {
      {0.02, "0.02"},
      {1.0, "1"},
      {0, "0"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-10, "1.5e-10"},
      {1e21, "1e+21"},
      {123456789.25, "123456789.25"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-0.5, "-0.5"},
      {1e20, "100000000000000000000"},
  };
  for (const Case& c : cases) {
    auto text = FormatJSONFloat(c.value);
    // Stops before an empty result is dereferenced; the expected text names the failing row.
    ASSERT_TRUE(text) << c.text;
    EXPECT_EQ(*text, c.text);
  }
  // JSON has no spelling for NaN or infinity, so the formatter returns nothing instead of a text
  // no parser would take.
  EXPECT_FALSE(FormatJSONFloat(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(FormatJSONFloat(std::numeric_limits<double>::infinity()));
}

TEST(EncodeTranslateJSONTest, IndentsByTwoAndEscapesHTMLCharacters) {
  nlohmann::ordered_json doc;
  doc["status"] = "error";
  // The last three bytes are U+2028, a line separator, which JSON allows raw in a string but the
  // encoder is expected to escape along with <, > and &.
  doc["error"] = "a <b> & c\xE2\x80\xA8";
  doc["list"] = {"x"};
  doc["empty"] = nlohmann::ordered_json::array();
  doc["nested"] = {{"n", 3}, {"f", 0.25}};
  auto text = EncodeTranslateJSON(doc);
  ASSERT_TRUE(text);
  // An empty array stays on one line, and the text ends without a newline; the printing functions
  // add that.
  EXPECT_EQ(*text,
            "{\n"
            "  \"status\": \"error\",\n"
            "  \"error\": \"a \\u003cb\\u003e \\u0026 c\\u2028\",\n"
            "  \"list\": [\n"
            "    \"x\"\n"
            "  ],\n"
            "  \"empty\": [],\n"
            "  \"nested\": {\n"
            "    \"n\": 3,\n"
            "    \"f\": 0.25\n"
            "  }\n"
            "}");
  // The escapes are only another spelling: a parser gives back the original characters.
  EXPECT_EQ(Parse(*text)["error"], "a <b> & c\xE2\x80\xA8");

  // One NaN anywhere makes the whole encoding fail. The JSON library's own dump would write null
  // in its place.
  doc["bad"] = std::nan("");
  EXPECT_FALSE(EncodeTranslateJSON(doc));
  // Invalid UTF-8 is replaced, so the document still parses.
  nlohmann::ordered_json broken = {{"error", "bad \xFF byte"}};
  auto replaced = EncodeTranslateJSON(broken);
  ASSERT_TRUE(replaced);
  // The bytes EF BF BD are U+FFFD, the replacement character, standing where the single byte FF
  // was.
  EXPECT_EQ(Parse(*replaced)["error"], "bad \xEF\xBF\xBD byte");
}

TEST(TranslateJSONToValueTest, MembersInOrderAndEmptyOnesLeftOut) {
  TranslateJSONResult doc;
  doc.status = "success";
  // Each optional part is set but left at its defaults, which shows which members of a part are
  // written even when zero and which are dropped.
  doc.strings = TranslateJSONStrings{};
  doc.usage = TranslateJSONUsage{};
  doc.scan = TranslateJSONScan{};
  doc.summary = TranslateJSONSummary{};
  doc.failures = TranslateJSONFailure{};
  // For these two numbers it is being set that counts, not the value: a zero that was set is still
  // written.
  doc.strings_found = 0;
  doc.max_strings = 0;
  auto text = EncodeTranslateJSON(TranslateJSONToValue(doc));
  ASSERT_TRUE(text);
  // Usage keeps its two word counts at zero but loses prompt words, costs and quota. Failures
  // stays as an empty object because it was set, though none of its lists has an entry.
  EXPECT_EQ(*text,
            "{\n"
            "  \"status\": \"success\",\n"
            "  \"strings\": {\n"
            "    \"new\": 0,\n"
            "    \"modified\": 0,\n"
            "    \"total\": 0\n"
            "  },\n"
            "  \"usage\": {\n"
            "    \"source_words\": 0,\n"
            "    \"words_this_job\": 0\n"
            "  },\n"
            "  \"scan\": {\n"
            "    \"total_source_strings\": 0,\n"
            "    \"new_strings\": 0,\n"
            "    \"modified_strings\": 0\n"
            "  },\n"
            "  \"summary\": {\n"
            "    \"strings_translated\": 0,\n"
            "    \"files_updated_count\": 0\n"
            "  },\n"
            "  \"failures\": {},\n"
            "  \"strings_found\": 0,\n"
            "  \"max_strings\": 0\n"
            "}");

  // With only texts set, no optional object or number appears, not even as null.
  TranslateJSONResult bare;
  bare.status = "no_changes";
  bare.message = "nothing";
  EXPECT_EQ(TranslateJSONToValue(bare).dump(), R"({"status":"no_changes","message":"nothing"})");
}

TEST(BuildErrorJSONTest, LimitErrorCarriesBothNumbers) {
  // Zero is tried as well because a limit of 0 must still reach the document and not be taken for
  // a missing one.
  for (uint64_t limit : {uint64_t{5}, uint64_t{0}}) {
    // The prefix wraps the limit error, so BuildErrorJSON has to find the two numbers beneath it,
    // while the message keeps the full text.
    clierror::Error err = clierror::Prefix("outer", MaxStringsExceededError(7, limit));
    nlohmann::json doc = Parse(*EncodeTranslateJSON(TranslateJSONToValue(BuildErrorJSON(err))));
    EXPECT_EQ(doc["status"], "error");
    EXPECT_EQ(doc["error"], "max_strings_exceeded");
    EXPECT_EQ(doc["message"], err.Text());
    EXPECT_EQ(doc["strings_found"], 7);
    ASSERT_TRUE(doc.contains("max_strings"));
    EXPECT_EQ(doc["max_strings"], limit);
  }
}

TEST(BuildErrorJSONTest, OtherErrorsCarryTextAndSuggestedFix) {
  // Here "error" holds the text and "message" the suggested fix. The limit error above differs:
  // "error" is a fixed code and the text moves to "message".
  TranslateJSONResult cancelled = BuildErrorJSON(UserCancelledError("translate.pending.cancelled"));
  EXPECT_EQ(cancelled.error, i18n::T("translate.pending.cancelled"));
  EXPECT_EQ(cancelled.message, "Re-run the command when you're ready to continue.");
  EXPECT_FALSE(cancelled.strings_found);

  clierror::Error plain = clierror::Prefix("Authentication failed", clierror::Plain("401 <x>"));
  TranslateJSONResult doc = BuildErrorJSON(plain);
  EXPECT_EQ(doc.error, "Authentication failed: 401 <x>");
  EXPECT_EQ(doc.message, clierror::SuggestedFix(plain));
}

TEST(PrintTranslateJSONTest, WritesOneDocumentToTheRunsStandardOutput) {
  CapturedRun run;
  // Goes to the discarded human writer, so the exact comparison below would fail if it reached the
  // captured output.
  run.run.Println("discarded human text");
  ASSERT_TRUE(PrintTranslateJSONStatus(run.run, "dry_run", "Dry & done"));
  EXPECT_EQ(run.out.str(),
            "{\n  \"status\": \"dry_run\",\n  \"message\": \"Dry \\u0026 done\"\n}\n");
  EXPECT_EQ(run.err.str(), "");

  // Emptied first, since the parser rejects a second document following the first.
  run.out.str("");
  PrintTranslateJSONError(run.run, clierror::Plain("boom"));
  nlohmann::json doc = Parse(run.out.str());
  EXPECT_EQ(doc["status"], "error");
  EXPECT_EQ(doc["error"], "boom");
}

TEST(CountWordsTest, PiecesBetweenRunsOfWhiteSpace) {
  EXPECT_EQ(CountWords(""), 0);
  EXPECT_EQ(CountWords("   "), 0);
  EXPECT_EQ(CountWords("Hello"), 1);
  EXPECT_EQ(CountWords("  Hello,\tworld!\n "), 2);
  // The literal is split because a hex escape takes every hex digit that follows: "\xA0b" would be
  // read as one escape, not as a byte and the letter b.
  EXPECT_EQ(CountWords("a\xC2\xA0"
                       "b\xE3\x80\x80"
                       "c"),
            3);                                  // no-break and ideographic space
  EXPECT_EQ(CountWords("caf\xC3\xA9 \xFF"), 2);  // an invalid byte is a letter
}

TEST(BuildTranslateUsageTest, SumsResultsAndChargesOnlyTheOverage) {
  // With no words, no quota and no results there is nothing to report, so no usage object is made.
  EXPECT_FALSE(BuildTranslateUsage(0, {}, {}));

  ResultsMap results;
  api::TranslateResultResponse a;
  // The three numbers are source, prompt and total words; the cost below holds cents, the rate per
  // word and the currency.
  a.word_usage = {10, 2, 12};
  a.cost = {30, 0, "USD"};
  api::TranslateResultResponse b;
  b.word_usage = {5, 1, 6};
  b.cost = {20, 0.02, "USD"};
  results[{"de", 1, 1}] = a;
  results[{"fr", 1, 1}] = b;

  auto plain = BuildTranslateUsage(15, {}, results);
  ASSERT_TRUE(plain);
  // This is the first argument, not a sum over results: in the whole-document case below the
  // results add up to 10 source words while 5 are reported.
  EXPECT_EQ(plain->source_words, 15);
  // Totals run over both languages: 12 + 6 words, 2 + 1 prompt words and 30 + 20 cents. The rate
  // comes from the second result, as the first has 0.
  EXPECT_EQ(plain->words_this_job, 18);
  EXPECT_EQ(plain->prompt_words, 3);
  EXPECT_EQ(plain->actual_cost_cents, 50);
  EXPECT_EQ(plain->cost_per_word, 0.02);
  EXPECT_EQ(plain->words_this_month, 0);

  JobTable completed;
  api::TranslateJobResponse job;
  // A limit of 1000 words with 990 used before this job. Adding the job's 18 gives 1008, and only
  // the 8 above the limit are charged, in place of the 50 cents the results add up to.
  job.quota = api::QuotaUsage{1000, 990};
  completed[{"fr", 1, 1}] = job;
  auto quota = BuildTranslateUsage(15, completed, results);
  ASSERT_TRUE(quota);
  EXPECT_EQ(quota->words_this_month, 1008);
  EXPECT_EQ(quota->monthly_limit, 1000);
  EXPECT_EQ(quota->actual_cost_cents, 16);  // 8 words over x $0.02

  // Now 0 + 18 words stay below 1000, so nothing is charged. The zero cost is left out of the
  // JSON, but the rate is still shown.
  job.quota = api::QuotaUsage{1000, 0};
  completed[{"fr", 1, 1}] = job;
  auto within = BuildTranslateUsage(15, completed, results);
  ASSERT_TRUE(within);
  EXPECT_EQ(within->actual_cost_cents, 0);
  TranslateJSONResult doc;
  doc.status = "success";
  doc.usage = within;
  nlohmann::json text = Parse(*EncodeTranslateJSON(TranslateJSONToValue(doc)));
  EXPECT_FALSE(text["usage"].contains("actual_cost_cents"));
  EXPECT_EQ(text["usage"]["cost_per_word"], 0.02);

  // A quota alone makes a usage object.
  auto only_quota = BuildTranslateUsage(0, completed, {});
  ASSERT_TRUE(only_quota);
  EXPECT_EQ(only_quota->monthly_limit, 1000);
}

TEST(BuildTranslateFailuresTest, ListsEachJobUnderTheStepThatFailedIt) {
  WriteResult written;
  written.written_langs = {{"de", 1, 1}};
  written.failed_strings = {"greeting"};
  // A null outcome is accepted, and with all else empty there is no failures object.
  EXPECT_FALSE(BuildTranslateFailures(nullptr, {}, {}, WriteResult{}, {}));

  PollOutcome outcome;
  outcome.completed[{"de", 1, 1}] = {};
  outcome.completed[{"ja", 2, 2}] = {};
  outcome.completed[{"ja", 1, 2}] = {};
  outcome.failed[{"fr", 1, 1}] = "failed";
  outcome.pending[{"it", 1, 1}] = "";
  ResultsMap results;
  results[{"de", 1, 1}] = {};
  results[{"ja", 2, 2}] = {};
  const std::vector<TranslationJobKey> expected = {{"de", 1, 1}, {"es", 1, 1}, {"fr", 1, 1},
                                                   {"it", 1, 1}, {"ja", 1, 2}, {"ja", 2, 2}};
  // Each expected job lands in at most one list. "de" was fetched and written, so in none; "fr"
  // failed and "it" is still pending, so both under polling; "ja" 1/2 is in the list of failed
  // fetches; "ja" 2/2 has a result but was not written; "es" appears in no table, so it never
  // started.
  auto failures = BuildTranslateFailures(&outcome, {{"ja", 1, 2}}, results, written, expected);
  ASSERT_TRUE(failures);
  EXPECT_THAT(failures->polling, ElementsAre("fr", "it"));
  // The chunk is named only when a language has more than one: {"ja", 1, 2} gives "ja (chunk
  // 1/2)", while {"fr", 1, 1} gives just "fr".
  EXPECT_THAT(failures->result_fetch, ElementsAre("ja (chunk 1/2)"));
  EXPECT_THAT(failures->write, ElementsAre("ja (chunk 2/2)"));
  EXPECT_THAT(failures->strings, ElementsAre("greeting"));
  EXPECT_THAT(failures->not_started, ElementsAre("es"));

  // A clean run has no failures object.
  PollOutcome clean;
  clean.completed[{"de", 1, 1}] = {};
  WriteResult all_written;
  all_written.written_langs = {{"de", 1, 1}};
  EXPECT_FALSE(
      BuildTranslateFailures(&clean, {}, {{{"de", 1, 1}, {}}}, all_written, {{"de", 1, 1}}));
}

TEST(BuildSuccessJSONTest, WholeDocumentFromTheRunsData) {
  ScanResult scan;
  scan.total_source_strings = 5;
  scan.new_strings = {Plain("hello", "Hello <you>"), Plain("bye", "Good bye")};
  scan.modified_strings = {Plain("ok", "OK")};
  // "fr" is added before "de", yet the document lists "de" first.
  scan.strings_by_language["fr"] = {Plain("hello", "Hello <you>"), Plain("bye", "Good bye"),
                                    Plain("ok", "OK")};
  scan.strings_by_language["de"] = {Plain("hello", "Hello <you>")};

  WriteResult written;
  written.files_updated = {"locales/de.json", "locales/fr.json"};
  written.written_langs = {{"de", 1, 1}, {"fr", 1, 1}};
  // Only "bye" belongs to this scan. The summary therefore counts 1 failed string and 3 - 1 = 2
  // translated, while the failures list still names both keys.
  written.failed_strings = {"bye", "unrelated"};

  PollOutcome outcome;
  outcome.completed[{"de", 1, 1}] = {};
  outcome.completed[{"fr", 1, 1}] = {};
  ResultsMap results;
  api::TranslateResultResponse r;
  r.word_usage = {5, 1, 6};
  r.cost = {12, 0.02, "USD"};
  results[{"de", 1, 1}] = r;
  results[{"fr", 1, 1}] = r;

  // 61.4 seconds are shown in whole seconds, as "1m1s".
  TranslateJSONResult doc =
      BuildSuccessJSON(scan, written, &outcome, {}, results, std::chrono::milliseconds(61'400));
  auto text = EncodeTranslateJSON(TranslateJSONToValue(doc));
  ASSERT_TRUE(text);
  // Source words come from the scan: "Hello <you>" and "Good bye" have two each and "OK" one, 5 in
  // all. Failed strings alone are enough for a failures object, although both jobs were written.
  EXPECT_EQ(*text, R"({
  "status": "success",
  "strings": {
    "new": 2,
    "modified": 1,
    "total": 3
  },
  "languages": [
    "de",
    "fr"
  ],
  "files_updated": [
    "locales/de.json",
    "locales/fr.json"
  ],
  "usage": {
    "source_words": 5,
    "words_this_job": 12,
    "prompt_words": 2,
    "actual_cost_cents": 24,
    "cost_per_word": 0.02
  },
  "scan": {
    "total_source_strings": 5,
    "new_strings": 2,
    "modified_strings": 1,
    "per_language": [
      {
        "language": "de",
        "strings": 1
      },
      {
        "language": "fr",
        "strings": 3
      }
    ]
  },
  "summary": {
    "strings_translated": 2,
    "languages": [
      "de",
      "fr"
    ],
    "files_updated_count": 2,
    "failed_strings_count": 1,
    "duration": "1m1s"
  },
  "failures": {
    "strings": [
      "bye",
      "unrelated"
    ]
  }
})");
  EXPECT_THAT(*text, ::testing::Not(HasSubstr("<")));
}

TEST(BuildTranslateSummaryTest, DurationLeftOutWithoutElapsedTime) {
  ScanResult scan;
  WriteResult written;
  TranslateJSONSummary summary = BuildTranslateSummary(scan, written, std::chrono::nanoseconds(0));
  EXPECT_EQ(summary.duration, "");
  EXPECT_EQ(summary.strings_translated, 0);
  // A run shorter than a second is shown as "1s"; only zero elapsed time gives an empty duration.
  EXPECT_EQ(BuildTranslateSummary(scan, written, std::chrono::milliseconds(200)).duration, "1s");
}

frameworks::PartialExtractionWarning Warning(std::string path, std::string key) {
  // Built in its own statement because the return below moves the path away.
  clierror::Error err = clierror::Plain("export failed: " + path);
  return {std::move(path), std::move(err), std::move(key)};
}

TEST(PartialExtractionWarningsTest, GroupsByHeadingInFirstSeenOrder) {
  std::ostringstream out;
  // The first and third warnings share a key, so they are printed together at the place of the
  // first, before "header.b". A key without a message is printed as it is, and an empty key gets
  // the general heading.
  WritePartialExtractionWarnings(
      out, {Warning("A.xcodeproj", "ios.xcode.export.skipped_project"),
            Warning("B.xcodeproj", "header.b"),
            Warning("C.xcodeproj", "ios.xcode.export.skipped_project"), Warning("D.strings", "")});
  const std::string rule(60, '=');
  EXPECT_EQ(out.str(), rule + "\n" + i18n::T("ios.xcode.export.skipped_project") +
                           "\n"
                           "  A.xcodeproj: export failed: A.xcodeproj\n"
                           "  C.xcodeproj: export failed: C.xcodeproj\n"
                           "header.b\n"
                           "  B.xcodeproj: export failed: B.xcodeproj\n"
                           "WARNING: Skipped some inputs (continuing with the rest):\n"
                           "  D.strings: export failed: D.strings\n" +
                           rule + "\n");

  std::ostringstream none;
  // No warnings means no output at all, not even the two rule lines.
  WritePartialExtractionWarnings(none, {});
  EXPECT_EQ(none.str(), "");
}

TEST(PartialExtractionWarningsTest, DrainedOnceToStandardErrorEvenUnderJSON) {
  CapturedRun run;  // discarding its writer, as under --json
  testing::ScriptedWarningAdapter adapter;
  adapter.warnings = {Warning("App.xcodeproj", "")};
  DrainAndReportExtractionWarnings(run.run, adapter);
  EXPECT_THAT(run.err.str(), HasSubstr("  App.xcodeproj: export failed: App.xcodeproj\n"));
  EXPECT_EQ(run.out.str(), "");
  // The first call takes the warnings out of the adapter, so a second must add nothing to this
  // text.
  const std::string first = run.err.str();
  DrainAndReportExtractionWarnings(run.run, adapter);
  EXPECT_EQ(run.err.str(), first);

  testing::ScriptedAdapter plain;
  run.err.str("");
  DrainAndReportExtractionWarnings(run.run, plain);
  EXPECT_EQ(run.err.str(), "");
}

}  // namespace
}  // namespace velkorin::commands
