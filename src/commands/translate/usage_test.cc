/*
 * Checks the usage output by running the display functions against a test run and comparing the
 * text captured in its output stream. Small hand-built job and result tables feed the summaries,
 * with figures chosen so that sums, overages and costs can be worked out by hand. Some tests
 * compare the whole output, which also pins blank lines, rules and lines that must be absent;
 * others look for single lines. The approval prompt is driven through replaced hooks, so no
 * terminal is needed.
 */
#include "commands/translate/usage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "commands/translate/translate_test_support.h"

namespace velkorin::commands {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The references are bound to members of t_, so t_ has to be declared before them: members are
// initialized in order of declaration.
class UsageOutputTest : public ::testing::Test {
 protected:
  UsageOutputTest() {}
  // Splits the words into source and prompt halves that add up to the total, with an odd word
  // going to the prompt: 7 gives 3 and 4. Cost and rate are set independently, so a test can make
  // them disagree.
  static api::TranslateJobResponse Job(int64_t strings, int64_t words, int64_t cents = 0,
                                       double cost_per_word = 0) {
    api::TranslateJobResponse job;
    job.job_id = "j";
    job.string_count = strings;
    job.display_string_count = strings;
    job.word_usage = {words / 2, words - words / 2, words};
    job.cost.total_cost_cents = cents;
    job.cost.cost_per_word = cost_per_word;
    return job;
  }

  testing::TestRun t_;
  RunContext& run_ = t_.run;
  std::ostringstream& out_ = t_.out;
  std::ostringstream& err_ = t_.err;
};

// Tables of inputs and expected text; each failure message carries the input so the failing row
// can be found.
TEST(UsageFormatters, MoneyGroupsAndDurations) {
  struct Money {
    int64_t cents;
    const char* want;
  } money[] = {
      {12345, "$123.45"}, {5, "$0.05"}, {-250, "-$2.50"}, {123456789, "$1234567.89"}, {0, "$0.00"}};
  // The rows cover padding of single-digit cents, the sign before the dollar sign, zero, and a
  // large amount that must stay without commas.
  for (const auto& c : money) EXPECT_EQ(FormatCentsToDollars(c.cents), c.want) << c.cents;

  struct Group {
    int64_t n;
    const char* want;
  } groups[] = {{0, "0"},
                {999, "999"},
                {1000, "1,000"},
                {1234567, "1,234,567"},
                {-12345, "-12,345"},
                {-100, "-100"},
                {100000, "100,000"}};
  // The negative rows check that the sign is not counted as a digit: -100 must not become "-,100".
  for (const auto& c : groups) EXPECT_EQ(FormatIntWithCommas(c.n), c.want) << c.n;

  using std::chrono::milliseconds;
  struct Duration {
    milliseconds d;
    const char* want;
  } durations[] = {{milliseconds(400), "1s"},         {milliseconds(45500), "46s"},
                   {milliseconds(65000), "1m5s"},     {milliseconds(3600000), "1h0m0s"},
                   {milliseconds(3723000), "1h2m3s"}, {milliseconds(-5000), "1s"}};
  // 400 ms and -5 s are both raised to one second, 45.5 s rounds up to 46, and 3600 s keeps its
  // zero minutes and seconds.
  for (const auto& c : durations) {
    EXPECT_EQ(FormatTranslationDuration(c.d), c.want) << c.d.count();
  }
}

// The two keys differ only in their second field, so they are separate jobs of one language: 400 +
// 100 strings and 3000 + 700 words. Comparing the whole output also shows that without cost or
// quota nothing follows the total line.
TEST_F(UsageOutputTest, ChunksOfOneLanguageAreSummedInOneRow) {
  JobTable jobs;
  jobs[{"de", 1, 2}] = Job(400, 3000);
  jobs[{"de", 2, 2}] = Job(100, 700);
  DisplayUsageSummary(run_, jobs);
  EXPECT_EQ(out_.str(), "\nUsage Summary\n" + std::string(kUsageSeparator) +
                            "\n  de: 500 strings, 3700 words\n" + std::string(kUsageSeparator) +
                            "\n  Total this job: 500 strings, 3700 words\n");
}

// First over the limit, then under it, using the same job and changing only the words already
// used.
TEST_F(UsageOutputTest, QuotaOverLimitAndRemaining) {
  JobTable jobs;
  jobs[{"fr", 1, 1}] = Job(10, 1200, 0, 0.012);
  // The limit comes first, then the words used: 9,500 + 1,200 is 10,700, which is 700 over. At
  // 0.012 dollars a word that costs $8.40, although the job's own cost is 0.
  jobs[{"fr", 1, 1}].quota = api::QuotaUsage{10000, 9500};
  DisplayUsageSummary(run_, jobs);
  const std::string over = out_.str();
  EXPECT_THAT(over, HasSubstr("\nQuota (subscription)\n"));
  EXPECT_THAT(over, HasSubstr("  Used now:              9,500 / 10,000 words\n"));
  EXPECT_THAT(over, HasSubstr("  This job (if confirmed): +1,200 words (source text: 600 + "
                              "prompt: 600)\n"));
  EXPECT_THAT(over, HasSubstr("  Used after confirm:    10,700 / 10,000 words\n"));
  EXPECT_THAT(over, HasSubstr("  Over limit after confirm: 700 words\n"));
  EXPECT_THAT(over, HasSubstr("  Estimated cost: $8.40 ($0.0120/word)\n"));
  EXPECT_TRUE(over.ends_with(std::string(kUsageSeparator) + "\n"));

  // The stream keeps the first summary, so it is emptied; otherwise the check for a missing cost
  // line would find the earlier one.
  out_.str("");
  // Now 1,000 + 1,200 is 2,200, which leaves 7,800 and no overage to charge.
  jobs[{"fr", 1, 1}].quota = api::QuotaUsage{10000, 1000};
  DisplayUsageSummary(run_, jobs);
  EXPECT_THAT(out_.str(), HasSubstr("  Remaining after confirm: 7,800 words\n"));
  EXPECT_THAT(out_.str(), Not(HasSubstr("Estimated cost")));
}

// Without a quota the service's cents are shown as they are. The estimate is $1.23, the sum of 123
// and 0, and not 60 words times the rate, which would be $2.46. The row for fr has no cost and so
// shows no amount.
TEST_F(UsageOutputTest, ServiceCostsWithoutQuota) {
  JobTable jobs;
  jobs[{"de", 1, 1}] = Job(3, 30, 123, 0.041);
  jobs[{"fr", 1, 1}] = Job(3, 30, 0, 0.041);
  DisplayUsageSummary(run_, jobs);
  const std::string out = out_.str();
  EXPECT_THAT(out, HasSubstr("  de: 3 strings, 30 words ($1.23)\n"));
  EXPECT_THAT(out, HasSubstr("  fr: 3 strings, 30 words\n"));
  EXPECT_THAT(out, HasSubstr("  Estimated cost: $1.23 ($0.0410/word)\n"));
  EXPECT_THAT(out, Not(HasSubstr("Quota")));
}

TEST_F(UsageOutputTest, ApprovalPrompt) {
  // With --yes nothing is asked: the prompt hook would fail the test.
  Prompts refuse;
  // The hook must still return a value after recording the failure, because ADD_FAILURE does not
  // end the function.
  refuse.single_select = [](std::vector<ui::SingleSelectItem>, SingleSelectSettings) {
    ADD_FAILURE() << "prompt shown";
    return clierror::Result<ui::PromptResult<std::string>>(ui::PromptResult<std::string>{});
  };
  {
    testing::ApplyPrompts(run_.prompts, refuse);
    auto yes = PromptApproval(run_, true);
    ASSERT_TRUE(yes);
    EXPECT_TRUE(*yes);
  }

  // The answer holds the chosen value and whether the prompt was dismissed. Choosing "cancel" is a
  // successful result of false; only a dismissal gives the error.
  struct Case {
    ui::PromptResult<std::string> answer;
    std::optional<bool> approved;  // none: the Esc error
  } cases[] = {
      {{"confirm", false}, true},
      {{"cancel", false}, false},
      {{"", true}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<std::string> labels;
    std::string title;
    Prompts p;
    p.interactive = [] { return true; };
    // The hook records what it was shown and returns the case's answer. It captures locals of this
    // loop pass by reference, so it must not be called after the pass ends.
    p.single_select = [&](std::vector<ui::SingleSelectItem> items, SingleSelectSettings settings) {
      for (const auto& item : items) {
        labels.push_back(item.label + "=" + item.value + " [" + item.keys + "]");
      }
      title = settings.title;
      return clierror::Result<ui::PromptResult<std::string>>(c.answer);
    };
    testing::ApplyPrompts(run_.prompts, p);
    auto got = PromptApproval(run_, false);
    EXPECT_EQ(title, "Proceed with translation?");
    // Pins the order of the rows as well as their shortcut keys.
    EXPECT_THAT(labels, ::testing::ElementsAre("Confirm and start translation=confirm [y]",
                                               "Cancel all jobs=cancel [n]"));
    if (c.approved) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, *c.approved);
    } else {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().Is(ErrApprovalPromptCancelled()));
    }
  }
  // Neither the approvals nor the dismissal may print anything to the run's output themselves.
  EXPECT_TRUE(out_.str().empty());

  // Nobody sees a question off a terminal: no prompt, and the error names --yes (exit 1).
  refuse.interactive = [] { return false; };
  // The selection hook that fails the test is back in place, so this also proves that the terminal
  // check comes before the question.
  testing::ApplyPrompts(run_.prompts, refuse);
  auto unseen = PromptApproval(run_, false);
  ASSERT_FALSE(unseen);
  EXPECT_THAT(unseen.error().Text(), HasSubstr("--yes"));
  EXPECT_THAT(clierror::SuggestedFix(unseen.error()), HasSubstr("--yes"));
  EXPECT_EQ(clierror::ExitCode(unseen.error()), 1);
}

TEST_F(UsageOutputTest, FinalUsage) {
  JobTable completed;
  ResultsMap results;
  // With no results not even the header or the blank line is printed.
  DisplayFinalUsageSummary(run_, completed, results);
  EXPECT_EQ(out_.str(), "");

  // The job says 10 words and the result 12; the output must show 12, as the final block counts
  // results.
  completed[{"de", 1, 1}] = Job(1, 10);
  api::TranslateResultResponse result;
  result.word_usage = {8, 4, 12};
  results[{"de", 1, 1}] = result;
  DisplayFinalUsageSummary(run_, completed, results);
  // No quota is set, so the cost line is expected even at $0.00.
  EXPECT_EQ(out_.str(), "\nFinal usage (actual)\n" + std::string(kUsageSeparator) +
                            "\n  This run: 12 words (source text: 8 + prompt: 4)\n"
                            "  Actual cost this run: $0.00 ($0.0000/word)\n" +
                            std::string(kUsageSeparator) + "\n");

  out_.str("");
  // With 5 words used of 10, the result's 12 words lead to 17, which is 7 over. At 0.5 dollars a
  // word that makes $3.50; the rate is set on the result because the final block reads it there.
  completed[{"de", 1, 1}].quota = api::QuotaUsage{10, 5};
  results[{"de", 1, 1}].cost.cost_per_word = 0.5;
  DisplayFinalUsageSummary(run_, completed, results);
  EXPECT_THAT(out_.str(), HasSubstr("  Quota after run: 17 / 10 words\n"
                                    "  Over limit after run: 7 words\n"
                                    "  Actual cost this run: $3.50 ($0.5000/word)\n"));
}

// Key "a" is sent for both languages and "b" is listed as failed, and the expected count is 1. The
// failed id "not-sent" belongs to no scanned string and must not lower it.
TEST_F(UsageOutputTest, ClosingSummaryAndDuration) {
  ScanResult scan;
  scan.strings_by_language = {
      {"de", {{.key = "a", .value = "A"}, {.key = "b", .value = "B"}}},
      {"fr", {{.key = "a", .value = "A"}}},
  };
  WriteResult written;
  // Given with fr first, while the summary is expected to list de first.
  written.written_langs = {{"fr", 1, 1}, {"de", 1, 1}};
  written.files_updated = {"de.json", "fr.json"};
  written.failed_strings = {"b", "not-sent"};
  DisplayStructuredSuccessSummary(run_, scan, written);
  DisplayTranslateDuration(run_, std::chrono::seconds(65));
  EXPECT_EQ(out_.str(),
            "\nSummary:\n  Strings translated: 1\n  Languages: de, fr\n  Files updated: 2\n"
            "\nFiles:\n  de.json\n  fr.json\nTotal translation time: 1m5s\n");

  // An empty scan and write result must still print every heading, with "(none)" in place of the
  // languages and the file list.
  out_.str("");
  DisplayStructuredSuccessSummary(run_, ScanResult{}, WriteResult{});
  EXPECT_EQ(out_.str(),
            "\nSummary:\n  Strings translated: 0\n  Languages: (none)\n  Files updated: 0\n"
            "\nFiles:\n  (none)\n");
}

}  // namespace
}  // namespace velkorin::commands
