/*
 * Prints the usage, quota and cost blocks of a translate run, asks for approval between them, and
 * formats money and durations. The summary shown before approval adds up jobs per language and
 * then overall, while the final one adds up the returned results and looks in the job table only
 * for a quota. In both blocks a quota changes how cost is found: the summed service costs are set
 * aside and only words beyond the limit are priced. Message text is looked up by id through i18n,
 * so the code here supplies just the values and the order of lines.
 */
#include "commands/translate/usage.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>

#include "commands/translate/report.h"
#include "i18n/i18n.h"
#include "platform/strings.h"

namespace velkorin::commands {
namespace {

std::string Num(int64_t n) { return std::to_string(n); }

std::string CostPerWordText(double cost_per_word) { return fmt::format("${:.4f}", cost_per_word); }

void PrintLine(const RunContext& run, std::string_view id, const i18n::Data& data) {
  run.Println(i18n::TWithData(id, data));
}

}  // namespace

// A display count of 0 or below counts as not given, so a job with display 0 and string count 12
// shows 12.
int64_t JobStringCountForDisplay(const api::TranslateJobResponse& job) {
  return job.display_string_count >= 1 ? job.display_string_count : job.string_count;
}

int64_t OverageCostCents(int64_t overage_words, double cost_per_word) {
  // std::round rounds halves away from zero.
  return static_cast<int64_t>(
      std::round(static_cast<double>(overage_words) * cost_per_word * 100.0));
}

// Works in two passes, jobs into languages and then languages into the overall totals, so that
// each language gets one row however many chunks it was split into.
void DisplayUsageSummary(const RunContext& run, const JobTable& jobs) {
  run.Println("");
  run.TPrintln("translate.usage.header");
  run.Println(run.output().Rule(kUsageSeparator.size()));

  // The first job that carries a quota supplies it for the whole run. Quotas are not added up
  // across jobs, as that would count the words already used several times.
  std::optional<api::QuotaUsage> quota;
  for (const auto& [key, job] : jobs) {
    if (job.quota) {
      quota = job.quota;
      break;
    }
  }

  // An ordered map, so rows come out sorted by language code. The subscript below creates a zeroed
  // entry the first time a language is met.
  std::map<std::string, LanguageUsageTotals> by_language;
  for (const auto& [key, job] : jobs) {
    LanguageUsageTotals& totals = by_language[key.language];
    totals.string_count += JobStringCountForDisplay(job);
    totals.total_words += job.word_usage.total_words_used;
    totals.source_words += job.word_usage.source_words;
    totals.prompt_words += job.word_usage.job_overhead_words;
    totals.total_cost_cents += job.cost.total_cost_cents;
  }

  LanguageUsageTotals overall;
  for (const auto& [language, totals] : by_language) {
    const i18n::Data row = {{"Language", language},
                            {"StringCount", Num(totals.string_count)},
                            {"WordCount", Num(totals.total_words)}};
    // With a quota the service's cost is left out of the row, because the cost line at the end is
    // then worked out from the overage and the two could disagree. A cost of zero is left out as
    // well.
    if (quota || totals.total_cost_cents <= 0) {
      PrintLine(run, "translate.usage.language_row", row);
    } else {
      i18n::Data with_cost = row;
      with_cost["Cost"] = FormatCentsToDollars(totals.total_cost_cents);
      PrintLine(run, "translate.usage.language_row_with_cost", with_cost);
    }
    overall.string_count += totals.string_count;
    overall.total_words += totals.total_words;
    overall.source_words += totals.source_words;
    overall.prompt_words += totals.prompt_words;
    overall.total_cost_cents += totals.total_cost_cents;
  }

  run.Println(run.output().Rule(kUsageSeparator.size()));
  PrintLine(run, "translate.usage.total",
            {{"StringCount", Num(overall.string_count)}, {"WordCount", Num(overall.total_words)}});

  if (quota) {
    run.Println("");
    run.TPrintln("translate.usage.quota_header");
    run.Println(run.output().Rule(kUsageSeparator.size()));
    // The quota figures are taken as not yet including this run, so its words are added here:
    // 9,500 used plus 1,200 gives 10,700.
    const int64_t after = quota->words_used + overall.total_words;
    PrintLine(run, "translate.usage.quota_used_now",
              {{"WordsUsed", FormatIntWithCommas(quota->words_used)},
               {"WordsLimit", FormatIntWithCommas(quota->words_limit)}});
    PrintLine(run, "translate.usage.quota_this_job",
              {{"WordCount", FormatIntWithCommas(overall.total_words)},
               {"SourceWords", FormatIntWithCommas(overall.source_words)},
               {"PromptWords", FormatIntWithCommas(overall.prompt_words)}});
    PrintLine(run, "translate.usage.quota_used_after_confirm",
              {{"WordsUsed", FormatIntWithCommas(after)},
               {"WordsLimit", FormatIntWithCommas(quota->words_limit)}});
    // Landing exactly on the limit is not an overage; it prints 0 remaining.
    if (quota->words_limit < after) {
      PrintLine(run, "translate.usage.quota_over_after_confirm",
                {{"Overage", FormatIntWithCommas(after - quota->words_limit)}});
    } else {
      PrintLine(run, "translate.usage.quota_remaining_after_confirm",
                {{"Remaining", FormatIntWithCommas(quota->words_limit - after)}});
    }
  }

  // One rate stands for the whole run, that of the first job in the table. An empty table has no
  // first job to read, hence the check.
  const double cost_per_word = jobs.empty() ? 0 : jobs.begin()->second.cost.cost_per_word;
  int64_t cents = overall.total_cost_cents;
  if (quota) {
    // Clamped at 0 so that unused quota does not turn into a negative cost. With 10,700 of 10,000
    // words the overage is 700.
    const int64_t overage =
        std::max<int64_t>(0, quota->words_used + overall.total_words - quota->words_limit);
    cents = OverageCostCents(overage, cost_per_word);
  }
  // A run that costs nothing gets no cost line, for instance one that stays within its quota.
  if (cents > 0) {
    PrintLine(
        run, "translate.usage.estimated_cost",
        {{"Cost", FormatCentsToDollars(cents)}, {"CostPerWord", CostPerWordText(cost_per_word)}});
  }
  // This rule closes the quota block; without a quota the output ends at the total or the cost
  // line.
  if (quota) run.Println(run.output().Rule(kUsageSeparator.size()));
}

// The error is built on the first call and lives until the program ends, so the returned reference
// stays valid for callers that keep it.
const clierror::Error& ErrApprovalPromptCancelled() {
  static const clierror::Error err = clierror::Plain("approval prompt cancelled");
  return err;
}

clierror::Status RequireApprovalPrompt(const RunContext& run) {
  return RequireVisiblePrompt(run.prompts, "translate.approval.error.no_terminal",
                              "translate.approval.error.no_terminal.suggestion");
}

clierror::Result<bool> PromptApproval(const RunContext& run, bool yes) {
  // Must come before the terminal check, so that a run approved in advance also works where no
  // question can be shown.
  if (yes) return true;
  if (auto visible = RequireApprovalPrompt(run); !visible) return clierror::Fail(visible.error());
  // "y" and "n" answer as they read; a bare Enter takes the row under the cursor.
  std::vector<ui::SingleSelectItem> items = {
      {i18n::T("translate.approval.option_confirm"), "confirm", "y"},
      {i18n::T("translate.approval.option_cancel"), "cancel", "n"},
  };
  auto answer = run.prompts.single_select(std::move(items), {i18n::T("translate.approval.prompt")});
  if (!answer) return clierror::Fail(answer.error());
  // Dismissing the prompt is an error, whereas choosing the cancel row is a normal answer that
  // yields false. Callers have to handle the two separately.
  if (answer->cancelled) return clierror::Fail(ErrApprovalPromptCancelled());
  return answer->value == "confirm";
}

// Sums what the results report, not what the jobs estimated, so the totals can differ from the
// block shown before approval.
void DisplayFinalUsageSummary(const RunContext& run, const JobTable& completed,
                              const ResultsMap& results) {
  if (results.empty()) return;
  run.Println("");
  run.TPrintln("translate.results.usage.header");
  run.Println(run.output().Rule(kUsageSeparator.size()));

  int64_t words = 0, source_words = 0, prompt_words = 0, cost_cents = 0;
  double cost_per_word = 0;
  std::optional<api::QuotaUsage> quota;
  // ResultsMap iterates in job-key order.
  for (const auto& [key, result] : results) {
    words += result.word_usage.total_words_used;
    source_words += result.word_usage.source_words;
    prompt_words += result.word_usage.job_overhead_words;
    cost_cents += result.cost.total_cost_cents;
    // Keeps the first rate that is not zero, so a leading result without a rate does not hide a
    // later one.
    if (cost_per_word == 0 && result.cost.cost_per_word != 0) {
      cost_per_word = result.cost.cost_per_word;
    }
    // Results carry no quota of their own here, so it comes from the job with the same key. A
    // result without such a job still counts towards the words and cost.
    if (!quota) {
      auto job = completed.find(key);
      if (job != completed.end() && job->second.quota) quota = job->second.quota;
    }
  }

  PrintLine(run, "translate.results.usage.total",
            {{"WordCount", FormatIntWithCommas(words)},
             {"SourceWords", FormatIntWithCommas(source_words)},
             {"PromptWords", FormatIntWithCommas(prompt_words)}});
  int64_t cents = cost_cents;
  if (quota) {
    const int64_t after = quota->words_used + words;
    PrintLine(run, "translate.results.usage.quota_after_run",
              {{"WordsUsed", FormatIntWithCommas(after)},
               {"WordsLimit", FormatIntWithCommas(quota->words_limit)}});
    if (quota->words_limit < after) {
      PrintLine(run, "translate.results.usage.over_after_run",
                {{"Overage", FormatIntWithCommas(after - quota->words_limit)}});
    } else {
      PrintLine(run, "translate.results.usage.remaining_after_run",
                {{"Remaining", FormatIntWithCommas(quota->words_limit - after)}});
    }
    // Replaces the summed service cost: under a quota only the words over the limit are charged,
    // and none over gives 0.
    cents = OverageCostCents(std::max<int64_t>(0, after - quota->words_limit), cost_per_word);
  }
  // Without a quota the cost is printed even when it is $0.00, unlike the estimate before
  // approval. With a quota it appears only if there is an overage to pay.
  if (!quota || cents > 0) {
    PrintLine(
        run, "translate.results.usage.actual_cost",
        {{"Cost", FormatCentsToDollars(cents)}, {"CostPerWord", CostPerWordText(cost_per_word)}});
  }
  run.Println(run.output().Rule(kUsageSeparator.size()));
}

void DisplayStructuredSuccessSummary(const RunContext& run, const ScanResult& scan,
                                     const WriteResult& written) {
  const TranslateSummaryCounts counts = BuildTranslateSummaryCounts(scan, written);
  run.Println("");
  run.TPrintln("translate.summary.header");
  PrintLine(run, "translate.summary.strings_translated",
            {{"Count", Num(counts.strings_translated)}});
  if (counts.languages.empty()) {
    run.TPrintln("translate.summary.languages_none");
  } else {
    PrintLine(run, "translate.summary.languages",
              {{"Languages", platform::Join(counts.languages, ", ")}});
  }
  PrintLine(run, "translate.summary.files_updated", {{"Count", Num(counts.files_updated)}});
  run.Println("");
  run.TPrintln("translate.summary.files_header");
  // The list keeps the order of the write result, and an empty one prints a placeholder so the
  // heading does not stand alone.
  if (written.files_updated.empty()) {
    run.TPrintln("translate.summary.none");
  } else {
    for (const std::string& file : written.files_updated) {
      PrintLine(run, "translate.summary.file_item", {{"File", file}});
    }
  }
}

void DisplayTranslateDuration(const RunContext& run, std::chrono::nanoseconds elapsed) {
  PrintLine(run, "translate.info.duration", {{"Duration", FormatTranslationDuration(elapsed)}});
}

std::string FormatCentsToDollars(int64_t cents) {
  // Work on the magnitude as unsigned so that the most negative value has one too.
  const bool negative = cents < 0;
  // Adding 1 before negating keeps the signed step in range, since the lowest int64_t has no
  // positive counterpart. For -250: -(-249) is 249, plus 1 is 250, which prints as "-$2.50".
  const uint64_t magnitude =
      negative ? static_cast<uint64_t>(-(cents + 1)) + 1 : static_cast<uint64_t>(cents);
  // The sign goes before the dollar sign, and cents are padded to two digits, so 5 becomes
  // "$0.05".
  return fmt::format("{}${}.{:02d}", negative ? "-" : "", magnitude / 100, magnitude % 100);
}

std::string FormatTranslationDuration(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  constexpr int64_t kSecond = duration_cast<nanoseconds>(seconds(1)).count();
  // Adding half a second before the integer division does the rounding: 45.5 s becomes 46.0 s and
  // gives 46.
  const int64_t ns = d.count();
  // Halves away from zero; negative and sub-second times are raised to one second.
  int64_t secs =
      ns >= 0 ? (ns + kSecond / 2) / kSecond : -((-(ns + 1) + 1 + kSecond / 2) / kSecond);
  if (secs < 1) secs = 1;
  // Once a larger unit is present, the smaller ones are printed even at zero: 3600 s gives
  // "1h0m0s". For 3723 s, h is 1, the remaining 123 s give m = 2, and s is 3.
  const int64_t h = secs / 3600;
  const int64_t m = (secs % 3600) / 60;
  const int64_t s = secs % 60;
  if (h > 0) return fmt::format("{}h{}m{}s", h, m, s);
  if (m > 0) return fmt::format("{}m{}s", m, s);
  return fmt::format("{}s", s);
}

}  // namespace velkorin::commands
