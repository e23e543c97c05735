// The project lockfile (".velkorin.lock"): for every source string the SHA-256 of the source
// text last translated or recorded, so a later run tells new, changed and unchanged strings
// apart, and which source file each string came from, so returned translations are routed to
// the right files.
//
// Entry keys are written "b64:" + the unpadded URL-safe Base64 of the string's UniqueID; older
// files may hold the raw id or, for a plural with a variable, the older id "key.form". Lookups
// accept all of these, and keys the program does not understand are written back unchanged.
//
// Reading (RecoverDiskLockfile) takes no lock; a damaged file is moved aside with a warning.
// Saving (SaveLockfile) runs under a per-user sidecar lock, re-reads the file under it and keeps
// the entries that only the disk holds, so concurrent runs never lose each other's entries; a
// save that would change nothing but the time stamp leaves the file as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "clierror/error.h"
#include "collections/text_list.h"
#include "lockfile/entry_map.h"
#include "model/string_entry.h"
#include "platform/clock.h"

namespace velkorin::lockfile {

/// The format version this program reads and writes.
inline constexpr int64_t kVersion = 1;
/// The prefix of written entry keys.
inline constexpr std::string_view kKeyPrefix = "b64:";
/// The infix of the name a damaged lockfile is moved to.
inline constexpr std::string_view kBackupInfix = ".invalid-";

/// The entry keys of one source file, in order.
using KeyList = collections::TextList;

/// Texts by UniqueID.
using TextByID = std::unordered_map<std::string, std::string>;

/// The strings of a scan split by what the lockfile recorded for them.
struct ChangedStrings {
  /// No hash recorded.
  TextByID new_strings;
  /// A recorded hash that differs from the current text's.
  TextByID modified;
  /// A recorded hash equal to the current text's.
  TextByID unchanged;
};

/// The lockfile record. Handled by reference: a save changes the caller's object (its time
/// stamp and the entries merged from disk). Used by one thread at a time.
class Lockfile {
 public:
  /// Always kVersion for a record this program made or accepted.
  int64_t version = kVersion;
  /// Time of creation or of the last save: UTC, RFC 3339, whole seconds, "Z".
  std::string generated_at;
  /// Per source file (in byte order of paths), the entry keys it held at the last scan.
  std::map<std::string, KeyList> source_files;
  /// The recorded hash of each string, by entry key.
  EntryMap entries;

  /// Records the hash of `text` under the written key of `id`.
  void UpdateString(std::string_view id, std::string_view text);
  /// UpdateString for each pair.
  void UpdateStrings(const TextByID& texts);
  /// Records the hash of the entry's value under the written key of its UniqueID.
  void UpdateEntry(const model::StringEntry& entry);
  /// UpdateEntry for each entry, in order.
  void UpdateEntries(const std::vector<model::StringEntry>& entries);
  /// The recorded hash of `id`, looked up under the raw id, its written key, then the older
  /// plural id raw and written; "" when none is present. An entry whose hash is not IsValidHash
  /// counts as absent, so a damaged entry reads as a new string, never as a changed one.
  std::string GetStringHash(std::string_view id) const;
  /// Whether no hash is found for `id` or it differs from the hash of `text`.
  bool HasChanged(std::string_view id, std::string_view text) const;
  /// Whether no hash is found for the entry's UniqueID or it differs from its value's hash.
  bool NeedsTranslation(const model::StringEntry& entry) const;
  /// What became of `id` since its hash was recorded, given its current source `text`.
  enum class Change { kNew, kModified, kUnchanged };
  Change Classify(std::string_view id, std::string_view text) const;
  /// One source file's copy of a string. A key that several source files hold has its hash
  /// kept for each file's copy, under the id of its file-qualified key (model::FileQualifiedKey);
  /// any other string under its own id.
  struct Copy {
    /// The string's UniqueID as the file's target names it (never file-qualified).
    std::string_view id;
    /// The source file of the copy.
    std::string_view file;
    /// Whether the string's key lives in several source files, so its hash is kept per file.
    bool per_file = false;
    /// For a copy not kept per file: whether a hash an earlier run kept for this file may exist
    /// (HoldsFileCopies), which then stays the one read and recorded.
    bool maybe_kept_per_file = false;
  };
  /// What became of `copy` since its hash was recorded, given its current source `text`. A copy
  /// kept per file without a hash of its own reads the string's own hash: equal, it is
  /// unchanged; otherwise it is new, since a hash recorded for another file's text (as earlier
  /// versions kept one per key) is no reason to send a string again.
  Change ClassifyCopy(const Copy& copy, std::string_view text) const;
  /// Whether a hash is recorded for `copy` itself (for a copy kept per file, its file's own).
  bool HasCopyHash(const Copy& copy) const;
  /// Records the hash of `text` for `copy`: under its file's id when kept per file, else under
  /// its own id and under its file's id as well where an earlier run kept one, so that one
  /// never goes stale.
  void RecordCopy(const Copy& copy, std::string_view text);
  /// Whether any entry may be a file's copy of a string (its id holds the file separator); read
  /// once per run, since it decodes every key.
  bool HoldsFileCopies() const;
  /// Splits `current` (UniqueID to current source text) into new, modified and unchanged.
  ChangedStrings GetChangedStrings(const TextByID& current) const;
  /// Deletes the entries under the raw id and under its written key.
  void RemoveEntry(std::string_view id);
  /// The number of entries.
  size_t Count() const { return entries.size(); }
  /// Replaces source_files: for each entry with a file, in input order, the written key of its
  /// UniqueID is appended to that file's list (a repeated id is listed again).
  void SetSourceFiles(const std::vector<model::StringEntry>& entries);
  /// UniqueID to source file. When several files list one id, the first file in byte order of
  /// paths wins, so routing is the same on every run.
  std::unordered_map<std::string, std::string> BuildSourceMap() const;

 private:
  /// The entry GetStringHash reads, or none.
  const LockEntry* FindEntry(std::string_view id) const;
};

/// A new record: version 1, generated now by `clock`, no source files, no entries.
Lockfile NewLockfile(platform::Clock& clock);

/// The lower-case hexadecimal SHA-256 of `text` (64 characters).
std::string HashString(std::string_view text);

/// Whether `hash` is what HashString writes: 64 lower-case hexadecimal digits.
bool IsValidHash(std::string_view hash);

/// "b64:" followed by the unpadded URL-safe Base64 of `id`.
std::string EncodeLockfileKey(std::string_view id);
/// EncodeLockfileKey(id) into `key`, which keeps its room for the next.
void AssignLockfileKey(std::string& key, std::string_view id);
/// The size of EncodeLockfileKey(id).
size_t LockfileKeySize(std::string_view id);
/// The id behind a written key; any other key (raw ids, undecodable text) is returned unchanged.
std::string DecodeLockfileKey(std::string_view key);
/// The older id of a plural id with a variable ("greeting.count.one" gives "greeting.one"), or
/// none ("greeting.one", "a.one").
std::optional<std::string> LegacyPluralUID(std::string_view id);

/// The file is not valid YAML for the record. Text: "Failed to parse lockfile: <parser error>".
class InvalidFormatDetail : public clierror::Detail {
 public:
  explicit InvalidFormatDetail(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// The file has another format version. Text: "Unsupported lockfile version <got> (expected
/// <want>)".
class VersionMismatchDetail : public clierror::Detail {
 public:
  VersionMismatchDetail(int64_t got, int64_t want) : got_(got), want_(want) {}
  int64_t got() const { return got_; }
  int64_t want() const { return want_; }

 private:
  int64_t got_;
  int64_t want_;
};

/// What a reading keeps of the keys the source files list: a scan of every source file lists
/// them afresh, and only checks that they are well formed.
enum class SourceFileLists { kKept, kPassedOver };

/// Reads the record in `bytes` of the file `path`. Errors carry InvalidFormatDetail (the parser
/// error in the chain) or VersionMismatchDetail (a missing version reads as 0). With kPassedOver
/// the record lists every source file with no keys.
clierror::Result<Lockfile> ParseLockfile(std::string_view bytes, const std::string& path,
                                         SourceFileLists lists = SourceFileLists::kKept);

/// The file's text in the writer's layout: "version: 1", the quoted time, "source_files" when
/// not empty, "entries" ("entries: {}" when empty); keys in natural order, four spaces per level.
clierror::Result<std::string> SerializeLockfile(const Lockfile& lockfile);

/// The record on disk at `path`; none when the file is missing or empty, or when it was damaged
/// and has been moved aside (the warning names the backup, stamped with `clock`'s time, on
/// standard error). Another version fails and leaves the file untouched. Entries with damaged
/// hashes are kept (and read as absent) with one warning per file and process. Waits between
/// attempts on `clock`.
clierror::Result<std::optional<Lockfile>> RecoverDiskLockfile(const std::string& path,
                                                              platform::Clock& clock);

/// The record on disk at `path` as RecoverDiskLockfile reads it (damaged hashes warned of
/// once), except that a damaged file fails (with InvalidFormatDetail) and is left where it is.
/// It changes nothing on disk, so it may run beside other work; RecoverDiskLockfile then deals
/// with a damaged file.
clierror::Result<std::optional<Lockfile>> ReadDiskLockfile(
    const std::string& path, platform::Clock& clock,
    SourceFileLists lists = SourceFileLists::kKept);

/// Saves `lockfile` to `path` under the sidecar lock, keeping entries only the disk holds, and
/// stamped with `clock`'s time. When the file would change in nothing but its time stamp it is
/// not written, and `lockfile` takes the file's time: generated_at moves only with the entries
/// and source files.
clierror::Status SaveLockfile(const std::string& path, Lockfile& lockfile, platform::Clock& clock);

/// The sidecar lock of `path`: "locks/<sha256 hex of the absolute path>.lock" under ConfigDir.
/// Creates the "locks" folder.
clierror::Result<std::string> SaveLockSidecarPath(const std::string& path);

/// The natural order of keys: at the first difference letters compare by code point; a letter
/// against another character comes first after a digit and last otherwise; runs of digits
/// compare as numbers (then the shorter run first); a prefix comes first. A strict total order.
bool NaturalKeyLess(std::string_view a, std::string_view b);

/// The replaceable parts of the package for tests (the time comes from the caller's clock).
struct Seams {
  /// The random number in backup names.
  std::function<uint32_t()> random_uint32;
  /// Whether a failed read or move is worth another attempt (a file another program holds
  /// open); on this system nothing is.
  std::function<bool(const clierror::Error&)> is_retriable;
};

/// The seams in use; tests replace them with platform::ScopedOverride.
Seams& seams();

}  // namespace velkorin::lockfile
