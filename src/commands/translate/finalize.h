// After the write-back: the written jobs are acknowledged to the service, and the lockfile
// records the source hash of every queued string that came back complete, so that the next
// scan treats it as unchanged. A string is recorded only when every language that queued it
// got it back complete in a written job and no job reported it failed; a string missing
// anywhere stays unrecorded and is sent again by the next run.
//
// Also the rules by which a failure names a lockfile id (shared with the failure report) and
// the sorted listings of result keys and id sets.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "api/client.h"
#include "api/types.h"
#include "clierror/error.h"
#include "collections/needed_id_index.h"
#include "commands/shared/run_context.h"
#include "commands/translate/identity.h"
#include "commands/translate/jobs.h"
#include "commands/translate/results.h"
#include "frameworks/adapter.h"
#include "lockfile/lockfile.h"
#include "platform/context.h"

namespace velkorin::commands {

/// Tells the service that a job's result has been taken.
class JobAcknowledger {
 public:
  virtual ~JobAcknowledger() = default;
  /// Acknowledges the job `job_id`.
  virtual clierror::Status AcknowledgeJob(const platform::Context& ctx,
                                          std::string_view job_id) = 0;
};

/// The service client in its role of job acknowledger.
class APIJobAcknowledger : public JobAcknowledger {
 public:
  explicit APIJobAcknowledger(api::APIClient& client) : client_(client) {}
  clierror::Status AcknowledgeJob(const platform::Context& ctx, std::string_view job_id) override {
    return client_.AcknowledgeJob(ctx, job_id);
  }

 private:
  api::APIClient& client_;
};

/// The entries each written job put into the project, by job key.
using WrittenEntries = std::map<TranslationJobKey, std::vector<frameworks::StringEntry>>;

/// What the written jobs brought back, per target language.
struct ReturnedTranslations {
  /// Language to the ids of the entries written for it (only looked up); ids `index` knows are
  /// in `slots` instead.
  std::map<std::string, std::unordered_set<std::string>> ids;
  /// The scan's index of ids, where the jobs' ids were looked up, and language to the slots of
  /// the ids written for it.
  std::shared_ptr<const collections::NeededIdIndex> index;
  std::map<std::string, std::vector<bool>> slots;
  /// Language to plural group identity to the forms written for it.
  std::map<std::string, std::map<std::string, std::set<std::string>>> plural_forms;
};

/// What names the entries one job brought back: how many, their ids (by their slots in `index`
/// where it knows them), and the plural form of each plural group identity among them.
struct ReturnedOfJob {
  size_t count = 0;
  std::shared_ptr<const collections::NeededIdIndex> index;
  std::vector<uint32_t> slots;
  std::vector<std::string> ids;
  std::vector<std::pair<std::string, std::string>> plural_forms;
};

/// The names of `entries`, returned by one job; with `index`, the ids it knows by their slots.
ReturnedOfJob NamesOfReturned(const std::vector<frameworks::StringEntry>& entries,
                              std::shared_ptr<const collections::NeededIdIndex> index = nullptr);

/// One source plural group of one language.
struct SourcePluralSuccessGroup {
  /// Its identity: the key, or key "." plural variable.
  std::string group;
  /// Its bare key.
  std::string legacy_group;
  /// Whether forms returned under the bare key may stand in for it.
  bool allow_legacy_result = false;
  /// The plural forms of its source entries.
  std::set<std::string> forms;
};

/// What SplitPluralFailureUID finds: the group part and form of a plural id.
struct PluralFailureUID {
  std::string group;
  std::string form;
  bool is_plural = false;
};

/// Acknowledges the written jobs one at a time in writing order; a failure prints a line and
/// the next job follows.
void AcknowledgeJobs(const RunContext& run, JobAcknowledger& acknowledger,
                     const ResultsMap& results, const std::vector<TranslationJobKey>& written_keys);

/// The ids and plural forms that the written jobs put into the project, per language.
ReturnedTranslations CollectSuccessfulTranslations(const WrittenEntries& written);

/// Adds the ids and plural forms of `entries`, which a job of `language` put into the project,
/// to `returned` (what CollectSuccessfulTranslations gathers, one job at a time).
void AddSuccessfulTranslations(ReturnedTranslations& returned, const std::string& language,
                               const std::vector<frameworks::StringEntry>& entries);
/// The same, from the names of a job's entries.
void AddSuccessfulTranslations(ReturnedTranslations& returned, const std::string& language,
                               ReturnedOfJob names);

/// Records the hash of every queued string that came back complete in every language that
/// queued it and failed nowhere, then saves the lockfile (also when nothing was recorded) and
/// prints "Lockfile updated (N entries)."; a save failure is the error. A string whose entry
/// `identities` keeps per file (lists that share the scan's entries name it by position) is
/// recorded for each file that holds it, as `returned.index` knows them.
clierror::Status UpdateTranslationLockfile(const RunContext& run, lockfile::Lockfile& lockfile,
                                           frameworks::FrameworkAdapter* adapter,
                                           const StringsByLanguage& strings_by_language,
                                           const ReturnedTranslations& returned,
                                           const std::set<std::string>& failed_ids,
                                           const std::string& lockfile_path,
                                           const StringIdentities* identities = nullptr);

/// The lockfile id a failure names: its uid, else for a missing plural form the UniqueID of
/// key, variable and form, else its key; possibly empty.
std::string FailedUIDForLockfile(const api::TranslateFailure& failure);

/// Splits a plural id at its last "." when the text after it is a plural category.
PluralFailureUID SplitPluralFailureUID(std::string_view id);

/// The group parts of the failed ids that are plural ids.
std::set<std::string> FailedPluralKeys(const std::set<std::string>& failed_ids);

/// Language, a NUL byte and a plural group identity.
std::string LanguagePluralGroupKey(std::string_view language, std::string_view group);

/// The plural groups of one language's queued entries, in order of first appearance.
std::vector<SourcePluralSuccessGroup> SourcePluralSuccessGroups(const EntryList& entries);

/// The (language, group) keys of the plural groups that came back complete: every required
/// form (gettext) or every source form returned, and no form of the group failed.
std::set<std::string> SuccessfulSourcePluralGroups(
    frameworks::FrameworkAdapter* adapter, const StringsByLanguage& strings_by_language,
    const std::map<std::string, std::map<std::string, std::set<std::string>>>& returned_forms,
    const std::set<std::string>& failed_ids);

/// The keys of a results map in job-key order.
std::vector<TranslationJobKey> SortedResultJobKeys(const ResultsMap& results);

/// The members of a set in byte order.
std::vector<std::string> SortedStringSetKeys(const std::set<std::string>& set);

}  // namespace velkorin::commands
