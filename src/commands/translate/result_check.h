// What a downloaded result must hold before anything of it is written: every string its job
// sent (a result without them is a failure, not a success), nothing its job did not send, and
// no translation with control characters that no localization file may carry. And where its
// entries go: into the files that need them, grouped by source path.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/grouping.h"
#include "api/types.h"
#include "clierror/error.h"
#include "commands/translate/jobs.h"
#include "commands/translate/needed_targets.h"
#include "commands/translate/results.h"
#include "frameworks/adapter.h"

namespace velkorin::commands {

/// Source path to the entries to write through it.
using WriteGroups = std::map<std::string, std::vector<frameworks::StringEntry>>;

/// Marks in each result the strings of its job in `sent_by_job` that did not come back (a plain
/// string or array item by its id, a plural group when none of its forms came back) and drops
/// and marks the translations holding NUL or another C0 control but tab, line feed and carriage
/// return, or what the XML `format` writes them into cannot hold (IsUnsafeTranslation;
/// `format`, when given, is the updater that writes them). Marks
/// are failures of the result, so the report lists them and the lockfile does not record them.
/// Gives the jobs that brought none of their strings back.
std::set<TranslationJobKey> MarkMissingAndUnsafeTranslations(
    ResultsMap& results, const SentByJob& sent_by_job,
    const frameworks::InPlaceUpdater* format = nullptr);

/// The same for results whose translations are in `packed`: one job's translations at a time
/// are unpacked and checked, and packed again only when the check dropped some; `results` hold
/// no translations after.
std::set<TranslationJobKey> MarkMissingAndUnsafePackedTranslations(
    ResultsMap& results, PackedResults& packed, const SentByJob& sent_by_job,
    const frameworks::InPlaceUpdater* format = nullptr);

/// The same for one result whose job sent `sent`: false when the job brought none of its
/// strings back.
bool MarkMissingAndUnsafeTranslationsOf(api::TranslateResultResponse& result, const EntryList& sent,
                                        const frameworks::InPlaceUpdater* format = nullptr);
/// The same for the result of job `key`, whose sent entries `sent_by_job` holds (a result of a
/// job it does not know has only its unsafe translations dropped, and counts as back).
bool MarkMissingAndUnsafeTranslationsOfJob(const TranslationJobKey& key,
                                           api::TranslateResultResponse& result,
                                           const SentByJob& sent_by_job,
                                           const frameworks::InPlaceUpdater* format = nullptr);

/// Why the translation `text` of the string `key` (a plural form when `plural_form`) cannot be
/// written, or empty when it can: it holds NUL or another forbidden control character, or, where
/// `format` (when given) writes it into XML, a character XML cannot hold; each as given or as
/// `format` reads it once written.
std::string_view UnsafeTranslationReason(std::string_view text,
                                         const frameworks::InPlaceUpdater* format,
                                         std::string_view key = {}, bool plural_form = false);
/// Whether UnsafeTranslationReason gives a reason.
bool IsUnsafeTranslation(std::string_view text, const frameworks::InPlaceUpdater* format,
                         std::string_view key = {}, bool plural_form = false);

/// Drops from `result` the translations IsUnsafeTranslation finds and marks them failed (the
/// earlier-results step, which has no record of what its job sent).
void DropUnsafeTranslations(api::TranslateResultResponse& result,
                            const frameworks::InPlaceUpdater* format = nullptr);

/// The entries of `result` to write for a job that sent `sent`: fails, touching nothing, when
/// a returned plain string, plural group or array was not sent in the job or a plural form is
/// no plural category; leaves out array positions and ids that the job did not send.
clierror::Result<std::vector<frameworks::StringEntry>> CheckedResultEntries(
    const api::TranslateResultResponse& result, const EntryList& sent,
    const api::SourceMap& source_map);
/// The same, moving the texts out of `result`, whose translations are left empty when the check
/// passes (and as they were when it fails).
clierror::Result<std::vector<frameworks::StringEntry>> CheckedResultEntriesTakingTexts(
    api::TranslateResultResponse& result, const EntryList& sent, const api::SourceMap& source_map);

/// The entries to write of a job's checked result `returned`: each id that `needed` names, once
/// into each source file that needs it (its `file` set to that file); ids it does not name are
/// left out, so a translation the target already holds stays as it is. A plural form returned
/// under its bare key counts as the form of the group that `sent` holds under that key.
std::vector<frameworks::StringEntry> EntriesToWrite(std::vector<frameworks::StringEntry> returned,
                                                    const NeededTargets& needed,
                                                    const EntryList& sent);

/// `entries` sorted by the source path they are written through: their `file`, else
/// `default_source_path`. Entries keep their order within a group.
WriteGroups GroupBySourcePath(std::vector<frameworks::StringEntry> entries,
                              const std::string& default_source_path);

/// Gives the plural groups of `result` their sources from the plural forms its job sent.
void BackfillPluralSources(const EntryList& sent, api::TranslateResultResponse& result);

/// Adds the ids `result` reports failed (its flat list and its structured failures, as the
/// lockfile names them) to `failed_ids`; empty ids are left out.
void AddFailedIds(const api::TranslateResultResponse& result, std::set<std::string>& failed_ids);

}  // namespace velkorin::commands
