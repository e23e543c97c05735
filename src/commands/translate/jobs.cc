/*
 * Turns the scanned strings of each language into translation jobs and asks the service to create
 * them. Entries are first gathered into groups that must stay together, then the groups are packed
 * greedily into chunks, and each chunk becomes one job with a key that names its language and its
 * place among that language's chunks. Creation runs through RunJobWorkers: a worker measures its
 * entries, builds the request and sends it with retries, and a completion callback records the
 * answer. The table returned holds just the jobs whose ids were unique.
 */
#include "commands/translate/jobs.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "api/errors.h"
#include "api/grouping.h"
#include "commands/translate/confirm.h"
#include "i18n/i18n.h"
#include "platform/strings.h"

namespace velkorin::commands {

namespace {

using frameworks::StringEntry;

// What a worker hands to the completion callback. The worker sets either response or err, not
// both, and fills job_key and metrics in both cases, so a failure can still be labelled.
struct JobCreationResult {
  TranslationJobKey job_key;
  JobInputMetrics metrics;
  std::optional<api::TranslateJobResponse> response;
  std::optional<clierror::Error> err;
};

}  // namespace

// ---- job keys ----

void SortJobKeys(std::vector<TranslationJobKey>& keys) { std::ranges::sort(keys); }

// Sorting a copy of the keys gives callers an order that doesn't depend on how JobTable iterates.
std::vector<TranslationJobKey> SortedJobKeys(const JobTable& jobs) {
  std::vector<TranslationJobKey> keys;
  keys.reserve(jobs.size());
  for (const auto& [key, job] : jobs) keys.push_back(key);
  SortJobKeys(keys);
  return keys;
}

// ---- chunking ----

TranslationJobKey NewTranslationJobKey(const std::string& language, int chunk_index,
                                       int chunk_total) {
  // A language that fits in one chunk gets the key 1 of 1 whatever index was passed, so an unsplit
  // job has a single possible key.
  if (chunk_total <= 1) return TranslationJobKey{language, 1, 1};
  return TranslationJobKey{language, chunk_index, chunk_total};
}

// Sums string sizes, so the unit is bytes: an accented letter that takes two bytes in UTF-8 counts
// as 2. Key "ok" with value "Fine" and nothing else counts 6.
int64_t EstimateEntryContentChars(const StringEntry& entry) {
  size_t n = entry.key.size() + entry.value.size() + entry.comment.size();
  for (const auto& p : entry.placeholders) n += p.pattern.size() + p.example.size() + p.id.size();
  return static_cast<int64_t>(n);
}

// Entries with equal keys end up in one chunk. The plural test comes first, so an entry with both
// a plural form and an array index is grouped as a plural. The file is part of the key, which
// keeps equal names in different files apart; a plain string uses its index and so matches no
// other entry.
std::string ChunkGroupKey(size_t index, const StringEntry& entry) {
  if (!entry.plural_form.empty()) return "plural:" + entry.file + ":" + entry.key;
  if (entry.array_index < 0) return "string:" + std::to_string(index);
  return "array:" + entry.file + ":" + entry.key;
}

namespace {

// The groups of a list of entries, flat: entries in group order (`order`, a group's entries in
// extraction order), where each group starts there, and its counts. No list per group: most
// groups are a single plain string.
struct PositionGroups {
  std::vector<size_t> order;
  std::vector<size_t> start;  // one more than there are groups
  std::vector<int64_t> item_count;
  std::vector<int64_t> content_chars;
  // Counted from item_count, so BuildPositionGroups must append to item_count and content_chars
  // together.
  size_t size() const { return item_count.size(); }
};

// Groups are numbered by first appearance, even if their members are scattered. For plain A, item
// 0 of array X, plain B, item 1 of X, group_of is 0, 1, 2, 1, item_count is 1, 2, 1, start is 0,
// 1, 3, 4 and order is 0, 1, 3, 2.
template <typename Entries>
PositionGroups BuildPositionGroups(const Entries& entries) {
  PositionGroups groups;
  std::vector<size_t> group_of(entries.size());
  std::unordered_map<std::string, size_t> position;
  for (size_t i = 0; i < entries.size(); ++i) {
    const StringEntry& e = entries[i];
    size_t at;
    if (e.plural_form.empty() && e.array_index < 0) {
      // A plain string is always a group of its own; no key lookup needed.
      at = groups.size();
    } else {
      // Offers the next free group number. A new key takes it, which makes the test below open a
      // group; a known key gives back its earlier, smaller number.
      at = position.try_emplace(ChunkGroupKey(i, e), groups.size()).first->second;
    }
    if (at == groups.size()) {
      groups.item_count.push_back(0);
      groups.content_chars.push_back(0);
    }
    group_of[i] = at;
    groups.item_count[at] += 1;
    groups.content_chars[at] += EstimateEntryContentChars(e);
  }
  // Running totals of the counts: group g occupies order from start[g] up to, but not including,
  // start[g + 1]. The extra last element lets the final group be read the same way.
  groups.start.assign(groups.size() + 1, 0);
  for (size_t g = 0; g < groups.size(); ++g) {
    groups.start[g + 1] = groups.start[g] + static_cast<size_t>(groups.item_count[g]);
  }
  // One write cursor per group, beginning at the group's start. Walking the entries in ascending
  // order below is what keeps extraction order inside a group.
  std::vector<size_t> next(groups.start.begin(), groups.start.end() - 1);
  groups.order.resize(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) groups.order[next[group_of[i]]++] = i;
  return groups;
}

// Packs whole groups in order and never splits one. With an entry limit of 3 and groups of 2, 2
// and 1 entries, the second group would make 4, so the first chunk closes with 2 entries; the
// second then takes 2 + 1 = 3.
template <typename Entries>
std::vector<std::vector<size_t>> ChunkPositions(const Entries& entries, int64_t entry_limit,
                                                int64_t content_limit) {
  std::vector<std::vector<size_t>> chunks;
  // No entries means no chunks, so a language without strings yields no job.
  if (entries.empty()) return chunks;
  // A limit of zero or less switches that check off: the entry limit becomes the full entry count,
  // which can't be exceeded.
  const int64_t max_entries = entry_limit > 0 ? entry_limit : static_cast<int64_t>(entries.size());
  const int64_t max_content = content_limit > 0 ? content_limit : 1000000000;

  const PositionGroups groups = BuildPositionGroups(entries);
  std::vector<size_t> current;
  int64_t count = 0;
  int64_t content = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    // The check is skipped while the chunk is empty, so a group larger than a limit still gets a
    // chunk of its own and no empty chunk is emitted.
    if (!current.empty() && (count + groups.item_count[g] > max_entries ||
                             content + groups.content_chars[g] > max_content)) {
      chunks.push_back(std::move(current));
      // A moved-from vector has unspecified contents, so it is cleared before being filled again.
      current.clear();
      count = 0;
      content = 0;
    }
    current.insert(current.end(), groups.order.begin() + groups.start[g],
                   groups.order.begin() + groups.start[g + 1]);
    count += groups.item_count[g];
    content += groups.content_chars[g];
  }
  if (!current.empty()) chunks.push_back(std::move(current));
  return chunks;
}

}  // namespace

// Exposes the grouping that chunking uses, with the entries copied out, so both views always agree
// on what belongs together.
std::vector<EntryChunkGroup> BuildChunkGroups(const std::vector<StringEntry>& entries) {
  std::vector<EntryChunkGroup> out;
  const PositionGroups groups = BuildPositionGroups(entries);
  for (size_t g = 0; g < groups.size(); ++g) {
    EntryChunkGroup& group = out.emplace_back();
    group.entries.reserve(groups.start[g + 1] - groups.start[g]);
    for (size_t k = groups.start[g]; k < groups.start[g + 1]; ++k) {
      group.entries.push_back(entries[groups.order[k]]);
    }
    group.item_count = groups.item_count[g];
    group.content_chars = groups.content_chars[g];
  }
  return out;
}

std::vector<std::vector<StringEntry>> ChunkEntriesForLanguage(
    const std::vector<StringEntry>& entries, int64_t entry_limit, int64_t content_limit) {
  std::vector<std::vector<StringEntry>> chunks;
  for (const std::vector<size_t>& positions : ChunkPositions(entries, entry_limit, content_limit)) {
    std::vector<StringEntry>& chunk = chunks.emplace_back();
    chunk.reserve(positions.size());
    for (size_t i : positions) chunk.push_back(entries[i]);
  }
  return chunks;
}

// Chunk numbers start at 1, and the total must be known before the first key is made, so all
// chunking is done up front.
std::vector<PlannedJob> PlanLanguageJobs(const std::string& language, const EntryList& entries) {
  std::vector<PlannedJob> plans;
  auto chunks = ChunkPositions(entries, kMaxChunkEntries, kMaxChunkContentChars);
  const int total = static_cast<int>(chunks.size());
  for (int j = 0; j < total; ++j) {
    plans.push_back(
        PlannedJob{NewTranslationJobKey(language, j + 1, total), entries.Subset(chunks[j])});
  }
  return plans;
}

std::vector<PlannedJob> PlanPendingJobs(const StringsByLanguage& strings_by_language) {
  std::vector<PlannedJob> plans;
  // The map iterates its languages in ascending byte order already.
  for (const auto& [language, entries] : strings_by_language) {
    for (PlannedJob& plan : PlanLanguageJobs(language, entries)) plans.push_back(std::move(plan));
  }
  return plans;
}

// Must give the same keys in the same order as PlanPendingJobs. Both rely on ChunkPositions with
// the same two limits, so a change to chunking in one has to be made in the other.
std::vector<TranslationJobKey> PendingJobKeys(const StringsByLanguage& strings_by_language) {
  std::vector<TranslationJobKey> keys;
  for (const auto& [language, entries] : strings_by_language) {
    const int total =
        static_cast<int>(ChunkPositions(entries, kMaxChunkEntries, kMaxChunkContentChars).size());
    for (int j = 0; j < total; ++j) keys.push_back(NewTranslationJobKey(language, j + 1, total));
  }
  return keys;
}

PendingJobInput PlannedJob::Input() const {
  return PendingJobInput{job_key, job_key.language, entries.ToVector()};
}

std::vector<PendingJobInput> BuildPendingJobInputs(const StringsByLanguage& strings_by_language) {
  std::vector<PendingJobInput> inputs;
  for (const PlannedJob& plan : PlanPendingJobs(strings_by_language)) {
    inputs.push_back(plan.Input());
  }
  return inputs;
}

namespace {

// Counts repeats beyond the first occurrence: three plain entries with the value "Save" add 2.
// Array items count as entries but not as repeats. The map's keys are views into the entries' own
// text, so the entries must outlive it.
template <typename Entries>
JobInputMetrics Measure(const Entries& entries) {
  JobInputMetrics m;
  m.entry_count = static_cast<int64_t>(entries.size());
  std::unordered_map<std::string_view, int64_t> seen;
  seen.reserve(entries.size());
  for (const StringEntry& e : entries) {
    if (e.array_index >= 0) continue;
    if (++seen[e.value] > 1) ++m.duplicate_non_array_source_text_count;
  }
  return m;
}

void ApplyStyle(const config::Config& config, const std::string& target_language,
                api::TranslateRequest& request) {
  request.framework = config.framework;
  request.source_language = config.source_language;
  request.target_language = target_language;
  request.do_not_translate = config.do_not_translate;
  request.tone = config.tone;
  request.politeness = config.politeness;
  request.domain = config.domain;
  request.audience = config.audience;
}

}  // namespace

JobInputMetrics MeasureJobInputEntries(const std::vector<StringEntry>& entries) {
  return Measure(entries);
}

JobInputMetrics MeasureJobInputEntries(const EntryList& entries) { return Measure(entries); }

// Estimates how many entries the service merged because their source text was identical. The
// shortfall in string_count is credited only up to the repeats measured: 10 entries, 3 repeats and
// a count of 8 give 2, while a count of 5 gives 3.
int64_t InferredIdenticalSourceDedupCount(const JobInputMetrics& metrics,
                                          const api::TranslateJobResponse& response) {
  if (metrics.entry_count <= response.string_count ||
      metrics.duplicate_non_array_source_text_count <= 0) {
    return 0;
  }
  return std::min(metrics.duplicate_non_array_source_text_count,
                  metrics.entry_count - response.string_count);
}

api::TranslateRequest BuildTranslateRequest(const config::Config& config,
                                            const PendingJobInput& input) {
  api::TranslateRequest request;
  static_cast<api::GroupedStrings&>(request) = api::GroupStrings(input.entries);
  ApplyStyle(config, input.target_language, request);
  return request;
}

// Groups through pointers to avoid copying entries, so the job must stay alive while GroupStrings
// reads them. The cast assigns just the grouped-strings base of the request; ApplyStyle then fills
// in the settings.
api::TranslateRequest BuildTranslateRequest(const config::Config& config, const PlannedJob& job) {
  std::vector<const StringEntry*> entries;
  entries.reserve(job.entries.size());
  for (const StringEntry& e : job.entries) entries.push_back(&e);
  api::TranslateRequest request;
  static_cast<api::GroupedStrings&>(request) = api::GroupStrings(entries);
  ApplyStyle(config, job.job_key.language, request);
  return request;
}

// ---- creation ----

std::chrono::nanoseconds FallbackBackoffForAttempt(int attempt) {
  constexpr std::chrono::nanoseconds kCap = std::chrono::seconds(30);
  if (attempt < 0) attempt = 0;
  // Returning here also keeps the shift below small for large attempt numbers.
  if (attempt >= 4) return kCap;
  return std::min<std::chrono::nanoseconds>(std::chrono::seconds(2) * (int64_t{1} << attempt),
                                            kCap);
}

// Retries only rate-limit errors; any other error goes straight back to the caller, as does the
// last permitted attempt, without a further wait. A failed sleep ends the loop with the sleep's
// own error.
clierror::Result<api::TranslateJobResponse> CreateJobWithRetries(
    const RunContext& run, api::APIClient& client, const api::TranslateRequest& request) {
  constexpr std::chrono::nanoseconds kCap = std::chrono::seconds(30);
  for (int attempt = 0;; ++attempt) {
    auto created = client.CreateTranslationJob(run.ctx(), request);
    if (created) return created;
    auto [limited, retry_after] = api::IsRateLimitedError(created.error());
    if (!limited || attempt + 1 >= kMaxCreateAttempts) return created;
    std::chrono::nanoseconds base = retry_after > std::chrono::nanoseconds(0)
                                        ? retry_after
                                        : FallbackBackoffForAttempt(attempt);
    // The cap also applies to a wait requested by the service, so a retry_after of 120 seconds
    // becomes 30. Jitter is added afterwards and isn't capped.
    base = std::min(base, kCap);
    std::chrono::nanoseconds total = base + run.waits.retry_jitter(base);
    if (auto slept = run.Sleep(total); !slept) {
      return clierror::Fail(slept.error());
    }
  }
}

clierror::Result<JobTable> CreatePendingJobs(const RunContext& run, api::APIClient& client,
                                             const config::Config& config, const ScanResult& scan) {
  run.Println("");
  run.TPrintln("translate.jobs.creating");
  run.out().flush();

  // Each worker builds its job's request from the scan's entries, without a copy of them.
  const std::vector<PlannedJob> plans = PlanPendingJobs(scan.strings_by_language);
  JobTable jobs;
  // Nothing to plan is reported with the same error as a run in which no job survives.
  if (plans.empty())
    return clierror::Fail(clierror::Plain(i18n::T("translate.jobs.error.all_failed")));

  std::vector<TranslationJobKey> keys;
  // Holds pointers into plans, which is const and outlives the workers, so they stay valid.
  std::map<TranslationJobKey, const PlannedJob*> by_key;
  for (const PlannedJob& plan : plans) {
    keys.push_back(plan.job_key);
    by_key[plan.job_key] = &plan;
  }
  std::vector<std::string> failed_labels;
  std::map<std::string, TranslationJobKey> job_of_id;
  auto fail = [&](const std::string& label, const std::string& error) {
    run.Println(i18n::TWithData("translate.jobs.error.create_failed",
                                {{"Language", label}, {"Error", error}}));
    failed_labels.push_back(label);
  };
  // Workers take the inputs in creation order; the lines appear in the order they finish.
  RunJobWorkers<JobCreationResult>(
      run, keys,
      [&](const TranslationJobKey& key) {
        const PlannedJob& plan = *by_key.at(key);
        JobCreationResult r;
        r.job_key = key;
        r.metrics = MeasureJobInputEntries(plan.entries);
        auto created = CreateJobWithRetries(run, client, BuildTranslateRequest(config, plan));
        if (created) {
          r.response = std::move(*created);
        } else {
          r.err = created.error();
        }
        return r;
      },
      [&](JobCreationResult r) {
        const std::string label = r.job_key.Label();
        if (r.err) {
          fail(label, r.err->Text());
        } else if (auto known = job_of_id.find(r.response->job_id); known != job_of_id.end()) {
          // One id for two jobs: neither job's status nor its result can be told from the
          // other's, so neither is confirmed.
          const std::string other = known->second.Label();
          fail(label, "the service gave this job the id of the " + other + " job");
          // The id stays in job_of_id after the erase, so a third job with it is caught too. By
          // then erase returns 0, and the first job isn't reported as failed twice.
          if (jobs.erase(known->second) != 0) {
            fail(other, "the service gave this job's id to the " + label + " job as well");
          }
        } else {
          job_of_id.emplace(r.response->job_id, r.job_key);
          api::TranslateJobResponse& job = *r.response;
          const int64_t dedup = InferredIdenticalSourceDedupCount(r.metrics, job);
          // The count shown is the entries left after merging: 10 entries with 2 merged show 8.
          job.display_string_count = r.metrics.entry_count - dedup;
          i18n::Data data{{"Language", label},
                          {"StringCount", std::to_string(job.display_string_count)},
                          {"WordCount", std::to_string(job.word_usage.total_words_used)}};
          if (dedup == 0) {
            run.Println(i18n::TWithData("translate.jobs.created", data));
          } else {
            data["DedupCount"] = std::to_string(dedup);
            run.Println(i18n::TWithData("translate.jobs.created_with_dedup", data));
          }
          // The move comes last because the messages above still read from job.
          jobs[r.job_key] = std::move(job);
        }
        run.out().flush();
      });

  if (jobs.empty())
    return clierror::Fail(clierror::Plain(i18n::T("translate.jobs.error.all_failed")));
  if (!failed_labels.empty()) {
    // Labels were added in finishing order, which varies between runs; sorting makes the summary
    // repeatable.
    std::ranges::sort(failed_labels);
    run.Println(i18n::TWithData("translate.jobs.partial_failure",
                                {{"FailedCount", std::to_string(failed_labels.size())},
                                 {"Languages", platform::Join(failed_labels, ", ")}}));
  }
  return jobs;
}

}  // namespace velkorin::commands
