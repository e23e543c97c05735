/*
 * Offers the user the finished jobs the service still lists as pending, and on request writes
 * their translations to the project's files. CheckPendingResults drives the step: it lists the
 * jobs, asks whether to fetch them, has FetchAndWritePendingResults handle them one by one, then
 * asks whether the run should go on. Each result is checked against its job, sorted by source
 * file, reduced to what is still needed and written. The job is acknowledged only after its write
 * succeeded, so one that failed earlier is not reported as done. Failures of single jobs are
 * printed and counted rather than ending the loop.
 */
#include "commands/translate/pending.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/errors.h"
#include "api/service_text.h"
#include "commands/shared/files.h"
#include "commands/shared/run_support.h"
#include "commands/translate/output.h"
#include "commands/translate/pending_filter.h"
#include "commands/translate/result_check.h"
#include "commands/translate/results.h"
#include "commands/translate/scan.h"
#include "i18n/i18n.h"
#include "lockfile/lockfile.h"
#include "platform/strings.h"

namespace velkorin::commands {

namespace {

// Values behind the menu items. Answers are compared with these and not with the translated
// labels, so the labels may differ by language.
constexpr std::string_view kFetchChoice = "fetch";
constexpr std::string_view kSkipChoice = "skip";
constexpr std::string_view kContinueChoice = "yes";
constexpr std::string_view kStopChoice = "no";

// Asks one of the step's two questions; Esc (or Ctrl+C) ends the run as a cancellation.
clierror::Result<std::string> AskPending(const RunContext& run, std::string_view title_id,
                                         std::vector<ui::SingleSelectItem> items) {
  // Checked before asking, so a run that cannot show a menu ends with an explanation. Callers
  // given `yes` return before they get here.
  if (auto visible = RequireVisiblePrompt(run.prompts, "translate.pending.error.no_terminal",
                                          "translate.pending.error.no_terminal.suggestion");
      !visible) {
    return clierror::Fail(visible.error());
  }
  // Brings buffered text, such as the list of jobs, to the screen before the menu is drawn.
  run.out().flush();
  auto answer = run.prompts.single_select(std::move(items), {i18n::T(title_id)});
  if (!answer) return clierror::Fail(answer.error());
  if (answer->cancelled) return clierror::Fail(UserCancelledError("translate.pending.cancelled"));
  return std::move(answer->value);
}

void PrintPendingJobs(const RunContext& run, const std::vector<api::PendingJobSummary>& jobs) {
  run.Println("");
  run.Println(i18n::TWithData("translate.pending.found", {{"Count", std::to_string(jobs.size())}}));
  run.Println(run.output().Rule(50));
  for (const api::PendingJobSummary& job : jobs) {
    // The language and the id are the service's own texts.
    run.Println(i18n::TWithData("translate.pending.job_details",
                                {{"Language", api::EscapeControls(job.target_language)},
                                 {"StringCount", std::to_string(job.string_count)},
                                 {"JobID", api::EscapeControls(ShortPendingJobID(job.job_id))},
                                 {"CompletedAt", job.completed_at.value_or("")}}));
  }
  run.Println("");
}

// Counts over all files. The caller passes groups already filtered by KeepStillNeeded, so the
// number can be lower than what the service returned.
int64_t CountEntries(const WriteGroups& groups) {
  int64_t n = 0;
  for (const auto& [path, entries] : groups) n += static_cast<int64_t>(entries.size());
  return n;
}

}  // namespace

// For display only: requests use the full id. An id of fewer than 8 bytes is returned whole, since
// substr stops at the end.
std::string ShortPendingJobID(std::string_view job_id) {
  if (job_id.empty()) return "unknown";
  return std::string(job_id.substr(0, 8));
}

// True means fetch. With `yes` no prompt is touched, so the step also works without a terminal.
clierror::Result<bool> PromptPendingAction(const RunContext& run, bool yes) {
  if (yes) return true;
  auto answer = AskPending(run, "translate.pending.prompt",
                           {{i18n::T("translate.pending.option_fetch"), std::string(kFetchChoice)},
                            {i18n::T("translate.pending.option_skip"), std::string(kSkipChoice)}});
  if (!answer) return clierror::Fail(answer.error());
  return *answer == kFetchChoice;
}

// True means go on with the run; CheckPendingResults returns the opposite.
clierror::Result<bool> PromptContinueAfterPending(const RunContext& run, bool yes) {
  if (yes) return true;
  auto answer =
      AskPending(run, "translate.pending.continue_prompt",
                 {{i18n::T("translate.pending.continue_option_yes"), std::string(kContinueChoice)},
                  {i18n::T("translate.pending.continue_option_no"), std::string(kStopChoice)}});
  if (!answer) return clierror::Fail(answer.error());
  return *answer == kContinueChoice;
}

api::SourceMap PendingSourceMap(const std::unordered_map<std::string, std::string>& lockfile_map,
                                const std::vector<frameworks::StringEntry>& extracted) {
  // The lockfile goes in first and emplace does not overwrite, so its path wins: an id it maps to
  // a.json stays there even if extraction found it in b.json.
  api::SourceMap map(lockfile_map.begin(), lockfile_map.end());
  // The lockfile may lack ids (strings added since it was written, files it never listed):
  // those are routed to the file that holds them now rather than to the default source path.
  for (const frameworks::StringEntry& entry : extracted) {
    // Entries without a file are left out, so that PendingResultGroups can fall back to the
    // default path for them.
    if (!entry.file.empty()) map.emplace(frameworks::UniqueID(entry), entry.file);
  }
  return map;
}

WriteGroups PendingResultGroups(const api::TranslateResultResponse& result,
                                const api::SourceMap& source_map,
                                const std::vector<api::PluralItem>& request_plurals,
                                const std::string& default_source_path) {
  // A copy, because filling in the plural sources changes it and the caller's result is const.
  api::GroupedTranslations translations = result.translations;
  if (!request_plurals.empty()) {
    api::BackfillPluralSourceFromRequest(request_plurals, translations.plurals);
  }
  WriteGroups groups;
  for (frameworks::StringEntry& entry : api::UngroupTranslations(translations, source_map)) {
    // Drops array elements that came back empty. Empty plain strings and plural forms pass
    // through.
    if (entry.array_index >= 0 && entry.plural_form.empty() && entry.value.empty()) continue;
    // Taken before the entry is moved into its group on the next line.
    const std::string path = entry.file.empty() ? default_source_path : entry.file.str();
    groups[path].push_back(std::move(entry));
  }
  return groups;
}

// Fails when the adapter, the lockfile or a needed extraction fails, or when no job succeeded and
// at least one failed. Other problems with single jobs are only printed.
clierror::Status FetchAndWritePendingResults(const RunContext& run, api::APIClient& client,
                                             const config::Config& config,
                                             const std::vector<api::PendingJobSummary>& jobs) {
  // A fresh adapter of its own: nothing of this step is handed to the scan.
  auto made = run.MakeAdapter(config.framework);
  if (!made) {
    return clierror::Fail(clierror::Plain(i18n::T("translate.error.unsupported_framework") + ": " +
                                          config.framework));
  }
  frameworks::FrameworkAdapter& adapter = **made;
  // Not every adapter has this ability. For those that do, the languages are set before the first
  // extraction or write.
  if (auto* exporter = frameworks::QueryAbility<frameworks::ExportLanguageConfigurer>(adapter)) {
    exporter->SetExportLanguages(config.source_language, config.target_languages);
  }

  // Two levels: an error ends the step, while a missing lockfile is no error and just gives an
  // empty map below.
  auto disk = lockfile::RecoverDiskLockfile(std::string(kLockfileName), run.clock());
  if (!disk) {
    return clierror::Fail(
        clierror::Prefix(i18n::T("translate.error.lockfile_load_failed"), disk.error()));
  }
  const std::unordered_map<std::string, std::string> lockfile_map =
      disk->has_value() ? (*disk)->BuildSourceMap()
                        : std::unordered_map<std::string, std::string>();

  // Stays unset until an extraction succeeds, which keeps "not extracted" apart from "extracted,
  // but no strings found".
  std::optional<std::vector<frameworks::StringEntry>> extracted;
  StringIdentities identities;
  auto extract = [&]() -> clierror::Status {
    auto entries = adapter.ExtractStrings(config.source_paths);
    // Reported before the result is checked, so warnings are shown even when the extraction
    // failed.
    DrainAndReportExtractionWarnings(run, adapter);
    if (!entries) return clierror::Fail(entries.error());
    // Must come before the entries are moved into `extracted` below.
    identities = IdentifyStrings(*entries, adapter.KeysAreSourceTexts());
    if (disk->has_value() && !adapter.KeysAreSourceTexts()) {
      identities.SetLockfileHoldsFileCopies((*disk)->HoldsFileCopies());
    }
    extracted = std::move(*entries);
    return {};
  };
  // Without a lockfile map the results could not be routed at all: extract before fetching.
  if (lockfile_map.empty()) {
    // Here a failed extraction is fatal, unlike the later call inside the loop, which has the
    // lockfile map to fall back on.
    if (auto st = extract(); !st) {
      return clierror::Fail(
          clierror::Prefix(i18n::T("translate.error.extraction_failed"), st.error()));
    }
  }
  const std::string default_source_path =
      config.source_paths.empty() ? std::string() : config.source_paths.front();

  // The listing's closing empty line stands before this one (the question between them leaves
  // nothing on screen).
  run.TPrintln("translate.pending.fetching");

  // Gives the references below something to bind to when there was no extraction, without copying
  // a list.
  static const std::vector<frameworks::StringEntry> kNoEntries;
  // Set at the first usable result. If every fetch fails and the lockfile gave a map, the sources
  // are not extracted at all.
  bool prepared = false;
  api::SourceMap source_map;
  std::vector<api::PluralItem> request_plurals;
  int64_t succeeded = 0;
  int64_t failed = 0;
  // Kept apart from `failed` because replies that are too large must not make the step fail: with
  // 0 succeeded, 0 failed and 2 of these it still returns success.
  int64_t unfetchable = 0;
  // A job listed for two languages has one result, which cannot be for both.
  std::map<std::string, std::set<std::string>> languages_of_id;
  // Filled from all jobs before the loop, so the first listing of a shared id is refused too. If
  // one id is listed for "de" and "fr", both fail without a request. The same id listed twice for
  // one language counts as one language and passes.
  for (const api::PendingJobSummary& job : jobs) {
    languages_of_id[job.job_id].insert(job.target_language);
  }
  for (const api::PendingJobSummary& job : jobs) {
    const std::string& language = job.target_language;
    const std::string shown_language = api::EscapeControls(language);
    run.Println(
        i18n::TWithData("translate.pending.fetching_language", {{"Language", shown_language}}));
    auto fetch_failed = [&](const std::string& error) {
      run.Println(i18n::TWithData("translate.pending.error.fetch_result_failed",
                                  {{"Language", shown_language}, {"Error", error}}));
      ++failed;
    };
    if (const std::set<std::string>& listed = languages_of_id[job.job_id]; listed.size() > 1) {
      fetch_failed(api::EscapeControls(
          "the service lists this job for the languages " +
          platform::Join(std::vector<std::string>(listed.begin(), listed.end()), ", ")));
      continue;
    }
    auto result = client.GetTranslationJobResult(run.ctx(), job.job_id);
    // Has to stand before the general error check, which would count this as an ordinary failure.
    if (!result && result.error().As<api::ReplyTooLargeDetail>() != nullptr) {
      // Asked again, it would be as large: it blocks no run. The job stays pending.
      run.Println(
          i18n::TWithData("translate.pending.error.fetch_result_failed",
                          {{"Language", shown_language}, {"Error", result.error().Text()}}));
      run.Println(
          i18n::TWithData("translate.pending.error.unfetchable", {{"Language", shown_language}}));
      ++unfetchable;
      continue;
    }
    if (!result) {
      fetch_failed(result.error().Text());
      continue;
    }
    // Checked before anything is written, so a result for another job or language does not reach
    // the files.
    if (auto foreign = ForeignResultError(*result, job.job_id, language)) {
      fetch_failed(foreign->Text());
      continue;
    }

    if (!prepared) {
      prepared = true;
      // Extraction only serves plural sources and routing here: a failure leaves the lockfile
      // map alone to route the results.
      if (!extracted) (void)extract();
      const std::vector<frameworks::StringEntry>& entries = extracted ? *extracted : kNoEntries;
      if (!entries.empty()) request_plurals = api::GroupStrings(entries).plurals;
      source_map = PendingSourceMap(lockfile_map, entries);
    }

    // Done before grouping, so that dropped translations are neither routed nor written. The
    // ability is passed as a pointer, which is null for adapters without it.
    DropUnsafeTranslations(*result, frameworks::QueryAbility<frameworks::InPlaceUpdater>(adapter));
    WriteGroups groups =
        PendingResultGroups(*result, source_map, request_plurals, default_source_path);
    // Only what the current source still needs: no foreign keys, no hand translation replaced.
    KeepStillNeeded(groups, adapter, config.source_paths, extracted ? *extracted : kNoEntries,
                    identities, lockfile_map, disk->has_value() ? &**disk : nullptr, language);
    // On failure the loop skips the acknowledgement below and goes on with the next job. The path
    // is put before the error only when the failure names one.
    auto written = UpdateGroupsTransactional(adapter, language, groups);
    if (!written) {
      const GroupsWriteFailure& failure = written.error();
      const std::string error = failure.source_path.empty()
                                    ? failure.err.Text()
                                    : failure.source_path + ": " + failure.err.Text();
      run.Println(i18n::TWithData("translate.pending.error.write_failed",
                                  {{"Language", shown_language}, {"Error", error}}));
      ++failed;
      continue;
    }
    // Strings the service could not translate do not make the job fail: the rest is written, and
    // the job is acknowledged and counted as succeeded.
    if (!result->failed_strings.empty()) {
      run.Println(
          i18n::TWithData("translate.pending.partial_success",
                          {{"Language", shown_language},
                           {"SuccessCount", std::to_string(CountEntries(groups))},
                           {"FailedCount", std::to_string(result->failed_strings.size())}}));
    }
    // The files are already written, so a failed acknowledgement is only printed and the job still
    // counts as succeeded.
    if (auto ack = client.AcknowledgeJob(run.ctx(), job.job_id); !ack) {
      run.Println(i18n::TWithData("translate.pending.error.acknowledge_failed",
                                  {{"Language", shown_language}, {"Error", ack.error().Text()}}));
    }
    ++succeeded;
  }

  run.Println("");
  // The summary adds both kinds of failure, whereas the check below looks at `failed` alone: 1
  // failed and 1 too large with no success ends in an error.
  if (failed + unfetchable > 0) {
    run.Println(i18n::TWithData("translate.pending.summary",
                                {{"SuccessCount", std::to_string(succeeded)},
                                 {"FailedCount", std::to_string(failed + unfetchable)}}));
  } else {
    run.Println(
        i18n::TWithData("translate.pending.success", {{"Count", std::to_string(succeeded)}}));
  }
  if (succeeded == 0 && failed > 0) {
    return clierror::Fail(clierror::Plain(i18n::T("translate.pending.error.all_failed")));
  }
  return {};
}

// Returns true when the run should stop here, false when it should go on. False also covers the
// cases with no pending jobs and with the fetch declined, where no second question is asked.
clierror::Result<bool> CheckPendingResults(const RunContext& run, api::APIClient& client,
                                           const config::Config& config,
                                           const TranslateOptions& options) {
  auto jobs = client.GetPendingJobs(run.ctx());
  if (!jobs) {
    return clierror::Fail(
        clierror::Prefix(i18n::T("translate.pending.error.fetch_failed"), jobs.error()));
  }
  if (jobs->empty()) return false;

  PrintPendingJobs(run, *jobs);
  auto fetch = PromptPendingAction(run, options.yes);
  if (!fetch) return clierror::Fail(fetch.error());
  if (!*fetch) return false;

  if (auto st = FetchAndWritePendingResults(run, client, config, *jobs); !st) {
    return clierror::Fail(st.error());
  }
  auto go_on = PromptContinueAfterPending(run, options.yes);
  if (!go_on) return clierror::Fail(go_on.error());
  // Inverted, since the prompt answers "continue?" and the caller is told "stop?". With `yes` set,
  // a successful fetch therefore returns false.
  return !*go_on;
}

}  // namespace velkorin::commands
