/*
 * Turns the outcome of a translate run into a JSON document on standard output, and extraction
 * warnings into a text block on the error stream. The Build functions fill a TranslateJSONResult
 * from scan, poll, download and write-back data; TranslateJSONToValue lays it out as an ordered
 * tree, EncodeTranslateJSON makes text of it and OutputTranslateJSON writes it. Success, status
 * and error documents all take that last path, so they share one layout and one way of failing.
 * The warning block is apart from it: warnings are drained from the adapter, grouped by header key
 * and written without reporting a stream error.
 */
#include "commands/translate/output.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "commands/translate/finalize.h"
#include "commands/translate/jobs.h"
#include "commands/translate/report.h"
#include "commands/translate/usage.h"
#include "i18n/i18n.h"
#include "platform/bytes.h"
#include "platform/json_text.h"
#include "platform/json_tree.h"
#include "platform/strings.h"

namespace velkorin::commands {

// ---- JSON document ----

namespace {

void AppendStrings(nlohmann::ordered_json& obj, const char* key,
                   const std::vector<std::string>& list) {
  if (!list.empty()) obj[key] = list;
}

// A reader of the document cannot tell a zero from a value that was never filled in, since both
// leave the member out.
void AppendIfNonZero(nlohmann::ordered_json& obj, const char* key, int64_t value) {
  if (value != 0) obj[key] = value;
}

std::vector<TranslationJobKey> ExpectedJobKeys(const ScanResult& scan) {
  return PendingJobKeys(scan.strings_by_language);
}

}  // namespace

clierror::Result<std::string> FormatJSONFloat(double value) {
  std::string text;
  if (!platform::AppendJSONNumber(text, value)) {
    // Only the error text uses std::to_string; its six fixed decimals would turn 1e-7 into
    // 0.000000 in the document.
    return clierror::Fail(clierror::Plain("json: unsupported value: " + std::to_string(value)));
  }
  return text;
}

clierror::Result<std::string> EncodeTranslateJSON(const nlohmann::ordered_json& value) {
  // "<", ">" and "&" escaped, so that the document can be embedded in HTML or JavaScript as is.
  return platform::WriteJSONTree(value, {.indent = "  ", .colon = ": ", .escape_html = true});
}

nlohmann::ordered_json TranslateJSONToValue(const TranslateJSONResult& d) {
  // An ordered_json object keeps members in the order they are inserted, so the sequence of
  // assignments below is the layout of the document, and moving one changes the output.
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["status"] = d.status;
  if (d.strings) {
    // Each inner brace is a string followed by a value, which makes nlohmann build an object here
    // and not an array of arrays.
    doc["strings"] = {{"new", d.strings->new_count},
                      {"modified", d.strings->modified},
                      {"total", d.strings->total}};
  }
  AppendStrings(doc, "languages", d.languages);
  AppendStrings(doc, "files_updated", d.files_updated);
  if (d.usage) {
    nlohmann::ordered_json usage = nlohmann::ordered_json::object();
    usage["source_words"] = d.usage->source_words;
    usage["words_this_job"] = d.usage->words_this_job;
    AppendIfNonZero(usage, "prompt_words", d.usage->prompt_words);
    AppendIfNonZero(usage, "words_this_month", d.usage->words_this_month);
    AppendIfNonZero(usage, "monthly_limit", d.usage->monthly_limit);
    AppendIfNonZero(usage, "actual_cost_cents", d.usage->actual_cost_cents);
    // AppendIfNonZero takes an int64_t and would cut a rate of 0.02 down to 0, so the double is
    // tested on its own.
    if (d.usage->cost_per_word != 0) usage["cost_per_word"] = d.usage->cost_per_word;
    doc["usage"] = std::move(usage);
  }
  if (d.scan) {
    nlohmann::ordered_json scan = nlohmann::ordered_json::object();
    scan["total_source_strings"] = d.scan->total_source_strings;
    scan["new_strings"] = d.scan->new_strings;
    scan["modified_strings"] = d.scan->modified_strings;
    if (!d.scan->per_language.empty()) {
      nlohmann::ordered_json list = nlohmann::ordered_json::array();
      for (const TranslateJSONLanguageSet& set : d.scan->per_language) {
        list.push_back({{"language", set.language}, {"strings", set.strings}});
      }
      scan["per_language"] = std::move(list);
    }
    doc["scan"] = std::move(scan);
  }
  if (d.summary) {
    nlohmann::ordered_json summary = nlohmann::ordered_json::object();
    summary["strings_translated"] = d.summary->strings_translated;
    AppendStrings(summary, "languages", d.summary->languages);
    summary["files_updated_count"] = d.summary->files_updated_count;
    AppendIfNonZero(summary, "failed_strings_count", d.summary->failed_strings_count);
    if (!d.summary->duration.empty()) summary["duration"] = d.summary->duration;
    doc["summary"] = std::move(summary);
  }
  if (d.failures) {
    nlohmann::ordered_json failures = nlohmann::ordered_json::object();
    AppendStrings(failures, "polling", d.failures->polling);
    AppendStrings(failures, "result_fetch", d.failures->result_fetch);
    AppendStrings(failures, "write", d.failures->write);
    AppendStrings(failures, "strings", d.failures->strings);
    AppendStrings(failures, "not_started", d.failures->not_started);
    doc["failures"] = std::move(failures);
  }
  if (!d.error.empty()) doc["error"] = d.error;
  if (!d.message.empty()) doc["message"] = d.message;
  if (d.strings_found) doc["strings_found"] = *d.strings_found;
  if (d.max_strings) doc["max_strings"] = *d.max_strings;
  return doc;
}

clierror::Status OutputTranslateJSON(const RunContext& run, const TranslateJSONResult& document) {
  // Encoding is finished before the stream is touched, so a number JSON cannot hold gives an error
  // and not half a document.
  auto text = EncodeTranslateJSON(TranslateJSONToValue(document));
  if (!text) return clierror::Fail(text.error());
  std::ostream* out = run.streams().out;
  if (out == nullptr) return clierror::Fail(clierror::Plain("no standard output"));
  *text += '\n';
  out->write(text->data(), static_cast<std::streamsize>(text->size()));
  // Flushing before the stream is tested brings out a write error that buffering could otherwise
  // hide until after this function has returned success.
  out->flush();
  if (!*out) return clierror::Fail(clierror::Plain("failed to write JSON output"));
  return {};
}

TranslateJSONResult BuildErrorJSON(const clierror::Error& err) {
  TranslateJSONResult doc;
  doc.status = "error";
  // The string-limit error puts a fixed code in "error" and its localized text in "message", so a
  // script can match it in any language. Other errors put their text in "error" and the suggested
  // fix in "message", which is left out when empty.
  if (const auto* limit = err.As<MaxStringsExceededDetail>()) {
    doc.error = "max_strings_exceeded";
    doc.message = err.Text();
    doc.strings_found = limit->strings_found();
    doc.max_strings = limit->max_strings();
  } else {
    doc.error = err.Text();
    doc.message = clierror::SuggestedFix(err);
  }
  return doc;
}

void PrintTranslateJSONError(const RunContext& run, const clierror::Error& err) {
  (void)OutputTranslateJSON(run, BuildErrorJSON(err));
}

clierror::Status PrintTranslateJSONStatus(const RunContext& run, std::string_view status,
                                          std::string_view message) {
  TranslateJSONResult doc;
  doc.status = std::string(status);
  doc.message = std::string(message);
  return OutputTranslateJSON(run, doc);
}

// Counts the steps from white space into a word, not the spaces themselves, so leading, trailing
// and repeated blanks add nothing: "  a  b " gives 2, and empty or blank text gives 0.
int64_t CountWords(std::string_view text) {
  int64_t words = 0;
  bool in_word = false;
  for (size_t i = 0; i < text.size();) {
    size_t len = 1;
    // ASCII bytes bypass the decoder and keep a length of 1. For other bytes DecodeUtf8 receives
    // `len`, by which the loop then advances to get past a whole multi-byte character; a length of
    // 0 would keep the loop from ending.
    const int cp = static_cast<unsigned char>(text[i]) < 0x80 ? static_cast<unsigned char>(text[i])
                                                              : platform::DecodeUtf8(text, i, len);
    if (platform::IsUnicodeSpace(cp)) {
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      ++words;
    }
    i += len;
  }
  return words;
}

std::vector<TranslateJSONLanguageSet> BuildScanLanguageSummary(
    const StringsByLanguage& strings_by_language) {
  std::vector<TranslateJSONLanguageSet> sets;
  sets.reserve(strings_by_language.size());
  // The map is ordered by language code already.
  for (const auto& [language, entries] : strings_by_language) {
    // A string sent to three languages counts once under each, so these numbers can add up to more
    // than the distinct total under "strings".
    sets.push_back({language, static_cast<int64_t>(entries.size())});
  }
  return sets;
}

TranslateJSONSummary BuildTranslateSummary(const ScanResult& scan, const WriteResult& written,
                                           std::chrono::nanoseconds elapsed) {
  const TranslateSummaryCounts counts = BuildTranslateSummaryCounts(scan, written);
  TranslateJSONSummary summary;
  summary.strings_translated = counts.strings_translated;
  summary.languages = counts.languages;
  summary.files_updated_count = counts.files_updated;
  summary.failed_strings_count = counts.failed_strings;
  if (elapsed.count() > 0) summary.duration = FormatTranslationDuration(elapsed);
  return summary;
}

std::optional<TranslateJSONUsage> BuildTranslateUsage(int64_t source_words,
                                                      const JobTable& completed,
                                                      const ResultsMap& results) {
  int64_t words_this_job = 0;
  int64_t prompt_words = 0;
  int64_t cost = 0;
  double cost_per_word = 0;
  for (const auto& [key, result] : results) {
    words_this_job += result.word_usage.total_words_used;
    prompt_words += result.word_usage.job_overhead_words;
    cost += result.cost.total_cost_cents;
    // The first positive rate met is kept for the whole run; later results with another rate add
    // to the cost but do not change it.
    if (cost_per_word <= 0 && result.cost.cost_per_word > 0) {
      cost_per_word = result.cost.cost_per_word;
    }
  }
  std::optional<api::QuotaUsage> quota;
  // The first completed job with a quota supplies it for the whole run. Quotas are not added up
  // over jobs, unlike the words and costs above.
  for (const auto& [key, job] : completed) {
    if (job.quota) {
      quota = job.quota;
      break;
    }
  }
  if (source_words == 0 && words_this_job == 0 && prompt_words == 0 && cost == 0 && !quota) {
    return std::nullopt;
  }
  TranslateJSONUsage usage;
  usage.source_words = source_words;
  usage.words_this_job = words_this_job;
  usage.prompt_words = prompt_words;
  if (quota) {
    // The quota's used words are taken as not yet holding this run's, so both are added. With 900
    // used, 300 in this run and a limit of 1000, the month stands at 1200 and the overage is 200;
    // with 500 used it would be 800, and the overage is held at 0. When a rate is known, the cost
    // of the overage replaces the summed cost; without one the sum stays.
    usage.words_this_month = words_this_job + quota->words_used;
    usage.monthly_limit = quota->words_limit;
    if (cost_per_word > 0) {
      const int64_t overage = std::max<int64_t>(0, usage.words_this_month - usage.monthly_limit);
      cost = OverageCostCents(overage, cost_per_word);
    }
  }
  if (cost > 0) usage.actual_cost_cents = cost;
  if (cost_per_word > 0) usage.cost_per_word = cost_per_word;
  return usage;
}

std::optional<TranslateJSONFailure> BuildTranslateFailures(
    const PollOutcome* outcome, const std::vector<TranslationJobKey>& failed_downloads,
    const ResultsMap& results, const WriteResult& written,
    const std::vector<TranslationJobKey>& expected_jobs) {
  TranslateJSONFailure failures;
  // Gathers the keys that polling, download or write-back has seen, so that an expected key still
  // missing at the end can be reported as never started. Each step must add its keys before that
  // last comparison.
  std::set<TranslationJobKey> accounted;
  if (outcome != nullptr) {
    // A job still unsettled when polling ended failed there too: it will not be written.
    std::vector<TranslationJobKey> polling;
    for (const auto& [key, text] : outcome->failed) polling.push_back(key);
    for (const auto& [key, text] : outcome->pending) polling.push_back(key);
    failures.polling = SortedJobKeyLabels(polling);
    // Completed jobs are accounted for even when no result follows, which keeps them out of
    // "not_started"; a download that failed is reported through `failed_downloads`.
    for (const auto& [key, job] : outcome->completed) accounted.insert(key);
    accounted.insert(polling.begin(), polling.end());
  }
  failures.result_fetch = SortedJobKeyLabels(failed_downloads);
  accounted.insert(failed_downloads.begin(), failed_downloads.end());

  const std::set<TranslationJobKey> done(written.written_langs.begin(),
                                         written.written_langs.end());
  // A result that arrived but whose key is not among the written ones is a write failure. The keys
  // come from SortedResultJobKeys, so the labels are appended in that order and not sorted again.
  for (const TranslationJobKey& key : SortedResultJobKeys(results)) {
    accounted.insert(key);
    if (!done.contains(key)) failures.write.push_back(key.Label());
  }
  failures.strings = written.failed_strings;

  // Jobs the scan called for that polling never saw: their creation or confirmation failed.
  if (outcome != nullptr) {
    // With a null outcome this list stays empty, as there is no record of polling to hold the
    // expected jobs against.
    std::vector<TranslationJobKey> not_started;
    for (const TranslationJobKey& key : expected_jobs) {
      if (!accounted.contains(key) && !done.contains(key)) not_started.push_back(key);
    }
    failures.not_started = SortedJobKeyLabels(not_started);
  }
  if (failures.Empty()) return std::nullopt;
  return failures;
}

TranslateJSONResult BuildSuccessJSON(const ScanResult& scan, const WriteResult& written,
                                     const PollOutcome* outcome,
                                     const std::vector<TranslationJobKey>& failed_downloads,
                                     const ResultsMap& results, std::chrono::nanoseconds elapsed) {
  // An id sent to several languages is one entry here, so its words count once in `source_words`
  // however many languages it goes to.
  const auto unique = UniqueSourceEntriesByUID(scan.strings_by_language);
  int64_t source_words = 0;
  for (const auto& [id, entry] : unique) source_words += CountWords(entry->value);

  TranslateJSONResult doc;
  // The status does not depend on the failures gathered below: a document can say "success" and
  // still carry a "failures" member, so a reader has to look at both.
  doc.status = "success";
  doc.strings = TranslateJSONStrings{static_cast<int64_t>(scan.new_strings.size()),
                                     static_cast<int64_t>(scan.modified_strings.size()),
                                     static_cast<int64_t>(unique.size())};
  doc.summary = BuildTranslateSummary(scan, written, elapsed);
  // Copied from the summary, so that the top-level list and the one under "summary" cannot differ.
  doc.languages = doc.summary->languages;
  doc.files_updated = written.files_updated;
  // A lasting empty table gives both arms of the conditional below the same kind of object, so the
  // completed jobs are passed by reference and not copied.
  static const JobTable kNoJobs;
  doc.usage =
      BuildTranslateUsage(source_words, outcome != nullptr ? outcome->completed : kNoJobs, results);
  doc.scan =
      TranslateJSONScan{scan.total_source_strings, static_cast<int64_t>(scan.new_strings.size()),
                        static_cast<int64_t>(scan.modified_strings.size()),
                        BuildScanLanguageSummary(scan.strings_by_language)};
  doc.failures =
      BuildTranslateFailures(outcome, failed_downloads, results, written, ExpectedJobKeys(scan));
  return doc;
}

clierror::Status PrintTranslateJSONSuccess(const RunContext& run, const ScanResult& scan,
                                           const WriteResult& written, const PollOutcome& outcome,
                                           const std::vector<TranslationJobKey>& failed_downloads,
                                           const ResultsMap& results,
                                           std::chrono::nanoseconds elapsed) {
  return OutputTranslateJSON(
      run, BuildSuccessJSON(scan, written, &outcome, failed_downloads, results, elapsed));
}

// ---- partial-extraction warnings ----

std::string LocalizeHeaderKey(std::string_view header_key) {
  return i18n::T(header_key.empty() ? "commands.partial_extraction.default_header" : header_key);
}

void WritePartialExtractionWarnings(
    std::ostream& out, const std::vector<frameworks::PartialExtractionWarning>& warnings) {
  if (warnings.empty()) return;
  // The map sorts its keys, so this list remembers which heading came first. Warnings with the
  // keys b, a, b print as both of b and then the one of a.
  std::vector<std::string> order;
  std::map<std::string, std::vector<const frameworks::PartialExtractionWarning*>> groups;
  for (const auto& w : warnings) {
    auto [it, inserted] = groups.try_emplace(w.header_key);
    if (inserted) order.push_back(w.header_key);
    // The groups point into `warnings`, which must stay unchanged until the text is built.
    it->second.push_back(&w);
  }
  const std::string rule(60, '=');
  // The whole block is put together first and goes out in a single write, so the rules and their
  // contents are handed over as one piece.
  std::string text = rule + "\n";
  for (const std::string& key : order) {
    text += LocalizeHeaderKey(key);
    text += '\n';
    for (const auto* w : groups[key]) {
      text += i18n::TWithData("commands.partial_extraction.detail",
                              {{"Path", w->path}, {"Error", w->err.Text()}});
      text += '\n';
    }
  }
  text += rule + "\n";
  // Advisory: a standard error that cannot be written to does not stop the command.
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  // Resets the error state, because a stream left in failure would silently drop whatever the
  // command writes to it later.
  out.clear();
}

void DrainAndReportExtractionWarnings(const RunContext& run,
                                      frameworks::FrameworkAdapter& adapter) {
  auto* warner = frameworks::QueryAbility<frameworks::PartialExtractionWarner>(adapter);
  if (warner == nullptr) return;
  // Draining comes before the check for a stream, so the warnings are taken from the adapter even
  // when there is nowhere to print them.
  std::vector<frameworks::PartialExtractionWarning> warnings = warner->DrainExtractionWarnings();
  if (std::ostream* err = run.streams().err; err != nullptr) {
    WritePartialExtractionWarnings(*err, warnings);
  }
}

}  // namespace velkorin::commands
