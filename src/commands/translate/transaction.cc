#include "commands/translate/transaction.h"

#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "commands/translate/identity.h"
#include "fileutil/backup.h"
#include "i18n/i18n.h"
#include "model/string_entry.h"
#include "platform/strings.h"

namespace velkorin::commands {
namespace {

// What undoes one transaction: the adapter's rollback scopes, in the order they were entered,
// and the backups of the files written outside them.
class Transaction {
 public:
  // Holds the scope of `update`; a second handle of a scope already held is released at once.
  void EnterScope(frameworks::PreparedUpdate& update) {
    if (scopes_.contains(update.scope_id)) {
      if (update.release) update.release();
      return;
    }
    scopes_.emplace(update.scope_id, Scope{update.rollback, update.release});
    scope_order_.push_back(update.scope_id);
  }

  // Saves the files at `paths` that this transaction has not saved yet.
  clierror::Status Backup(const std::vector<std::string>& paths) {
    return fileutil::BackupFiles(paths, backups_);
  }

  // Puts everything back, the newest scope first and the saved files last: the failure of
  // `source_path` with `cause` and whatever could not be put back.
  GroupsWriteFailure RollBack(const std::string& source_path, const clierror::Error& cause) const {
    std::vector<std::string> kept;
    for (auto it = scope_order_.rbegin(); it != scope_order_.rend(); ++it) {
      const Scope& scope = scopes_.at(*it);
      if (!scope.rollback) continue;
      if (auto st = scope.rollback(); !st) kept.push_back(st.error().Text());
    }
    if (auto st = fileutil::RestoreFiles(backups_); !st) kept.push_back(st.error().Text());
    if (kept.empty()) return GroupsWriteFailure{source_path, cause};
    return GroupsWriteFailure{
        source_path,
        clierror::Plain(cause.Text() + "; rollback failed: " + platform::Join(kept, "; "))};
  }

  // Lets every scope drop its saved state, in the order they were entered.
  void Release() const {
    for (const std::string& id : scope_order_) {
      const Scope& scope = scopes_.at(id);
      if (scope.release) scope.release();
    }
  }

 private:
  struct Scope {
    std::function<clierror::Status()> rollback;
    std::function<void()> release;
  };
  std::map<std::string, Scope> scopes_;
  std::vector<std::string> scope_order_;
  fileutil::FileBackups backups_;
};

// The entries of one source path as its target names them. A string whose key is qualified by
// its file (one key, two files, two texts) is written under the key the file uses: the group
// is then copied with the plain keys, and the ids its update could not place are given back as
// the scan knows them. Any other group is written as it is.
class EntriesInFile {
 public:
  explicit EntriesInFile(const std::vector<frameworks::StringEntry>& entries) : entries_(entries) {
    for (size_t i = 0; i < entries.size(); ++i) {
      const frameworks::StringEntry& e = entries[i];
      if (model::KeyInFile(e.key, e.file).size() == e.key.size()) continue;
      if (!copy_) copy_.emplace(entries.begin(), entries.end());
      frameworks::StringEntry& plain = (*copy_)[i];
      UseKeyInFile(plain);
      qualified_.emplace(frameworks::UniqueID(plain), frameworks::UniqueID(e));
    }
  }
  const std::vector<frameworks::StringEntry>& entries() const { return copy_ ? *copy_ : entries_; }
  // The id the scan knows of an id the target names.
  std::string IdOf(const std::string& id_in_file) const {
    auto it = qualified_.find(id_in_file);
    return it == qualified_.end() ? id_in_file : it->second;
  }

 private:
  const std::vector<frameworks::StringEntry>& entries_;
  std::optional<std::vector<frameworks::StringEntry>> copy_;
  std::map<std::string, std::string> qualified_;
};

}  // namespace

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

  Transaction transaction;
  std::set<std::string> files_written;
  auto fail = [&](const std::string& source_path, const clierror::Error& cause) {
    return std::unexpected(transaction.RollBack(source_path, cause));
  };
  for (const auto& [source_path, group] : groups) {
    const EntriesInFile in_file(group);
    const std::vector<frameworks::StringEntry>& entries = in_file.entries();
    // A group inside one of the adapter's rollback scopes is put back by the scope; any other
    // by the backups of the files it writes.
    bool scoped = false;
    if (transactional != nullptr) {
      auto prepared = transactional->PrepareUpdate(source_path, language, entries);
      if (!prepared) return fail(source_path, prepared.error());
      if (prepared->has_value() && !(*prepared)->scope_id.empty()) {
        transaction.EnterScope(**prepared);
        scoped = true;
      }
    }
    std::vector<std::string> write_paths;
    if (!scoped) {
      auto paths = updater->GetWritePaths(source_path, language, entries);
      if (!paths) return fail(source_path, paths.error());
      write_paths = std::move(*paths);
      if (auto st = transaction.Backup(write_paths); !st) return fail(source_path, st.error());
    }
    auto updated = updater->UpdateStrings(source_path, language, entries);
    if (!updated) return fail(source_path, updated.error());
    const std::vector<std::string>& files = updated->files.empty() ? write_paths : updated->files;
    files_written.insert(files.begin(), files.end());
    if (files_by_source != nullptr) (*files_by_source)[source_path] = files;
    if (unplaced != nullptr) {
      for (const std::string& id : updated->unplaced) unplaced->push_back(in_file.IdOf(id));
    }
  }
  transaction.Release();
  return std::vector<std::string>(files_written.begin(), files_written.end());
}

}  // namespace velkorin::commands
