// The JSON document of a `translate --json` run and the block of partial-extraction warnings.
//
// The JSON document always goes to the run's standard output (never through its writer):
// exactly one document per run, indented by two blanks, members in a fixed order with empty
// optional members left out, "<", ">" and "&" escaped as \u003c, \u003e and \u0026, integers
// in decimal and floating-point numbers in their shortest exact decimal form.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"
#include "commands/shared/run_context.h"
#include "commands/translate/jobs.h"
#include "commands/translate/poll.h"
#include "commands/translate/results.h"
#include "commands/translate/scan.h"
#include "commands/translate/writeback.h"
#include "frameworks/adapter.h"

namespace velkorin::commands {

// ---- the document ----

/// "strings": counts of the strings sent; all three always written.
struct TranslateJSONStrings {
  int64_t new_count = 0;  ///< "new"
  int64_t modified = 0;   ///< "modified"
  int64_t total = 0;      ///< "total": distinct strings sent
};

/// "usage": words and cost; only the first two are always written, the rest when not zero.
struct TranslateJSONUsage {
  int64_t source_words = 0;
  int64_t words_this_job = 0;
  int64_t prompt_words = 0;
  int64_t words_this_month = 0;
  int64_t monthly_limit = 0;
  int64_t actual_cost_cents = 0;
  double cost_per_word = 0;
};

/// One entry of "per_language": a language and the number of strings sent to it.
struct TranslateJSONLanguageSet {
  std::string language;
  int64_t strings = 0;
};

/// "scan": what the scan found; "per_language" left out when empty.
struct TranslateJSONScan {
  int64_t total_source_strings = 0;
  int64_t new_strings = 0;
  int64_t modified_strings = 0;
  std::vector<TranslateJSONLanguageSet> per_language;
};

/// "summary": "strings_translated" and "files_updated_count" always, the rest when not empty.
struct TranslateJSONSummary {
  int64_t strings_translated = 0;
  std::vector<std::string> languages;
  int64_t files_updated_count = 0;
  int64_t failed_strings_count = 0;
  std::string duration;
};

/// "failures": job labels per step that failed them, and the failed string ids; each list is
/// left out when empty.
struct TranslateJSONFailure {
  /// Jobs that failed on the service or were still unsettled when polling gave up.
  std::vector<std::string> polling;
  std::vector<std::string> result_fetch;
  std::vector<std::string> write;
  std::vector<std::string> strings;
  /// Jobs the scan called for that never reached the service's queue (creation or
  /// confirmation failed).
  std::vector<std::string> not_started;

  bool Empty() const {
    return polling.empty() && result_fetch.empty() && write.empty() && strings.empty() &&
           not_started.empty();
  }
};

/// The whole document; "status" is "success", "dry_run", "no_changes" or "error".
struct TranslateJSONResult {
  std::string status;
  std::optional<TranslateJSONStrings> strings;
  std::vector<std::string> languages;
  std::vector<std::string> files_updated;
  std::optional<TranslateJSONUsage> usage;
  std::optional<TranslateJSONScan> scan;
  std::optional<TranslateJSONSummary> summary;
  std::optional<TranslateJSONFailure> failures;
  std::string error;
  std::string message;
  /// Written whenever set, also as 0.
  std::optional<uint64_t> strings_found;
  std::optional<uint64_t> max_strings;
};

/// The document as a JSON value with its members in order and empty optional members left out.
nlohmann::ordered_json TranslateJSONToValue(const TranslateJSONResult& document);

/// The text of a JSON value: indented by two blanks, "<", ">", "&", U+2028 and U+2029 escaped,
/// floating-point numbers in their shortest exact decimal form (exponent form below 1e-6 and
/// from 1e21 on). Fails for a number that is not finite. No final line feed.
clierror::Result<std::string> EncodeTranslateJSON(const nlohmann::ordered_json& value);

/// The shortest decimal text that reads back as `value` ("0.02", "1", "1e-7", "1e+21").
/// Fails for NaN and infinities, which JSON cannot hold.
clierror::Result<std::string> FormatJSONFloat(double value);

/// Writes the document with a final line feed to the run's standard output in one write; a failed
/// encoding or write is returned.
clierror::Status OutputTranslateJSON(const RunContext& run, const TranslateJSONResult& document);

/// The error document of a failed run: "status" "error", "error" and "message" (and the two
/// numbers for a --max-strings failure). Its own write failure is ignored.
void PrintTranslateJSONError(const RunContext& run, const clierror::Error& err);

/// The error document for `err` (see PrintTranslateJSONError).
TranslateJSONResult BuildErrorJSON(const clierror::Error& err);

/// A document of only "status" and "message" ("no_changes" and "dry_run").
clierror::Status PrintTranslateJSONStatus(const RunContext& run, std::string_view status,
                                          std::string_view message);

/// Prints the success document of a completed run (BuildSuccessJSON).
clierror::Status PrintTranslateJSONSuccess(const RunContext& run, const ScanResult& scan,
                                           const WriteResult& written, const PollOutcome& outcome,
                                           const std::vector<TranslationJobKey>& failed_downloads,
                                           const ResultsMap& results,
                                           std::chrono::nanoseconds elapsed);

/// The success document: counts of the strings sent, the languages and files written, usage,
/// scan, summary and failures.
TranslateJSONResult BuildSuccessJSON(const ScanResult& scan, const WriteResult& written,
                                     const PollOutcome* outcome,
                                     const std::vector<TranslationJobKey>& failed_downloads,
                                     const ResultsMap& results, std::chrono::nanoseconds elapsed);

/// One entry per language with strings to send, sorted by language code.
std::vector<TranslateJSONLanguageSet> BuildScanLanguageSummary(
    const StringsByLanguage& strings_by_language);

/// The summary: the distinct strings written into files (CountStringsWritten), languages and
/// files written, the failed strings, and the run's duration (left out when `elapsed` is not
/// positive).
TranslateJSONSummary BuildTranslateSummary(const ScanResult& scan, const WriteResult& written,
                                           std::chrono::nanoseconds elapsed);

/// Words and cost of the results; with a quota, the monthly total and the cost of the words
/// over the limit only. None when every sum is 0 and no job carries a quota.
std::optional<TranslateJSONUsage> BuildTranslateUsage(int64_t source_words,
                                                      const JobTable& completed,
                                                      const ResultsMap& results);

/// The failures of the run by step (see TranslateJSONFailure); none when there is none.
/// `outcome` is null when polling never ran; `expected_jobs` are the jobs the scan called for.
std::optional<TranslateJSONFailure> BuildTranslateFailures(
    const PollOutcome* outcome, const std::vector<TranslationJobKey>& failed_downloads,
    const ResultsMap& results, const WriteResult& written,
    const std::vector<TranslationJobKey>& expected_jobs);

/// The number of words of `text`: the pieces between runs of white space (Unicode spaces
/// included).
int64_t CountWords(std::string_view text);

// ---- partial-extraction warnings ----

/// Drains the adapter's partial-extraction warnings (when it queues any) and writes them as one
/// block to the run's err stream.
void DrainAndReportExtractionWarnings(const RunContext& run, frameworks::FrameworkAdapter& adapter);

/// The block of `warnings`, grouped by heading in first-seen order between two rules of 60
/// "="; nothing for an empty list. A failed write is ignored.
void WritePartialExtractionWarnings(
    std::ostream& out, const std::vector<frameworks::PartialExtractionWarning>& warnings);

/// The heading of a warning group: the message of `header_key`, or the default heading when
/// the key is empty.
std::string LocalizeHeaderKey(std::string_view header_key);

}  // namespace velkorin::commands
