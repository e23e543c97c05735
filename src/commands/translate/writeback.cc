#include "commands/translate/writeback.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "commands/translate/jobs.h"
#include "commands/translate/report.h"
#include "commands/translate/result_check.h"
#include "fileutil/fileutil.h"
#include "i18n/i18n.h"
#include "platform/strings.h"

namespace velkorin::commands {
namespace {

constexpr std::array<std::string_view, 6> kPluralCategories = {"zero", "one",  "two",
                                                               "few",  "many", "other"};

clierror::Error SystemFailure(std::string_view op, const std::string& path, int err) {
  return clierror::Plain(std::string(op) + " " + path + ": " + std::strerror(err));
}

// Whether the path already holds exactly what the backup saved; such a file needs no restore
// (and a read-only one could not be rewritten anyway).
bool AlreadyRestored(const std::string& path, const FileBackup& backup) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if ((st.st_mode & 0777) != backup.mode) return false;
  if (static_cast<size_t>(st.st_size) != backup.data.size()) return false;
  auto current = fileutil::ReadFile(path);
  return current && *current == backup.data;
}

clierror::Status RestoreFile(const std::string& path, const FileBackup& backup) {
  if (AlreadyRestored(path, backup)) return {};
  // Only missing folders are created; existing ones keep their mode.
  if (path.find('/') != std::string::npos) {
    const std::string parent = fileutil::RawDir(path);
    if (auto made = fileutil::MkdirAllSecure(parent, fileutil::kSharedDirMode); !made) {
      return made;
    }
  }
  if (auto st = fileutil::WriteFileSecure(path, backup.data, backup.mode); !st) return st;
  // A rewritten file keeps the mode the update left and a recreated one gets the umask's:
  // put back the one it had.
  struct stat now;
  if (::stat(path.c_str(), &now) == 0 && (now.st_mode & 0777) != backup.mode &&
      ::chmod(path.c_str(), backup.mode) != 0) {
    return clierror::Fail(SystemFailure("chmod", path, errno));
  }
  return {};
}

// Removes the file an update created at `path`. A symbolic link that pointed nowhere before the
// job stays: the file it now points to is what the update created.
clierror::Status RemoveCreatedFile(const std::string& path) {
  std::string location = path;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return {};  // still dangling: nothing was created
    location = real;
    std::free(real);
  }
  if (::unlink(location.c_str()) != 0 && errno != ENOENT) {
    return clierror::Fail(SystemFailure("remove", location, errno));
  }
  return {};
}

// The ids a job sent, by kind, to check its result against.
struct SentStrings {
  // Views of the keys of the entries sent, which outlive the index.
  std::unordered_set<std::string_view> plain_keys;
  std::set<std::pair<std::string, std::string>> plural_groups;
  std::set<std::string> plural_keys;
  std::map<std::string, std::set<int64_t>> array_positions;
};

SentStrings IndexSent(const EntryList& sent) {
  SentStrings index;
  for (const frameworks::StringEntry& entry : sent) {
    if (!entry.plural_form.empty()) {
      index.plural_groups.emplace(entry.key, entry.plural_variable);
      index.plural_keys.insert(entry.key);
    } else if (entry.array_index >= 0) {
      index.array_positions[entry.key].insert(entry.array_index);
    } else {
      index.plain_keys.insert(entry.key);
    }
  }
  return index;
}

}  // namespace

namespace {

// CheckedResultEntries, copying the texts out of `result`, or moving them where `Result` is not
// const (its translations are left empty then).
template <typename Result>
clierror::Result<std::vector<frameworks::StringEntry>> CheckedEntries(
    Result& result, const EntryList& sent, const api::SourceMap& source_map) {
  const SentStrings index = IndexSent(sent);
  const api::GroupedTranslations& t = result.translations;
  for (const api::StringItem& item : t.strings) {
    if (!index.plain_keys.contains(item.key)) {
      return clierror::Fail(
          clierror::Plain("string " + platform::Quote(item.key) + " was not sent in this job"));
    }
  }
  for (const api::PluralItem& item : t.plurals) {
    // A group sent with a plural variable may come back under its bare key.
    const bool sent_group = index.plural_groups.contains({item.key, item.plural_variable}) ||
                            (item.plural_variable.empty() && index.plural_keys.contains(item.key));
    if (!sent_group) {
      std::string name = PluralGroupIdentity(item.key, item.plural_variable);
      return clierror::Fail(
          clierror::Plain("plural " + platform::Quote(name) + " was not sent in this job"));
    }
    for (const auto& [form, text] : item.forms) {
      if (std::find(kPluralCategories.begin(), kPluralCategories.end(), form) ==
          kPluralCategories.end()) {
        return clierror::Fail(clierror::Plain("plural " + platform::Quote(item.key) +
                                              " has no plural category " + platform::Quote(form)));
      }
    }
  }
  for (const api::ArrayItem& item : t.arrays) {
    if (!index.array_positions.contains(item.key)) {
      return clierror::Fail(
          clierror::Plain("array " + platform::Quote(item.key) + " was not sent in this job"));
    }
  }

  std::vector<frameworks::StringEntry> entries;
  if constexpr (std::is_const_v<Result>) {
    entries = api::UngroupTranslations(t, source_map);
  } else {
    entries = api::UngroupTranslations(std::move(result.translations), source_map);
    result.translations = {};
  }
  // Array positions that went out only as padding (or not at all) are never written: an empty
  // text there would blank an item the target already holds.
  std::erase_if(entries, [&](const frameworks::StringEntry& entry) {
    if (entry.array_index < 0 || !entry.plural_form.empty()) return false;
    auto it = index.array_positions.find(entry.key);
    return it == index.array_positions.end() || !it->second.contains(entry.array_index);
  });
  return entries;
}

}  // namespace

clierror::Result<std::vector<frameworks::StringEntry>> CheckedResultEntries(
    const api::TranslateResultResponse& result, const EntryList& sent,
    const api::SourceMap& source_map) {
  return CheckedEntries(result, sent, source_map);
}

clierror::Result<std::vector<frameworks::StringEntry>> CheckedResultEntriesTakingTexts(
    api::TranslateResultResponse& result, const EntryList& sent,
    const api::SourceMap& source_map) {
  return CheckedEntries(result, sent, source_map);
}

std::vector<frameworks::StringEntry> EntriesToWrite(std::vector<frameworks::StringEntry> returned,
                                                    const NeededTargets& needed,
                                                    const EntryList& sent) {
  std::map<std::string, std::string> variable_of_key;  // plural key to its sent variable
  for (const frameworks::StringEntry& e : sent) {
    if (!e.plural_form.empty() && !e.plural_variable.empty()) {
      variable_of_key.emplace(e.key, e.plural_variable);
    }
  }
  // The needed slot of each returned entry: none for an id not needed, or needed by an earlier
  // entry already (never twice into one file).
  constexpr uint32_t kNone = static_cast<uint32_t>(-1);
  std::vector<uint32_t> slots(returned.size(), kNone);
  std::unordered_set<uint32_t> placed;
  std::string id;
  bool one_file_each = true;
  for (size_t i = 0; i < returned.size(); ++i) {
    const frameworks::StringEntry& entry = returned[i];
    frameworks::AssignUniqueID(id, entry.key, entry.plural_variable, entry.plural_form,
                               entry.array_index);
    std::optional<uint32_t> slot = needed.NeededSlot(id);
    if (!slot && !entry.plural_form.empty() && entry.plural_variable.empty()) {
      if (auto var = variable_of_key.find(entry.key); var != variable_of_key.end()) {
        id = entry.key + "." + var->second + "." + entry.plural_form;
        slot = needed.NeededSlot(id);
      }
    }
    if (!slot || !placed.insert(*slot).second) continue;
    slots[i] = *slot;
    const std::vector<std::string>& files = *needed.FindSlot(*slot);
    one_file_each = one_file_each && std::all_of(files.begin(), files.end(), [&](const auto& f) {
                      return f == files.front();
                    });
  }
  if (one_file_each) {
    // Each entry written is kept where it is, with its file set.
    size_t kept = 0;
    for (size_t i = 0; i < returned.size(); ++i) {
      if (slots[i] == kNone) continue;
      returned[i].file = needed.FindSlot(slots[i])->front();
      if (kept != i) returned[kept] = std::move(returned[i]);
      ++kept;
    }
    returned.resize(kept);
    return returned;
  }
  std::vector<frameworks::StringEntry> out;
  out.reserve(returned.size());
  for (size_t i = 0; i < returned.size(); ++i) {
    if (slots[i] == kNone) continue;
    const std::vector<std::string>& files = *needed.FindSlot(slots[i]);
    for (auto file_it = files.begin(); file_it != files.end(); ++file_it) {
      if (std::find(files.begin(), file_it, *file_it) != file_it) continue;
      frameworks::StringEntry& copy = out.emplace_back(returned[i]);
      copy.file = *file_it;
    }
  }
  return out;
}

clierror::Status BackupWriteTargets(const std::vector<std::string>& paths, FileBackups& backups) {
  for (const std::string& path : paths) {
    if (backups.contains(path)) continue;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) {
        backups.emplace(path, FileBackup{});
        continue;
      }
      return clierror::Fail(SystemFailure("stat", path, errno));
    }
    if (S_ISDIR(st.st_mode)) {
      return clierror::Fail(clierror::Plain("expected file but found directory: " + path));
    }
    auto data = fileutil::ReadFile(path);
    if (!data) return clierror::Fail(data.error());
    backups.emplace(path,
                    FileBackup{true, std::move(*data), static_cast<mode_t>(st.st_mode & 0777)});
  }
  return {};
}

clierror::Status RollbackWriteTargets(const FileBackups& backups) {
  std::vector<std::string> notes;
  for (const auto& [path, backup] : backups) {
    if (backup.exists) {
      if (auto st = RestoreFile(path, backup); !st)
        notes.push_back(path + ": " + st.error().Text());
      continue;
    }
    if (auto st = RemoveCreatedFile(path); !st) notes.push_back(path + ": " + st.error().Text());
  }
  if (notes.empty()) return {};
  return clierror::Fail(clierror::Plain(platform::Join(notes, "; ")));
}

std::expected<std::vector<std::string>, GroupsWriteFailure> UpdateGroupsTransactional(
    frameworks::FrameworkAdapter& adapter, const std::string& language, const WriteGroups& groups,
    std::map<std::string, std::vector<std::string>>* files_by_source,
    std::vector<std::string>* unplaced) {
  auto* updater = frameworks::QueryAbility<frameworks::InPlaceUpdater>(adapter);
  if (updater == nullptr) {
    return std::unexpected(GroupsWriteFailure{
        "", clierror::Plain(i18n::T("translate.write.error.in_place_required"))});
  }
  auto* transactional = frameworks::QueryAbility<frameworks::TransactionalUpdater>(adapter);

  struct Scope {
    std::function<clierror::Status()> rollback;
    std::function<void()> release;
  };
  std::map<std::string, Scope> scopes;
  std::vector<std::string> scope_order;
  FileBackups backups;
  std::set<std::string> files_written;

  auto fail = [&](const std::string& source_path,
                  const clierror::Error& cause) -> std::unexpected<GroupsWriteFailure> {
    std::vector<std::string> kept;
    for (auto it = scope_order.rbegin(); it != scope_order.rend(); ++it) {
      const Scope& scope = scopes.at(*it);
      if (!scope.rollback) continue;
      if (auto st = scope.rollback(); !st) kept.push_back(st.error().Text());
    }
    if (auto st = RollbackWriteTargets(backups); !st) kept.push_back(st.error().Text());
    if (kept.empty()) return std::unexpected(GroupsWriteFailure{source_path, cause});
    return std::unexpected(GroupsWriteFailure{
        source_path,
        clierror::Plain(cause.Text() + "; rollback failed: " + platform::Join(kept, "; "))});
  };

  for (const auto& [source_path, entries] : groups) {
    bool scoped = false;
    if (transactional != nullptr) {
      auto prepared = transactional->PrepareUpdate(source_path, language, entries);
      if (!prepared) return fail(source_path, prepared.error());
      if (prepared->has_value() && !(*prepared)->scope_id.empty()) {
        frameworks::PreparedUpdate& update = **prepared;
        scoped = true;
        if (scopes.contains(update.scope_id)) {
          if (update.release) update.release();
        } else {
          scopes.emplace(update.scope_id, Scope{update.rollback, update.release});
          scope_order.push_back(update.scope_id);
        }
      }
    }
    std::vector<std::string> write_paths;
    if (!scoped) {
      auto paths = updater->GetWritePaths(source_path, language, entries);
      if (!paths) return fail(source_path, paths.error());
      write_paths = std::move(*paths);
      if (auto st = BackupWriteTargets(write_paths, backups); !st) {
        return fail(source_path, st.error());
      }
    }
    auto updated = updater->UpdateStrings(source_path, language, entries);
    if (!updated) return fail(source_path, updated.error());
    const std::vector<std::string>& files = updated->files.empty() ? write_paths : updated->files;
    files_written.insert(files.begin(), files.end());
    if (files_by_source != nullptr) (*files_by_source)[source_path] = files;
    if (unplaced != nullptr) {
      unplaced->insert(unplaced->end(), updated->unplaced.begin(), updated->unplaced.end());
    }
  }

  for (const std::string& id : scope_order) {
    const Scope& scope = scopes.at(id);
    if (scope.release) scope.release();
  }
  return std::vector<std::string>(files_written.begin(), files_written.end());
}

namespace {

// One job's result, checked and sorted into the groups its write-back updates, with what names
// the entries it brought back (also those not written), for its record once it is written.
struct PreparedJob {
  TranslationJobKey key;
  const api::TranslateResultResponse* result = nullptr;
  ReturnedOfJob returned;
  WriteGroups groups;
};

// Prints the line of a written job and records it in `outcome`. What the files could not take
// (`unplaced`, by id) is not done: it is counted as failed and kept out of the lockfile.
void RecordWrittenJob(const RunContext& run, PreparedJob& job, size_t file_count,
                      const std::set<std::string>& unplaced, WriteTranslationsOutcome& outcome) {
  const TranslationJobKey& key = job.key;
  size_t job_unplaced = 0;
  if (!unplaced.empty()) {
    for (const std::string& id : job.returned.ids) {
      if (unplaced.contains(id)) ++job_unplaced;
    }
    for (uint32_t slot : job.returned.slots) {
      if (unplaced.contains(job.returned.index->Id(slot))) ++job_unplaced;
    }
  }
  if (!job.result->failed_strings.empty() || job_unplaced > 0) {
    run.Println(i18n::TWithData(
        "translate.write.partial_success",
        {{"Language", key.Label()},
         {"SuccessCount", std::to_string(job.returned.count - job_unplaced)},
         {"FailedCount", std::to_string(job.result->failed_strings.size() + job_unplaced)}}));
  } else {
    run.Println(
        i18n::TWithData("translate.write.language_written",
                        {{"Language", key.Label()}, {"FileCount", std::to_string(file_count)}}));
  }
  outcome.written_keys.push_back(key);
  AddSuccessfulTranslations(outcome.returned, key.language, std::move(job.returned));
  job.returned = {};
}

// Writes the jobs of one language. Jobs that touch the same files are written together in one
// transaction, so each file is read, edited and written once however many jobs it takes; should
// that fail (everything is then put back), each job is written as its own transaction, so a job
// that cannot be written leaves the others written and its own files as they were. An adapter
// with its own rollback scopes writes job by job.
void WriteLanguageJobs(const RunContext& run, frameworks::FrameworkAdapter& adapter,
                       const std::string& language, std::vector<PreparedJob>& jobs,
                       std::set<std::string>& files_updated, WriteTranslationsOutcome& outcome) {
  if (jobs.size() > 1 &&
      frameworks::QueryAbility<frameworks::TransactionalUpdater>(adapter) == nullptr) {
    // The entries are moved into the combined groups, and moved back should the combined
    // write fail, for the writes job by job.
    WriteGroups together;
    std::map<std::string, size_t> sizes;
    for (const PreparedJob& job : jobs) {
      for (const auto& [source_path, entries] : job.groups) sizes[source_path] += entries.size();
    }
    // How many entries each job gave each of its groups, in order.
    std::vector<std::vector<size_t>> given(jobs.size());
    for (size_t j = 0; j < jobs.size(); ++j) {
      for (auto& [source_path, entries] : jobs[j].groups) {
        std::vector<frameworks::StringEntry>& all = together[source_path];
        all.reserve(sizes[source_path]);
        all.insert(all.end(), std::make_move_iterator(entries.begin()),
                   std::make_move_iterator(entries.end()));
        given[j].push_back(all.size());
        entries = {};
      }
    }
    std::map<std::string, std::vector<std::string>> files_by_source;
    std::vector<std::string> unplaced;
    auto written =
        UpdateGroupsTransactional(adapter, language, together, &files_by_source, &unplaced);
    if (!written) {
      std::map<std::string, size_t> given_back;
      for (size_t j = 0; j < jobs.size(); ++j) {
        size_t g = 0;
        for (auto& [source_path, entries] : jobs[j].groups) {
          std::vector<frameworks::StringEntry>& all = together.at(source_path);
          size_t& at = given_back[source_path];
          const size_t end = given[j][g++];
          entries.assign(std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(at)),
                         std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(end)));
          at = end;
        }
      }
    }
    together.clear();
    if (written) {
      files_updated.insert(written->begin(), written->end());
      outcome.failed_ids.insert(unplaced.begin(), unplaced.end());
      const std::set<std::string> unplaced_ids(unplaced.begin(), unplaced.end());
      for (PreparedJob& job : jobs) {
        std::set<std::string> files;
        for (const auto& [source_path, entries] : job.groups) {
          const std::vector<std::string>& of_source = files_by_source[source_path];
          files.insert(of_source.begin(), of_source.end());
        }
        RecordWrittenJob(run, job, files.size(), unplaced_ids, outcome);
      }
      return;
    }
  }
  for (PreparedJob& job : jobs) {
    std::vector<std::string> unplaced;
    auto written = UpdateGroupsTransactional(adapter, language, job.groups, nullptr, &unplaced);
    outcome.failed_ids.insert(unplaced.begin(), unplaced.end());
    if (!written) {
      run.Println(i18n::TWithData("translate.write.error.write_failed",
                                  {{"Language", job.key.Label()},
                                   {"File", written.error().source_path},
                                   {"Error", written.error().err.Text()}}));
      continue;
    }
    files_updated.insert(written->begin(), written->end());
    RecordWrittenJob(run, job, written->size(), {unplaced.begin(), unplaced.end()}, outcome);
  }
}

}  // namespace

WriteTranslationsOutcome WriteTranslations(
    const RunContext& run, frameworks::FrameworkAdapter& adapter, const api::SourceMap& source_map,
    const std::string& default_source_path,
    const SentByJob& sent_by_job,
    const std::map<std::string, NeededTargets>& needed_by_language, ResultsMap& results,
    PackedResults* packed) {
  run.Println("");
  run.TPrintln("translate.write.header");

  WriteTranslationsOutcome outcome;
  std::set<std::string> files_updated;
  static const EntryList kNothingSent;

  const std::vector<TranslationJobKey> keys = SortedResultJobKeys(results);
  for (size_t first = 0; first < keys.size();) {
    const std::string& language = keys[first].language;
    size_t end = first;
    while (end < keys.size() && keys[end].language == language) ++end;
    std::vector<PreparedJob> jobs;
    for (size_t k = first; k < end; ++k) {
      const TranslationJobKey& key = keys[k];
      api::TranslateResultResponse& result = results.at(key);
      if (packed != nullptr) {
        if (auto it = packed->find(key); it != packed->end()) {
          result.translations = it->second.Unpack();
          packed->erase(it);
        }
      }
      for (const std::string& id : result.failed_strings) {
        if (!id.empty()) outcome.failed_ids.insert(id);
      }
      for (const api::TranslateFailure& failure : result.failures) {
        std::string id = FailedUIDForLockfile(failure);
        if (!id.empty()) outcome.failed_ids.insert(std::move(id));
      }

      auto sent_it = sent_by_job.find(key);
      const EntryList& sent = sent_it == sent_by_job.end() ? kNothingSent : sent_it->second;
      if (!result.translations.plurals.empty()) {
        // Only the plural groups of the request are needed, not a copy of every text sent.
        std::vector<frameworks::StringEntry> sent_plurals;
        for (const frameworks::StringEntry& e : sent) {
          if (!e.plural_form.empty()) sent_plurals.push_back(e);
        }
        api::BackfillPluralSourceFromRequest(api::GroupStrings(sent_plurals).plurals,
                                             result.translations.plurals);
      }

      // A language whose needs are known routes each entry to the files that need it: the
      // source map's file would be replaced anyway.
      auto needed = needed_by_language.find(key.language);
      static const api::SourceMap kNoSourceMap;
      auto entries = CheckedResultEntriesTakingTexts(
          result, sent, needed == needed_by_language.end() ? source_map : kNoSourceMap);
      result.translations = {};  // the entries hold them now (also on a refused result)
      if (!entries) {
        run.Println(
            i18n::TWithData("translate.write.error.invalid_result",
                            {{"Language", key.Label()}, {"Error", entries.error().Text()}}));
        continue;
      }

      PreparedJob job{key, &result,
                      NamesOfReturned(*entries, needed == needed_by_language.end()
                                                    ? nullptr
                                                    : needed->second.index()),
                      {}};
      std::vector<frameworks::StringEntry> to_write =
          needed == needed_by_language.end()
              ? std::move(*entries)
              : EntriesToWrite(std::move(*entries), needed->second, sent);
      // Mostly every entry goes through one source path: its list is the group as it is.
      auto path_of = [&](const frameworks::StringEntry& entry) -> const std::string& {
        return entry.file.empty() ? default_source_path : entry.file;
      };
      const bool one_path =
          !to_write.empty() && std::all_of(to_write.begin(), to_write.end(), [&](const auto& e) {
            return path_of(e) == path_of(to_write.front());
          });
      if (one_path) {
        const std::string path = path_of(to_write.front());
        job.groups[path] = std::move(to_write);
      } else {
        for (frameworks::StringEntry& entry : to_write) {
          job.groups[path_of(entry)].push_back(std::move(entry));
        }
      }
      jobs.push_back(std::move(job));
    }
    WriteLanguageJobs(run, adapter, language, jobs, files_updated, outcome);
    jobs.clear();
    for (size_t k = first; k < end; ++k) results.at(keys[k]).translations = {};
    first = end;
  }
  outcome.files_updated.assign(files_updated.begin(), files_updated.end());
  return outcome;
}

namespace {

// The write-back of `checked` (the results, to be checked and written); `results` are the
// results as downloaded, for the acknowledgements.
clierror::Result<WriteResult> WriteCheckedAndFinalize(const RunContext& run,
                                                      JobAcknowledger& acknowledger,
                                                      const config::Config& config,
                                                      ScanResult& scan, const ResultsMap& results,
                                                      ResultsMap checked, PackedResults* packed,
                                                      const std::string& lockfile_path) {
  if (!scan.lockfile) scan.lockfile = lockfile::NewLockfile(run.clock());
  // The files of the ids, for results of a language whose needs the scan did not record.
  api::SourceMap source_map;
  for (const auto& [key, result] : checked) {
    if (!scan.needed_by_language.contains(key.language)) {
      source_map = scan.lockfile->BuildSourceMap();
      break;
    }
  }

  if (scan.adapter == nullptr) {
    return clierror::Fail(clierror::Plain(i18n::T("translate.write.error.in_place_required")));
  }
  // What each job sent, as views of the scan's lists.
  SentByJob sent_by_job;
  for (PlannedJob& plan : PlanPendingJobs(scan.strings_by_language)) {
    sent_by_job.emplace(plan.job_key, std::move(plan.entries));
  }
  const std::string default_source_path =
      config.source_paths.empty() ? std::string() : config.source_paths.front();

  // Strings a result lacks or may not write are failures; a job with none back is not written.
  std::set<TranslationJobKey> nothing_back;
  if (packed == nullptr) {
    nothing_back = MarkMissingAndUnsafeTranslations(checked, sent_by_job);
  } else {
    // One job's translations unpacked at a time and checked; packed again only when the check
    // dropped unsafe ones.
    for (auto& [key, result] : checked) {
      auto it = packed->find(key);
      if (it != packed->end()) result.translations = it->second.Unpack();
      const int64_t before = CountGroupedTranslationEntries(result);
      if (!MarkMissingAndUnsafeTranslationsOfJob(key, result, sent_by_job)) {
        nothing_back.insert(key);
      }
      if (it != packed->end() && CountGroupedTranslationEntries(result) != before) {
        it->second = api::PackedTranslations(result.translations);
      }
      result.translations = {};
    }
  }
  // The results to write are moved out for the writing and put back for the report.
  ResultsMap to_write;
  for (auto& [key, result] : checked) {
    if (!nothing_back.contains(key)) to_write.emplace(key, std::move(result));
  }
  WriteTranslationsOutcome outcome =
      WriteTranslations(run, *scan.adapter, source_map, default_source_path, sent_by_job,
                        scan.needed_by_language, to_write, packed);
  for (auto& [key, result] : to_write) checked.at(key) = std::move(result);
  to_write.clear();
  if (outcome.written_keys.empty()) {
    return clierror::Fail(clierror::Plain(i18n::T("translate.write.error.all_writes_failed")));
  }

  AcknowledgeJobs(run, acknowledger, results, outcome.written_keys);
  if (auto st = UpdateTranslationLockfile(run, *scan.lockfile, scan.adapter.get(),
                                          scan.strings_by_language, outcome.returned,
                                          outcome.failed_ids, lockfile_path);
      !st) {
    return clierror::Fail(st.error());
  }

  WriteResult written;
  written.files_updated = outcome.files_updated;
  written.written_langs = outcome.written_keys;
  written.failed_strings = SortedStringSetKeys(outcome.failed_ids);

  std::set<std::string> plural_groups;
  ForEachListedEntry(scan.strings_by_language, [&](const frameworks::StringEntry& entry) {
    if (!entry.plural_form.empty()) {
      plural_groups.insert(PluralGroupIdentity(entry.key, entry.plural_variable));
    }
  });
  FailedTranslationReport report = BuildFailedTranslationReport(checked, plural_groups);
  DisplayFailedTranslationReport(run, report.failed_strings, report.plural_form_failures);
  written.failed_plural_forms = report.plural_form_failures;

  std::set<std::string> written_languages;
  for (const TranslationJobKey& key : outcome.written_keys) written_languages.insert(key.language);

  i18n::Data data = {{"LanguageCount", std::to_string(written_languages.size())},
                     {"FileCount", std::to_string(written.files_updated.size())},
                     {"FailedCount", std::to_string(report.failed_strings.size())},
                     {"PluralFormCount", std::to_string(report.plural_form_failures.size())}};
  const bool failed = !report.failed_strings.empty();
  const bool plural = !report.plural_form_failures.empty();
  // A run that ends with unwritten jobs fails: it is not headed "complete".
  const bool unwritten = UnwrittenJobsError(scan, written).has_value();
  const char* id = unwritten          ? "translate.write.incomplete"
                   : failed && plural ? "translate.write.complete_with_mixed_warnings"
                   : failed           ? "translate.write.complete_with_warnings"
                   : plural           ? "translate.write.complete_with_plural_warnings"
                                      : "translate.write.complete";
  run.Println("");
  run.Println(i18n::TWithData(id, data));
  return written;
}

}  // namespace

clierror::Result<WriteResult> WriteAndFinalize(const RunContext& run, JobAcknowledger& acknowledger,
                                               const config::Config& config, ScanResult& scan,
                                               const ResultsMap& results,
                                               const std::string& lockfile_path) {
  return WriteCheckedAndFinalize(run, acknowledger, config, scan, results, results, nullptr,
                                 lockfile_path);
}

clierror::Result<WriteResult> WriteAndFinalizeCollected(const RunContext& run,
                                                        JobAcknowledger& acknowledger,
                                                        const config::Config& config,
                                                        ScanResult& scan,
                                                        CollectedResults& collected,
                                                        const std::string& lockfile_path) {
  return WriteCheckedAndFinalize(run, acknowledger, config, scan, collected.results,
                                 collected.results, &collected.packed, lockfile_path);
}

}  // namespace velkorin::commands
