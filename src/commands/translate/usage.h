// What a `translate` run costs: the usage block shown before approval, the approval prompt, the
// block of actual usage after the results came back, the closing summary and the total time;
// and the formatters of money, grouped integers and durations that the JSON document reuses.
//
// Every line goes to OutputWriter (nothing while a --json run discards it).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "api/types.h"
#include "clierror/error.h"
#include "commands/shared/number_format.h"
#include "commands/shared/run_context.h"
#include "commands/translate/jobs.h"
#include "commands/translate/results.h"
#include "commands/translate/scan.h"
#include "commands/translate/writeback.h"

namespace velkorin::commands {

/// The rule printed around the usage blocks: 50 "-".
inline constexpr std::string_view kUsageSeparator =
    "--------------------------------------------------";

/// One target language's usage, all its chunks summed.
struct LanguageUsageTotals {
  int64_t string_count = 0;
  int64_t total_words = 0;
  int64_t source_words = 0;
  int64_t prompt_words = 0;
  int64_t total_cost_cents = 0;
};

/// The string count shown for a job: its display count when 1 or more, else the service's.
int64_t JobStringCountForDisplay(const api::TranslateJobResponse& job);

/// Prints the pre-approval block: per language strings and words (and cost without a quota),
/// the total, the quota before and after the run, and the estimated cost.
void DisplayUsageSummary(const RunContext& run, const JobTable& jobs);

/// Nothing when the approval can be asked; otherwise the error (exit status 1, naming --yes) of
/// a run without a person at a terminal to see the question.
clierror::Status RequireApprovalPrompt(const RunContext& run);

/// Asks whether to proceed (skipped, and approved, with `yes`); "y" confirms and "n" cancels at
/// once. Not approved for "Cancel all jobs"; ErrApprovalPromptCancelled() when dismissed with
/// Esc; RequireApprovalPrompt's error without a terminal; a prompt failure unchanged.
clierror::Result<bool> PromptApproval(const RunContext& run, bool yes);

/// The error value the approval prompt returns when dismissed with Esc ("approval prompt
/// cancelled"); find it with `err.Is(ErrApprovalPromptCancelled())`.
const clierror::Error& ErrApprovalPromptCancelled();

/// Prints the actual usage and cost of the downloaded results; nothing for no results.
void DisplayFinalUsageSummary(const RunContext& run, const JobTable& completed,
                              const ResultsMap& results);

/// Prints the closing summary: strings translated, languages, files updated and their list.
void DisplayStructuredSuccessSummary(const RunContext& run, const ScanResult& scan,
                                     const WriteResult& written);

/// Prints "Total translation time: ..." for `elapsed`.
void DisplayTranslateDuration(const RunContext& run, std::chrono::nanoseconds elapsed);

/// "$123.45", "-$2.50": dollars and cents of `cents`, no digit grouping.
std::string FormatCentsToDollars(int64_t cents);

/// `d` rounded to whole seconds (halves up, at least 1 s) as "1h2m3s", "1m5s", "46s".
std::string FormatTranslationDuration(std::chrono::nanoseconds d);

/// The cents charged for `overage_words` words over a quota at `cost_per_word` dollars:
/// overage x cost x 100, rounded to the nearest integer with halves away from zero.
int64_t OverageCostCents(int64_t overage_words, double cost_per_word);

}  // namespace velkorin::commands
