// Which strings a scan holds where one key lives in several source files (an app module and a
// library, two i18next namespaces, two Apple tables): each file's copy is a string of its own
// when the files hold the key with different texts, so each file's text is sent and each file's
// target gets the translation of its own text; with the same texts in every file the key stays
// one string, sent once and written into each file's target. Either way the lockfile keeps the
// hash of each file's copy, so an edit of one copy sends that copy alone.
//
// A copy of its own is known by its file-qualified key (model::FileQualifiedKey) everywhere but
// in the targets, which name it by its plain key: the scan looks targets up, and the write-back
// writes them, by the key the file itself uses (model::KeyInFile).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lockfile/lockfile.h"
#include "model/string_entry.h"

namespace velkorin::commands {

/// How the lockfile keeps each entry of a scan: per file for the entries whose key lives in
/// several source files, else under the entry's own id.
class StringIdentities {
 public:
  StringIdentities() = default;
  /// `per_file[i]`: whether entry i's key lives in several source files.
  explicit StringIdentities(std::vector<bool> per_file) : per_file_(std::move(per_file)) {}

  /// Whether entry `i`'s hash is kept for its file alone.
  bool PerFile(size_t i) const { return i < per_file_.size() && per_file_[i]; }
  /// Whether any entry is.
  bool any() const { return !per_file_.empty(); }
  /// Tells that the lockfile may hold hashes an earlier run kept per file
  /// (Lockfile::HoldsFileCopies), which entries not kept per file then still read.
  void SetLockfileHoldsFileCopies(bool holds) { lockfile_holds_file_copies_ = holds; }
  /// The lockfile's view of entry `i`, `entry`, whose UniqueID is `id`. It views `entry` and
  /// `id`, which must outlive it.
  lockfile::Lockfile::Copy CopyOf(const model::StringEntry& entry, std::string_view id,
                                  size_t i) const;
  /// Keeps the marks of the entries at `positions` only (in that order).
  void Keep(const std::vector<size_t>& positions);

 private:
  std::vector<bool> per_file_;
  bool lockfile_holds_file_copies_ = false;
};

/// Gives the entries whose key another source file holds with other texts the file-qualified
/// key of their copy, and tells which entries' keys live in several files. An id repeated in
/// one file is judged by its last entry there. Formats whose keys are their source texts
/// (`keys_are_texts`: gettext) are left as they are: one key means one text.
StringIdentities IdentifyStrings(std::vector<model::StringEntry>& entries, bool keys_are_texts);

/// `entry` as the target of its file names it: a file-qualified key loses its qualification.
void UseKeyInFile(model::StringEntry& entry);

/// The id of the entry the target of `file` names `id_in_file` as the scan knows it: the
/// file-qualified id when `known(qualified)` holds, else `id_in_file`.
template <typename Known>
std::string IdOfCopy(std::string_view id_in_file, std::string_view file, Known known) {
  if (!file.empty()) {
    std::string qualified = model::FileQualifiedKey(file, id_in_file);
    if (known(qualified)) return qualified;
  }
  return std::string(id_in_file);
}

}  // namespace velkorin::commands
