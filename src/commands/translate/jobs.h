// Job chunking and creation: each target language's strings are packed into chunks that never
// split a plural group or an array and stay within 400 entries and 80,000 content bytes; each
// chunk becomes one job, created by up to four workers with retries of rate-limited requests.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/types.h"
#include "clierror/error.h"
#include "commands/shared/run_context.h"
#include "commands/translate/scan.h"
#include "config/config.h"
#include "frameworks/adapter.h"
#include "platform/context.h"

namespace velkorin::commands {

/// One job: one chunk of one target language. A plain value, ordered by language (byte order)
/// and then chunk index; usable as a map key.
struct TranslationJobKey {
  /// The target language code exactly as the scan gives it.
  std::string language;
  /// 1-based position of the chunk within the language.
  int chunk_index = 1;
  /// Number of chunks of the language (1 for a single chunk, never 0).
  int chunk_total = 1;

  /// The language itself; used wherever languages rather than jobs are counted or listed.
  const std::string& BaseLanguage() const { return language; }
  /// "fr" for a single chunk, else "fr (chunk 2/3)".
  std::string Label() const {
    if (chunk_total <= 1) return language;
    return language + " (chunk " + std::to_string(chunk_index) + "/" + std::to_string(chunk_total) +
           ")";
  }

  // Members compare in declaration order: language, then chunk index (then total, which is
  // the same for every chunk of one language).
  auto operator<=>(const TranslationJobKey&) const = default;
  bool operator==(const TranslationJobKey&) const = default;
};

/// The created jobs: job key to the service's record of the job (with display_string_count set).
using JobTable = std::map<TranslationJobKey, api::TranslateJobResponse>;

/// Sorts keys in job-key order (language, then chunk index).
void SortJobKeys(std::vector<TranslationJobKey>& keys);
/// The keys of a job table in job-key order.
std::vector<TranslationJobKey> SortedJobKeys(const JobTable& jobs);

/// Most entries in one chunk, and most content bytes (unless one group is larger by itself).
inline constexpr int64_t kMaxChunkEntries = 400;
inline constexpr int64_t kMaxChunkContentChars = 80000;
/// Most creation attempts of one rate-limited job.
inline constexpr int kMaxCreateAttempts = 10;

/// Entries that must travel in one chunk: one plural group or one array (of one file and key),
/// or a single plain string.
struct EntryChunkGroup {
  std::vector<frameworks::StringEntry> entries;
  int64_t item_count = 0;
  int64_t content_chars = 0;
};

/// One job to create: its key, its language and its chunk of entries.
struct PendingJobInput {
  TranslationJobKey job_key;
  std::string target_language;
  std::vector<frameworks::StringEntry> entries;
};

/// What the creation line reports about a chunk.
struct JobInputMetrics {
  int64_t entry_count = 0;
  /// Over non-array entries: for each value that occurs k > 1 times, k - 1.
  int64_t duplicate_non_array_source_text_count = 0;
};

/// The key {language, index, total} of a chunk (1, 1 for a single chunk).
TranslationJobKey NewTranslationJobKey(const std::string& language, int chunk_index,
                                       int chunk_total);

/// The byte lengths of key, value and comment plus each placeholder's pattern, example and id.
int64_t EstimateEntryContentChars(const frameworks::StringEntry& entry);

/// The grouping key of the entry at `index`: "plural:FILE:KEY", "array:FILE:KEY", or
/// "string:INDEX" for a plain string.
std::string ChunkGroupKey(size_t index, const frameworks::StringEntry& entry);

/// The entries gathered into groups that never split, in the order of their first entries.
std::vector<EntryChunkGroup> BuildChunkGroups(const std::vector<frameworks::StringEntry>& entries);

/// The groups packed in order into chunks within both limits (0 or less: no limit); a chunk
/// is closed before a group that would pass a limit, so a larger group stands alone.
std::vector<std::vector<frameworks::StringEntry>> ChunkEntriesForLanguage(
    const std::vector<frameworks::StringEntry>& entries, int64_t entry_limit,
    int64_t content_limit);

/// Every chunk of every language (languages in byte order), in the order jobs are created.
std::vector<PendingJobInput> BuildPendingJobInputs(const StringsByLanguage& strings_by_language);

/// One job to create, its entries shared with the scan's lists rather than copied.
struct PlannedJob {
  TranslationJobKey job_key;
  EntryList entries;
  /// The job's input, with a copy of its entries (for as long as its request is built).
  PendingJobInput Input() const;
};

/// What each job sent, shared with the scan's lists.
using SentByJob = std::map<TranslationJobKey, EntryList>;

/// The jobs of BuildPendingJobInputs, in the same order, without copies of the entries.
std::vector<PlannedJob> PlanPendingJobs(const StringsByLanguage& strings_by_language);
/// The jobs of one language's list, in chunk order.
std::vector<PlannedJob> PlanLanguageJobs(const std::string& language, const EntryList& entries);

/// The keys of the jobs of BuildPendingJobInputs, in the same order.
std::vector<TranslationJobKey> PendingJobKeys(const StringsByLanguage& strings_by_language);

/// The counts of a chunk.
JobInputMetrics MeasureJobInputEntries(const std::vector<frameworks::StringEntry>& entries);
JobInputMetrics MeasureJobInputEntries(const EntryList& entries);

/// How many of a chunk's strings the service merged as identical source text.
int64_t InferredIdenticalSourceDedupCount(const JobInputMetrics& metrics,
                                          const api::TranslateJobResponse& response);

/// The creation request of one chunk, with the configuration's style settings.
api::TranslateRequest BuildTranslateRequest(const config::Config& config,
                                            const PendingJobInput& input);
/// The same for a planned job, from the scan's entries it views.
api::TranslateRequest BuildTranslateRequest(const config::Config& config, const PlannedJob& job);

/// The wait before retry `attempt` (from 0) when the service named none: 2 s doubled per
/// attempt, at most 30 s.
std::chrono::nanoseconds FallbackBackoffForAttempt(int attempt);

/// Creates one job; a 429 is retried (at most 10 attempts) after the service's delay or the
/// fallback backoff, plus jitter, on the run's clock. Other errors return at once.
clierror::Result<api::TranslateJobResponse> CreateJobWithRetries(
    const RunContext& run, api::APIClient& client, const api::TranslateRequest& request);

/// Creates one job per chunk with up to four workers, printing a line per job as the workers
/// finish. Fails with "translate.jobs.error.all_failed" when no job was created.
clierror::Result<JobTable> CreatePendingJobs(const RunContext& run, api::APIClient& client,
                                             const config::Config& config, const ScanResult& scan);

}  // namespace velkorin::commands
