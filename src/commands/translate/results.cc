/*
 * Fetches each completed job's result, turns away one that names another job or language, and
 * splits the rest into a result without translations and a packed form of them. CollectResults
 * hands RunJobWorkers two callbacks: the first fetches, checks, counts and packs, and the second
 * prints the outcome and stores it. Errors travel inside the entry passed between the two, so a
 * failed job ends up in the failed keys instead of failing the collection.
 */
#include "commands/translate/results.h"

#include <optional>

#include "commands/translate/confirm.h"
#include "i18n/i18n.h"
#include "platform/strings.h"

namespace velkorin::commands {
namespace {

// Holds either `err` or `result`, not both; `packed` and `string_count` keep their empty defaults
// when `err` is set.
struct ResultCollectionEntry {
  TranslationJobKey job_key;
  std::optional<api::TranslateResultResponse> result;
  api::PackedTranslations packed;
  int64_t string_count = 0;
  std::optional<clierror::Error> err;
};

}  // namespace

// Two strings, a plural with forms "one" and "other" and an array of three items count as 2 + 2 +
// 3 = 7. Array items with empty text count too.
int64_t CountGroupedTranslationEntries(const api::TranslateResultResponse& result) {
  const api::GroupedTranslations& t = result.translations;
  int64_t count = static_cast<int64_t>(t.strings.size());
  for (const api::PluralItem& item : t.plurals) count += static_cast<int64_t>(item.forms.size());
  for (const api::ArrayItem& item : t.arrays) count += static_cast<int64_t>(item.items.size());
  return count;
}

std::optional<clierror::Error> ForeignResultError(const api::TranslateResultResponse& result,
                                                  const std::string& job_id,
                                                  const std::string& language) {
  // Another job's result would be written into this job's files and acknowledged in its place.
  if (!result.job_id.empty() && result.job_id != job_id) {
    return clierror::Plain("the result names job " + platform::Quote(result.job_id) +
                           " instead of " + platform::Quote(job_id));
  }
  // Only failures are compared by language here, so a result without failures passes whatever
  // language its texts are in. A failure with no language is accepted.
  for (const api::TranslateFailure& failure : result.failures) {
    if (!failure.target_language.empty() && failure.target_language != language) {
      return clierror::Plain("the result is for the language " +
                             platform::Quote(failure.target_language) + ", not " +
                             platform::Quote(language));
    }
  }
  return std::nullopt;
}

CollectedResults CollectResults(const RunContext& run, api::APIClient& client,
                                const JobTable& completed) {
  run.Println("");
  run.TPrintln("translate.results.collecting");

  CollectedResults collected;
  RunJobWorkers<ResultCollectionEntry>(
      run, SortedJobKeys(completed),
      [&](const TranslationJobKey& key) {
        ResultCollectionEntry entry{key, std::nullopt, {}, 0, std::nullopt};
        const std::string& job_id = completed.at(key).job_id;
        auto result = client.GetTranslationJobResult(run.ctx(), job_id);
        if (!result) {
          entry.err = result.error();
        } else if (auto foreign = ForeignResultError(*result, job_id, key.language)) {
          entry.err = std::move(*foreign);
        } else {
          // Gives the stored result a job id even when the response left it out.
          if (result->job_id.empty()) result->job_id = job_id;
          // Packed here, on the worker: a run holds every result until its language is written.
          entry.string_count = CountGroupedTranslationEntries(*result);
          entry.packed = api::PackedTranslations(result->translations);
          result->translations = {};
          entry.result = std::move(*result);
        }
        return entry;
      },
      [&](ResultCollectionEntry entry) {
        // Must return before the code below, which dereferences `result`, empty for a failed job.
        if (entry.err) {
          run.Println(
              i18n::TWithData("translate.results.error.fetch_failed",
                              {{"Language", entry.job_key.Label()}, {"Error", entry.err->Text()}}));
          collected.failed_keys.push_back(entry.job_key);
          return;
        }
        run.Println(i18n::TWithData("translate.results.fetched",
                                    {{"Language", entry.job_key.Label()},
                                     {"StringCount", std::to_string(entry.string_count)}}));
        // Both maps get the same key, so a result can be matched with its packed translations
        // later.
        collected.results.emplace(entry.job_key, std::move(*entry.result));
        collected.packed.emplace(entry.job_key, std::move(entry.packed));
      });

  run.Println("");
  // The closing count is printed only when no job failed; with no completed jobs it reports 0.
  if (collected.failed_keys.empty()) {
    run.Println(i18n::TWithData("translate.results.success_jobs",
                                {{"Count", std::to_string(collected.results.size())}}));
  }
  return collected;
}

}  // namespace velkorin::commands
