// Completed jobs of earlier runs that were never written and acknowledged: listed before the
// scan, optionally fetched and written first (with the same per-job transaction as a normal
// run) and acknowledged. The lockfile is neither updated nor saved for them.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/client.h"
#include "api/grouping.h"
#include "api/types.h"
#include "clierror/error.h"
#include "commands/shared/run_context.h"
#include "commands/translate/options.h"
#include "commands/translate/writeback.h"
#include "config/config.h"
#include "frameworks/adapter.h"
#include "platform/context.h"

namespace velkorin::commands {

/// Offers the results of earlier runs before the scan. Gives true when the user chose to end
/// the run after fetching them (the driver turns that into a cancellation), or an error: the
/// listing failed, a prompt failed or was cancelled, or no retrieval succeeded.
clierror::Result<bool> CheckPendingResults(const RunContext& run, api::APIClient& client,
                                           const config::Config& config,
                                           const TranslateOptions& options);

/// Whether to fetch the pending results (asked unless `yes`); a cancelled prompt gives the
/// cancellation error "translate.pending.cancelled".
clierror::Result<bool> PromptPendingAction(const RunContext& run, bool yes);

/// Whether to go on to a new translation after fetching (asked unless `yes`); a cancelled
/// prompt gives the cancellation error "translate.pending.cancelled".
clierror::Result<bool> PromptContinueAfterPending(const RunContext& run, bool yes);

/// Downloads, writes and acknowledges each pending job in the service's order; each job fails
/// alone. Fails when the adapter, the lockfile or a needed first extraction fails, or when no
/// job succeeded.
clierror::Status FetchAndWritePendingResults(const RunContext& run, api::APIClient& client,
                                             const config::Config& config,
                                             const std::vector<api::PendingJobSummary>& jobs);

/// A job id as the listing shows it: its first eight bytes, or "unknown" when empty.
std::string ShortPendingJobID(std::string_view job_id);

/// The source map results of earlier runs are routed through: every id of the lockfile's
/// source-file map, and for ids it lacks, the file of the freshly extracted entry.
api::SourceMap PendingSourceMap(const std::unordered_map<std::string, std::string>& lockfile_map,
                                const std::vector<frameworks::StringEntry>& extracted);

/// The entries of a pending result to write, grouped by source file (`default_source_path`
/// for entries without one). Array positions that came back empty are left out: a job that
/// sent some items of an array gets the others back as empty padding, which must not blank
/// what the target holds.
WriteGroups PendingResultGroups(const api::TranslateResultResponse& result,
                                const api::SourceMap& source_map,
                                const std::vector<api::PluralItem>& request_plurals,
                                const std::string& default_source_path);

}  // namespace velkorin::commands
