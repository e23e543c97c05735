// Whether Swift and Objective-C sources use the platform's localization calls, and whether a
// folder tree holds string catalogs: the test of one file, the collection of the source files
// among given paths, the scan of a tree, the fingerprints that tell whether a file or a tree
// changed, and the caches that spare an adapter reading unchanged files again.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkorin::frameworks::apple::xcode {

/// A file's modification time, to the nanosecond.
using FileTime = std::chrono::system_clock::time_point;

/// The localization calls one source file makes.
struct SourceSignals {
  bool ns_localized_string = false;
  bool string_localized = false;
  bool localized_string_resource = false;
  bool localized_string_key = false;
  bool swift_ui = false;

  /// Whether any flag is set.
  bool Any() const;
  /// Sets every flag `other` has.
  void Merge(const SourceSignals& other);
  bool operator==(const SourceSignals&) const = default;
};

/// What a tree holds.
struct LocalizationSignalScan {
  /// A file ending ".xcstrings" was seen.
  bool has_string_catalog = false;
  /// A source file with signals was seen.
  bool has_source_extraction = false;
  /// The signals of every source file seen, together.
  SourceSignals signals;

  bool operator==(const LocalizationSignalScan&) const = default;
};

/// Modification time and size of one regular file.
struct FileFingerprint {
  FileTime mod_time{};
  int64_t size = 0;

  bool operator==(const FileFingerprint&) const = default;
};

/// The catalogs and source files of a tree: their number, total size and latest change.
struct SignalTreeFingerprint {
  FileTime latest_mod_time{};
  int64_t file_count = 0;
  int64_t total_size = 0;

  bool operator==(const SignalTreeFingerprint&) const = default;
};

/// Whether `path` ends with ".swift", ".m", ".mm" or ".h" (exact case).
bool IsSourceFile(std::string_view path);

/// The signals of the file `path`, read whole (none when it cannot be read). No cache.
SourceSignals DetectSourceSignalsUncached(const std::string& path);

/// The fingerprint of `path`; none for a folder or a path that cannot be described.
std::optional<FileFingerprint> FingerprintSignalFile(const std::string& path);

/// The modification time and size of the walk entry `path` itself (a symbolic link is not
/// followed); none when it cannot be described.
std::optional<FileFingerprint> FingerprintEntry(const std::string& path);

/// Scans the tree below `root` (ShouldSkipDirectory applied below the root) for catalogs and
/// source files with signals. No cache; never stops early.
LocalizationSignalScan ScanLocalizationSignals(const std::string& root);

/// Counts the catalogs and source files the scan of `root` looks at.
SignalTreeFingerprint FingerprintSignalTree(const std::string& root);

/// The signal caches of one adapter, by cleaned path. Safe for concurrent callers: the lock is
/// held only for look-ups and stores, never while a file is read or a tree walked.
class SourceSignalCache {
 public:
  /// DetectSourceSignalsUncached through the cache: a file is read again only when its size or
  /// modification time changed; an entry whose file is gone is dropped.
  SourceSignals DetectSourceSignals(const std::string& path);

  /// ScanLocalizationSignals through the cache (and the cached per-file test): a tree is walked
  /// again only when its signal fingerprint changed.
  LocalizationSignalScan ScanLocalizationSignals(const std::string& root);

  /// The source files given directly (whatever they call) and those with signals below given
  /// folders, each once, sorted.
  std::vector<std::string> CollectLocalizationSourceFiles(const std::vector<std::string>& paths);

  /// The number of file and tree entries held (for tests of the replacement rules).
  size_t FileEntries() const;
  size_t TreeEntries() const;

 private:
  struct FileEntry {
    SourceSignals signals;
    FileFingerprint fingerprint;
  };
  struct TreeEntry {
    LocalizationSignalScan scan;
    SignalTreeFingerprint fingerprint;
  };

  mutable std::mutex mu_;
  std::map<std::string, FileEntry, std::less<>> files_;
  std::map<std::string, TreeEntry, std::less<>> trees_;
};

}  // namespace velkorin::frameworks::apple::xcode
