// Transactional write-back: each downloaded result is checked against what its job sent, turned
// back into string entries and written through the adapter's in-place update in a transaction
// (transaction.h): either every file is updated, or every file is put back exactly as it was.
// The jobs of a language share one transaction; if it fails, each job gets its own, so a failed
// job does not stop the others and counts as not written.
//
// After the writes, the finishing steps run: acknowledgement and lockfile update, the failure
// report and the completion line.
#pragma once

#include <expected>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "api/grouping.h"
#include "api/types.h"
#include "clierror/error.h"
#include "commands/shared/run_context.h"
#include "commands/translate/finalize.h"
#include "commands/translate/report.h"
#include "commands/translate/result_check.h"
#include "commands/translate/results.h"
#include "commands/translate/scan.h"
#include "commands/translate/transaction.h"
#include "config/config.h"
#include "frameworks/adapter.h"
#include "platform/context.h"

namespace velkorin::commands {

/// What the write-back did, for the summary and the JSON document.
struct WriteResult {
  /// The distinct target files written, sorted.
  std::vector<std::string> files_updated;
  /// The keys of the jobs written, in the order in which they were written.
  std::vector<TranslationJobKey> written_langs;
  /// The failed ids of all results, sorted.
  std::vector<std::string> failed_strings;
  /// The plural-form failures of the report, ordered by id.
  std::vector<PluralFormFailure> failed_plural_forms;
};

/// What the writes of all jobs did.
struct WriteTranslationsOutcome {
  /// Keys of the jobs written, in writing order.
  std::vector<TranslationJobKey> written_keys;
  /// The distinct files written, sorted.
  std::vector<std::string> files_updated;
  /// The failed ids of every result, written or not.
  std::set<std::string> failed_ids;
  /// What the written jobs returned (also the entries not needed, which were not written),
  /// gathered job by job, so no job's entries outlive its language's write.
  ReturnedTranslations returned;
};

/// Writes every result, acknowledges the written jobs, updates and saves the lockfile, prints
/// the failure report and the completion line. Fails when no job was written, or with the
/// lockfile save error.
clierror::Result<WriteResult> WriteAndFinalize(const RunContext& run, JobAcknowledger& acknowledger,
                                               const config::Config& config, ScanResult& scan,
                                               const ResultsMap& results,
                                               const std::string& lockfile_path);

/// The same for the results of this run's downloads, whose translations are packed: each job's
/// translations are unpacked only while they are checked and while their language is written,
/// and released then. What stays in `collected.results` (job ids, usage, cost, failures) is what
/// the summaries read after the write-back.
clierror::Result<WriteResult> WriteAndFinalizeCollected(
    const RunContext& run, JobAcknowledger& acknowledger, const config::Config& config,
    ScanResult& scan, CollectedResults& collected, const std::string& lockfile_path);

/// Writes the results language by language, in job-key order, and prints a line per job. The
/// jobs of a language are written in one transaction, so each target file is read and written
/// once; when that fails, each job is written as its own transaction (a job that cannot be
/// written leaves the others written and its own files as they were). A language of
/// `needed_by_language` gets only what it names written (see EntriesToWrite in result_check.h).
/// The plural groups of `results` get their sources from what was sent. Once a language is
/// written, the translations of its results are released (their failures stay for the report).
WriteTranslationsOutcome WriteTranslations(
    const RunContext& run, frameworks::FrameworkAdapter& adapter, const api::SourceMap& source_map,
    const std::string& default_source_path, const SentByJob& sent_by_job,
    const std::map<std::string, NeededTargets>& needed_by_language, ResultsMap& results,
    PackedResults* packed = nullptr);

}  // namespace velkorin::commands
