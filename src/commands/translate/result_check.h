// What a downloaded result must hold before anything of it is written: every string its job
// sent (a result without them is a failure, not a success), and no translation with control
// characters that no localization file may carry.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "api/types.h"
#include "commands/translate/jobs.h"
#include "commands/translate/results.h"
#include "frameworks/adapter.h"

namespace velkorin::commands {

/// Marks in each result the strings of its job in `sent_by_job` that did not come back (a plain
/// string or array item by its id, a plural group when none of its forms came back) and drops
/// and marks the translations holding NUL or another C0 control but tab, line feed and carriage
/// return. Marks are failures of the result, so the report lists them and the lockfile does
/// not record them. Gives the jobs that brought none of their strings back.
std::set<TranslationJobKey> MarkMissingAndUnsafeTranslations(
    ResultsMap& results,
    const SentByJob& sent_by_job);

/// The same for one result whose job sent `sent`: false when the job brought none of its
/// strings back.
bool MarkMissingAndUnsafeTranslationsOf(api::TranslateResultResponse& result,
                                         const EntryList& sent);
/// The same for the result of job `key`, whose sent entries `sent_by_job` holds (a result of a
/// job it does not know has only its unsafe translations dropped, and counts as back).
bool MarkMissingAndUnsafeTranslationsOfJob(const TranslationJobKey& key,
                                            api::TranslateResultResponse& result,
                                            const SentByJob& sent_by_job);

/// Drops from `result` the translations holding a forbidden control character and marks them
/// failed (the earlier-results step, which has no record of what its job sent).
void DropUnsafeTranslations(api::TranslateResultResponse& result);

}  // namespace velkorin::commands
