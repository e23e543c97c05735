// Result collection: the result of every completed job is downloaded by up to four workers,
// with one line per job as each download finishes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/packed_translations.h"
#include "api/types.h"
#include "commands/shared/run_context.h"
#include "commands/translate/jobs.h"
#include "platform/context.h"

namespace velkorin::commands {

/// The downloaded results, one per successful download.
using ResultsMap = std::map<TranslationJobKey, api::TranslateResultResponse>;

/// The translations of downloaded results, packed until their language is written, by job key.
using PackedResults = std::map<TranslationJobKey, api::PackedTranslations>;

/// The downloaded results and the jobs whose download failed (in the order of their failures).
/// The translations of each result are in `packed`, not in `results`.
struct CollectedResults {
  ResultsMap results;
  PackedResults packed;
  std::vector<TranslationJobKey> failed_keys;
};

/// Downloads the results of `completed` (no retry); never fails as a whole.
CollectedResults CollectResults(const RunContext& run, api::APIClient& client,
                                const JobTable& completed);

/// Why `result`, downloaded for job `job_id` of `language`, is not that job's own: it names
/// another job, or a failure in it names another target language. None when it is (a result
/// that names no job is taken as the job's).
std::optional<clierror::Error> ForeignResultError(const api::TranslateResultResponse& result,
                                                  const std::string& job_id,
                                                  const std::string& language);

/// The strings of a result: plain strings, plus every plural form, plus every array item.
int64_t CountGroupedTranslationEntries(const api::TranslateResultResponse& result);

}  // namespace velkorin::commands
