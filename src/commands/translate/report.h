// The reports of a run in text: the scan summary (what the scan found and what each language is
// sent) and the failed-translation report: the strings the service could not translate and the
// plural forms a target language needs but did not get, read from either shape of a result (the
// structured `failures` list or the older flat `failed_strings`), printed after the write-back
// and carried by the JSON document. Also the small listings the driver and the JSON document
// use, and the error that makes a run in which some job was not written end with status 1.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/types.h"
#include "clierror/error.h"
#include "commands/shared/run_context.h"
#include "commands/translate/jobs.h"
#include "commands/translate/options.h"
#include "commands/translate/results.h"
#include "commands/translate/scan.h"
#include "frameworks/adapter.h"

namespace velkorin::commands {

/// What the write-back did (writeback.h).
struct WriteResult;

/// One plural form a target language needs but did not get.
struct PluralFormFailure {
  /// The failed id.
  std::string uid;
  /// The plural group shown to the user: the key, or key "." plural variable.
  std::string key;
  /// The plural category.
  std::string form;
  /// The target languages concerned, distinct and sorted in the report.
  std::vector<std::string> languages;
  /// The service's explanation, possibly empty.
  std::string message;
};

/// The report: failed ids sorted, plural-form failures ordered by id with their languages
/// distinct and sorted.
struct FailedTranslationReport {
  std::vector<std::string> failed_strings;
  std::vector<PluralFormFailure> plural_form_failures;
};

/// Reads every result in job-key order, each in the structured way when its `failures` list
/// is not empty, else in the legacy way against `plural_groups` (every queued plural group's
/// identity).
FailedTranslationReport BuildFailedTranslationReport(const ResultsMap& results,
                                                     const std::set<std::string>& plural_groups);

/// Adds the structured failures of one result (job language `language`).
void CollectStructuredFailedTranslationReport(const api::TranslateResultResponse& result,
                                              const std::string& language,
                                              std::set<std::string>& failed_strings,
                                              std::map<std::string, PluralFormFailure>& plural);

/// Adds the legacy failed ids of one result (job language `language`).
void CollectLegacyFailedTranslationReport(const std::vector<std::string>& failed_ids,
                                          const std::string& language,
                                          const std::set<std::string>& plural_groups,
                                          std::set<std::string>& failed_strings,
                                          std::map<std::string, PluralFormFailure>& plural);

/// Prints the scan summary (totals, new and modified counts, strings per language) on the run's
/// writer.
void DisplayScanSummary(const RunContext& run, const ScanResult& scan,
                        const TranslateOptions& options);

/// Prints the report on the run's writer; nothing at all when it is empty.
void DisplayFailedTranslationReport(const RunContext& run,
                                    const std::vector<std::string>& failed_strings,
                                    const std::vector<PluralFormFailure>& plural_form_failures);

/// Calls `fn(entry)` for the entries of every language's list; lists that share the scan's
/// entries name many of them alike, and then each entry is visited once.
template <typename Fn>
void ForEachListedEntry(const StringsByLanguage& strings_by_language, Fn fn) {
  const std::shared_ptr<const EntryList::Storage>* shared = nullptr;
  for (const auto& [language, entries] : strings_by_language) {
    if (shared == nullptr) shared = &entries.storage();
    if (entries.storage() != *shared) shared = nullptr;
    if (shared == nullptr) break;
  }
  if (shared != nullptr && *shared != nullptr) {
    std::vector<bool> seen((*shared)->size(), false);
    for (const auto& [language, entries] : strings_by_language) {
      for (uint32_t at : entries.positions()) seen[at] = true;
    }
    for (size_t at = 0; at < seen.size(); ++at) {
      if (seen[at]) fn((**shared)[at]);
    }
    return;
  }
  for (const auto& [language, entries] : strings_by_language) {
    for (const frameworks::StringEntry& e : entries) fn(e);
  }
}

/// The number of distinct strings to send: UniqueIDs over all languages. With the slots of the
/// ids of the entries the lists share (ScanResult::slot_of_entry), they are counted by slot.
size_t DistinctSourceStringCount(const StringsByLanguage& strings_by_language,
                                 const std::vector<uint32_t>* slot_of_entry = nullptr);

/// One entry per UniqueID over all languages (the first met, viewed in its list, which must
/// outlive the map); its size is the number of distinct strings to send.
std::unordered_map<std::string, const frameworks::StringEntry*> UniqueSourceEntriesByUID(
    const StringsByLanguage& strings_by_language);

/// The distinct languages of `keys`, sorted.
std::vector<std::string> SortedBaseLanguagesFromJobKeys(const std::vector<TranslationJobKey>& keys);

/// The labels of `keys` in job-key order; empty for no keys.
std::vector<std::string> SortedJobKeyLabels(std::vector<TranslationJobKey> keys);

/// The labels of the map's keys in job-key order.
std::vector<std::string> SortedFailureLabels(const std::map<TranslationJobKey, std::string>& m);

/// The number of distinct strings the run wrote into files: those sent by the jobs written, less
/// every failed id (also the strings a target could not place or a result left out). A string
/// counts once however many languages got it.
int64_t CountStringsWritten(const ScanResult& scan, const WriteResult& written);

/// The counts of the closing summary: the strings written (CountStringsWritten), the failed ones
/// among those sent, the languages written (distinct, sorted) and the number of files updated.
struct TranslateSummaryCounts {
  int64_t strings_translated = 0;
  int64_t failed_strings = 0;
  std::vector<std::string> languages;
  int64_t files_updated = 0;
};
TranslateSummaryCounts BuildTranslateSummaryCounts(const ScanResult& scan,
                                                   const WriteResult& written);

/// Carried by the error of a run in which some job was not written (failed to be created,
/// confirmed, translated, downloaded or written, or still pending at the time-out).
class UnwrittenJobsDetail : public clierror::Detail {
 public:
  explicit UnwrittenJobsDetail(std::vector<std::string> labels) : labels_(std::move(labels)) {}
  /// The jobs' labels in job-key order.
  const std::vector<std::string>& labels() const { return labels_; }
  std::optional<std::string> SuggestedFix() const override;

 private:
  std::vector<std::string> labels_;
};

/// The error that ends an otherwise finished run (exit status 1) when a job the scan called for
/// was not written; none when every job was written.
std::optional<clierror::Error> UnwrittenJobsError(const ScanResult& scan,
                                                  const WriteResult& written);

}  // namespace velkorin::commands
