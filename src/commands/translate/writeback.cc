#include "commands/translate/writeback.h"

#include <cstddef>
#include <iterator>
#include <optional>
#include <utility>

#include "commands/translate/identity.h"
#include "commands/translate/jobs.h"
#include "commands/translate/report.h"
#include "commands/translate/result_check.h"
#include "i18n/i18n.h"

namespace velkorin::commands {
namespace {

// One job's result, checked and sorted into the groups its write-back updates, with what names
// the entries it brought back (also those not written), for its record once it is written.
struct PreparedJob {
  TranslationJobKey key;
  const api::TranslateResultResponse* result = nullptr;
  ReturnedOfJob returned;
  WriteGroups groups;
};

// Prints the line of a written job and records it in `outcome`. What the files could not take
// (`unplaced`, by id) is not done: it is counted as failed and kept out of the lockfile.
void RecordWrittenJob(const RunContext& run, PreparedJob& job, size_t file_count,
                      const std::set<std::string>& unplaced, WriteTranslationsOutcome& outcome) {
  const TranslationJobKey& key = job.key;
  size_t job_unplaced = 0;
  if (!unplaced.empty()) {
    for (const std::string& id : job.returned.ids) {
      if (unplaced.contains(id)) ++job_unplaced;
    }
    for (uint32_t slot : job.returned.slots) {
      if (unplaced.contains(std::string(job.returned.index->Id(slot)))) ++job_unplaced;
    }
  }
  if (!job.result->failed_strings.empty() || job_unplaced > 0) {
    run.Println(i18n::TWithData(
        "translate.write.partial_success",
        {{"Language", key.Label()},
         {"SuccessCount", std::to_string(job.returned.count - job_unplaced)},
         {"FailedCount", std::to_string(job.result->failed_strings.size() + job_unplaced)}}));
  } else {
    run.Println(
        i18n::TWithData("translate.write.language_written",
                        {{"Language", key.Label()}, {"FileCount", std::to_string(file_count)}}));
  }
  outcome.written_keys.push_back(key);
  AddSuccessfulTranslations(outcome.returned, key.language, std::move(job.returned));
  job.returned = {};
}

// The groups of several jobs pooled by source path, the entries moved in, and how many entries
// each job's groups reach up to in the pooled lists (in the order of the job's groups), so they
// can be handed back.
struct PooledGroups {
  WriteGroups together;
  std::vector<std::vector<size_t>> ends;
};

PooledGroups PoolJobGroups(std::vector<PreparedJob>& jobs) {
  PooledGroups pooled;
  std::map<std::string, size_t> sizes;
  for (const PreparedJob& job : jobs) {
    for (const auto& [source_path, entries] : job.groups) sizes[source_path] += entries.size();
  }
  pooled.ends.resize(jobs.size());
  for (size_t j = 0; j < jobs.size(); ++j) {
    for (auto& [source_path, entries] : jobs[j].groups) {
      std::vector<frameworks::StringEntry>& all = pooled.together[source_path];
      all.reserve(sizes[source_path]);
      all.insert(all.end(), std::make_move_iterator(entries.begin()),
                 std::make_move_iterator(entries.end()));
      pooled.ends[j].push_back(all.size());
      entries = {};
    }
  }
  return pooled;
}

// Moves the pooled entries back into the groups of the jobs they came from.
void ReturnPooledGroups(PooledGroups& pooled, std::vector<PreparedJob>& jobs) {
  std::map<std::string, size_t> given_back;
  for (size_t j = 0; j < jobs.size(); ++j) {
    size_t g = 0;
    for (auto& [source_path, entries] : jobs[j].groups) {
      std::vector<frameworks::StringEntry>& all = pooled.together.at(source_path);
      size_t& at = given_back[source_path];
      const size_t end = pooled.ends[j][g++];
      entries.assign(std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(at)),
                     std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(end)));
      at = end;
    }
  }
}

// Writes the jobs of one language in one transaction. False when it failed: everything was then
// put back, and each job holds its entries again.
bool WriteJobsTogether(const RunContext& run, frameworks::FrameworkAdapter& adapter,
                       const std::string& language, std::vector<PreparedJob>& jobs,
                       std::set<std::string>& files_updated, WriteTranslationsOutcome& outcome) {
  PooledGroups pooled = PoolJobGroups(jobs);
  std::map<std::string, std::vector<std::string>> files_by_source;
  std::vector<std::string> unplaced;
  auto written =
      UpdateGroupsTransactional(adapter, language, pooled.together, &files_by_source, &unplaced);
  if (!written) ReturnPooledGroups(pooled, jobs);
  pooled.together.clear();
  if (!written) return false;

  files_updated.insert(written->begin(), written->end());
  outcome.failed_ids.insert(unplaced.begin(), unplaced.end());
  const std::set<std::string> unplaced_ids(unplaced.begin(), unplaced.end());
  for (PreparedJob& job : jobs) {
    std::set<std::string> files;
    for (const auto& [source_path, entries] : job.groups) {
      const std::vector<std::string>& of_source = files_by_source[source_path];
      files.insert(of_source.begin(), of_source.end());
    }
    RecordWrittenJob(run, job, files.size(), unplaced_ids, outcome);
  }
  return true;
}

// Writes each job in a transaction of its own: a job that cannot be written prints why and
// leaves the others written.
void WriteJobsOneByOne(const RunContext& run, frameworks::FrameworkAdapter& adapter,
                       const std::string& language, std::vector<PreparedJob>& jobs,
                       std::set<std::string>& files_updated, WriteTranslationsOutcome& outcome) {
  for (PreparedJob& job : jobs) {
    std::vector<std::string> unplaced;
    auto written = UpdateGroupsTransactional(adapter, language, job.groups, nullptr, &unplaced);
    outcome.failed_ids.insert(unplaced.begin(), unplaced.end());
    if (!written) {
      run.Println(i18n::TWithData("translate.write.error.write_failed",
                                  {{"Language", job.key.Label()},
                                   {"File", written.error().source_path},
                                   {"Error", written.error().err.Text()}}));
      continue;
    }
    files_updated.insert(written->begin(), written->end());
    RecordWrittenJob(run, job, written->size(), {unplaced.begin(), unplaced.end()}, outcome);
  }
}

// Writes the jobs of one language. Jobs that touch the same files are written together in one
// transaction, so each file (a table, a catalog, a project) is read, edited and written once
// however many jobs it takes; should that fail (everything is then put back), each job is
// written as its own transaction, so a job that cannot be written leaves the others written and
// its own files as they were.
void WriteLanguageJobs(const RunContext& run, frameworks::FrameworkAdapter& adapter,
                       const std::string& language, std::vector<PreparedJob>& jobs,
                       std::set<std::string>& files_updated, WriteTranslationsOutcome& outcome) {
  const bool together = jobs.size() > 1;
  if (together && WriteJobsTogether(run, adapter, language, jobs, files_updated, outcome)) return;
  WriteJobsOneByOne(run, adapter, language, jobs, files_updated, outcome);
}

// The result of job `key`, checked against what it sent and sorted into the groups to write;
// none, after a line that says why, for a result that does not match its job. The texts move out
// of `result` either way. `needed` is what its language needs written, when the scan knows.
std::optional<PreparedJob> PrepareJob(const RunContext& run, const TranslationJobKey& key,
                                      api::TranslateResultResponse& result, const EntryList& sent,
                                      const NeededTargets* needed, const api::SourceMap& source_map,
                                      const std::string& default_source_path) {
  BackfillPluralSources(sent, result);
  // A language whose needs are known routes each entry to the files that need it: the source
  // map's file would be replaced anyway.
  static const api::SourceMap kNoSourceMap;
  auto entries =
      CheckedResultEntriesTakingTexts(result, sent, needed == nullptr ? source_map : kNoSourceMap);
  result.translations = {};  // the entries hold them now (also on a refused result)
  if (!entries) {
    run.Println(i18n::TWithData("translate.write.error.invalid_result",
                                {{"Language", key.Label()}, {"Error", entries.error().Text()}}));
    return std::nullopt;
  }
  PreparedJob job{
      key, &result, NamesOfReturned(*entries, needed == nullptr ? nullptr : needed->index()), {}};
  std::vector<frameworks::StringEntry> to_write =
      needed == nullptr ? std::move(*entries) : EntriesToWrite(std::move(*entries), *needed, sent);
  job.groups = GroupBySourcePath(std::move(to_write), default_source_path);
  return job;
}

}  // namespace

WriteTranslationsOutcome WriteTranslations(
    const RunContext& run, frameworks::FrameworkAdapter& adapter, const api::SourceMap& source_map,
    const std::string& default_source_path, const SentByJob& sent_by_job,
    const std::map<std::string, NeededTargets>& needed_by_language, ResultsMap& results,
    PackedResults* packed) {
  run.Println("");
  run.TPrintln("translate.write.header");

  WriteTranslationsOutcome outcome;
  std::set<std::string> files_updated;
  static const EntryList kNothingSent;

  const std::vector<TranslationJobKey> keys = SortedResultJobKeys(results);
  for (size_t first = 0; first < keys.size();) {
    const std::string& language = keys[first].language;
    size_t end = first;
    while (end < keys.size() && keys[end].language == language) ++end;
    auto needed = needed_by_language.find(language);
    std::vector<PreparedJob> jobs;
    for (size_t k = first; k < end; ++k) {
      const TranslationJobKey& key = keys[k];
      api::TranslateResultResponse& result = results.at(key);
      if (packed != nullptr) {
        if (auto it = packed->find(key); it != packed->end()) {
          result.translations = it->second.Unpack();
          packed->erase(it);
        }
      }
      AddFailedIds(result, outcome.failed_ids);
      auto sent = sent_by_job.find(key);
      std::optional<PreparedJob> job =
          PrepareJob(run, key, result, sent == sent_by_job.end() ? kNothingSent : sent->second,
                     needed == needed_by_language.end() ? nullptr : &needed->second, source_map,
                     default_source_path);
      if (job) jobs.push_back(std::move(*job));
    }
    WriteLanguageJobs(run, adapter, language, jobs, files_updated, outcome);
    jobs.clear();
    for (size_t k = first; k < end; ++k) results.at(keys[k]).translations = {};
    first = end;
  }
  outcome.files_updated.assign(files_updated.begin(), files_updated.end());
  return outcome;
}

namespace {

// The files of the ids from the lockfile, for results of a language whose needs the scan did
// not record; empty when the scan recorded every language's.
api::SourceMap SourceMapOfUnrecordedLanguages(const ScanResult& scan, const ResultsMap& checked) {
  for (const auto& [key, result] : checked) {
    if (!scan.needed_by_language.contains(key.language)) return scan.lockfile->BuildSourceMap();
  }
  return {};
}

// What each job sent, as views of the scan's lists.
SentByJob SentOfPlannedJobs(const ScanResult& scan) {
  SentByJob sent_by_job;
  for (PlannedJob& plan : PlanPendingJobs(scan.strings_by_language)) {
    sent_by_job.emplace(plan.job_key, std::move(plan.entries));
  }
  return sent_by_job;
}

// Writes the checked results but those of `nothing_back`, which are moved out for the writing
// and put back for the report.
WriteTranslationsOutcome WriteCheckedResults(const RunContext& run, const config::Config& config,
                                             ScanResult& scan, const api::SourceMap& source_map,
                                             const SentByJob& sent_by_job, ResultsMap& checked,
                                             const std::set<TranslationJobKey>& nothing_back,
                                             PackedResults* packed) {
  const std::string default_source_path =
      config.source_paths.empty() ? std::string() : config.source_paths.front();
  ResultsMap to_write;
  for (auto& [key, result] : checked) {
    if (!nothing_back.contains(key)) to_write.emplace(key, std::move(result));
  }
  WriteTranslationsOutcome outcome =
      WriteTranslations(run, *scan.adapter, source_map, default_source_path, sent_by_job,
                        scan.needed_by_language, to_write, packed);
  for (auto& [key, result] : to_write) checked.at(key) = std::move(result);
  return outcome;
}

// Prints the report of the translations that failed.
FailedTranslationReport ReportFailedTranslations(const RunContext& run, const ScanResult& scan,
                                                 const ResultsMap& checked) {
  std::set<std::string> plural_groups;
  ForEachListedEntry(scan.strings_by_language, [&](const frameworks::StringEntry& entry) {
    if (!entry.plural_form.empty()) {
      plural_groups.insert(frameworks::PluralGroupIdentity(entry.key, entry.plural_variable));
    }
  });
  FailedTranslationReport report = BuildFailedTranslationReport(checked, plural_groups);
  DisplayFailedTranslationReport(run, report.failed_strings, report.plural_form_failures);
  return report;
}

// Prints the line that ends the write-back: incomplete when a job was not written, else
// complete with the kinds of failures that were reported.
void PrintCompletion(const RunContext& run, const ScanResult& scan, const WriteResult& written,
                     size_t failed_string_count) {
  std::set<std::string> written_languages;
  for (const TranslationJobKey& key : written.written_langs) written_languages.insert(key.language);
  i18n::Data data = {{"LanguageCount", std::to_string(written_languages.size())},
                     {"FileCount", std::to_string(written.files_updated.size())},
                     {"FailedCount", std::to_string(failed_string_count)},
                     {"PluralFormCount", std::to_string(written.failed_plural_forms.size())}};
  const bool failed = failed_string_count > 0;
  const bool plural = !written.failed_plural_forms.empty();
  // A run that ends with unwritten jobs fails: it is not headed "complete".
  const bool unwritten = UnwrittenJobsError(scan, written).has_value();
  const char* id = unwritten          ? "translate.write.incomplete"
                   : failed && plural ? "translate.write.complete_with_mixed_warnings"
                   : failed           ? "translate.write.complete_with_warnings"
                   : plural           ? "translate.write.complete_with_plural_warnings"
                                      : "translate.write.complete";
  run.Println("");
  run.Println(i18n::TWithData(id, data));
}

// The write-back of `checked` (the results, to be checked and written); `results` are the
// results as downloaded, for the acknowledgements.
clierror::Result<WriteResult> WriteCheckedAndFinalize(const RunContext& run,
                                                      JobAcknowledger& acknowledger,
                                                      const config::Config& config,
                                                      ScanResult& scan, const ResultsMap& results,
                                                      ResultsMap checked, PackedResults* packed,
                                                      const std::string& lockfile_path) {
  if (!scan.lockfile) scan.lockfile = lockfile::NewLockfile(run.clock());
  const api::SourceMap source_map = SourceMapOfUnrecordedLanguages(scan, checked);
  if (scan.adapter == nullptr) {
    return clierror::Fail(clierror::Plain(i18n::T("translate.write.error.in_place_required")));
  }
  const SentByJob sent_by_job = SentOfPlannedJobs(scan);
  // Strings a result lacks or may not write are failures; a job with none back is not written.
  const auto* format = frameworks::QueryAbility<frameworks::InPlaceUpdater>(*scan.adapter);
  const std::set<TranslationJobKey> nothing_back =
      packed == nullptr
          ? MarkMissingAndUnsafeTranslations(checked, sent_by_job, format)
          : MarkMissingAndUnsafePackedTranslations(checked, *packed, sent_by_job, format);
  WriteTranslationsOutcome outcome = WriteCheckedResults(run, config, scan, source_map, sent_by_job,
                                                         checked, nothing_back, packed);
  if (outcome.written_keys.empty()) {
    return clierror::Fail(clierror::Plain(i18n::T("translate.write.error.all_writes_failed")));
  }

  AcknowledgeJobs(run, acknowledger, results, outcome.written_keys);
  if (auto st = UpdateTranslationLockfile(run, *scan.lockfile, scan.adapter.get(),
                                          scan.strings_by_language, outcome.returned,
                                          outcome.failed_ids, lockfile_path, &scan.identities);
      !st) {
    return clierror::Fail(st.error());
  }

  WriteResult written;
  written.files_updated = outcome.files_updated;
  written.written_langs = outcome.written_keys;
  written.failed_strings = SortedStringSetKeys(outcome.failed_ids);
  const FailedTranslationReport report = ReportFailedTranslations(run, scan, checked);
  written.failed_plural_forms = report.plural_form_failures;
  PrintCompletion(run, scan, written, report.failed_strings.size());
  return written;
}

}  // namespace

clierror::Result<WriteResult> WriteAndFinalize(const RunContext& run, JobAcknowledger& acknowledger,
                                               const config::Config& config, ScanResult& scan,
                                               const ResultsMap& results,
                                               const std::string& lockfile_path) {
  return WriteCheckedAndFinalize(run, acknowledger, config, scan, results, results, nullptr,
                                 lockfile_path);
}

clierror::Result<WriteResult> WriteAndFinalizeCollected(
    const RunContext& run, JobAcknowledger& acknowledger, const config::Config& config,
    ScanResult& scan, CollectedResults& collected, const std::string& lockfile_path) {
  return WriteCheckedAndFinalize(run, acknowledger, config, scan, collected.results,
                                 collected.results, &collected.packed, lockfile_path);
}

}  // namespace velkorin::commands
