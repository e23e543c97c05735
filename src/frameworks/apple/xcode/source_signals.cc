/*
 * Detects localization calls by matching patterns against the whole text of source files, and
 * string catalogs by file name alone. One shared walk feeds both the tree scan and the tree
 * fingerprint, so both look at the same set of files. The cache keeps file and tree results in two
 * maps under one mutex. A cached call takes the fingerprint, looks it up, computes a miss with the
 * lock released, then locks again to store. A tree miss asks the per-file cache about its sources,
 * so unchanged files are not reopened.
 */
#include "frameworks/apple/xcode/source_signals.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "fileutil/fileutil.h"
#include "frameworks/apple/xcode/discovery_tables.h"
#include "frameworks/apple/xcode/paths.h"
#include "frameworks/file_probes.h"

namespace velkorin::frameworks::apple::xcode {
namespace {

// Seconds and nanoseconds are summed before the cast, which converts to whatever tick system_clock
// has and drops anything finer.
FileTime ModTime(const struct stat& st) {
  return FileTime(std::chrono::duration_cast<FileTime::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// Whether the walk of a signal scan enters this folder: the root always, others by the
// adapter's skip rule.
bool EntersFolder(const WalkEntry& entry) {
  // Given directly, a folder named UnitTests is walked; met as App/UnitTests it is skipped.
  return entry.is_root || !ShouldSkipDirectory(entry.name);
}

// Walks the files a signal scan looks at: catalogs (`catalog` true) and source files.
template <typename Visit>
void WalkSignalFiles(const std::string& root, Visit visit) {
  WalkTree(root, [&](const WalkEntry& entry) {
    if (entry.is_dir) return EntersFolder(entry);
    // The catalog test comes first and the branches exclude each other, so a file is visited at
    // most once.
    if (entry.name.ends_with(".xcstrings")) {
      visit(entry.path, true);
    } else if (IsSourceFile(entry.name)) {
      visit(entry.path, false);
    }
    return false;
  });
}

// The scan of `root`, testing each source file with `signals_of`.
template <typename SignalsOf>
LocalizationSignalScan ScanTree(const std::string& root, SignalsOf signals_of) {
  LocalizationSignalScan scan;
  WalkSignalFiles(root, [&](const std::string& path, bool catalog) {
    // A catalog counts by its presence. Returning here keeps signals_of from opening it.
    if (catalog) {
      scan.has_string_catalog = true;
      return;
    }
    SourceSignals signals = signals_of(path);
    // A source without signals changes nothing, and the walk goes on after a hit because the flags
    // of later files must still be merged.
    if (!signals.Any()) return;
    scan.has_source_extraction = true;
    scan.signals.Merge(signals);
  });
  return scan;
}

}  // namespace

bool SourceSignals::Any() const {
  return ns_localized_string || string_localized || localized_string_resource ||
         localized_string_key || swift_ui;
}

void SourceSignals::Merge(const SourceSignals& other) {
  // Or-ing never clears a flag, so the merged result does not depend on the order of the walk.
  ns_localized_string |= other.ns_localized_string;
  string_localized |= other.string_localized;
  localized_string_resource |= other.localized_string_resource;
  localized_string_key |= other.localized_string_key;
  swift_ui |= other.swift_ui;
}

bool IsSourceFile(std::string_view path) {
  std::string ext = Extension(path);
  return ext == ".swift" || ext == ".m" || ext == ".mm" || ext == ".h";
}

SourceSignals DetectSourceSignalsUncached(const std::string& path) {
  SourceSignals signals;
  auto content = fileutil::ReadFile(path);
  if (!content) return signals;
  const DiscoveryTables& tables = DiscoveryPatterns();
  // This is a view into content, which must stay alive until the last match below.
  const re2::StringPiece text(*content);
  // The patterns run over raw text from which comments are not stripped.
  signals.ns_localized_string = RE2::PartialMatch(text, tables.ns_localized_string_pattern);
  signals.string_localized = RE2::PartialMatch(text, tables.string_localized_pattern);
  signals.localized_string_resource =
      RE2::PartialMatch(text, tables.localized_string_resource_pattern);
  signals.localized_string_key = RE2::PartialMatch(text, tables.localized_string_key_pattern);
  // Three patterns share this flag; a later one runs only when those before it found nothing.
  signals.swift_ui = RE2::PartialMatch(text, tables.swiftui_text_literal_pattern) ||
                     RE2::PartialMatch(text, tables.swiftui_modifier_literal_pattern) ||
                     RE2::PartialMatch(text, tables.swiftui_labeled_argument_pattern);
  return signals;
}

std::optional<FileFingerprint> FingerprintSignalFile(const std::string& path) {
  struct stat st;
  // stat follows a symbolic link, so the fingerprint describes the file whose content would be
  // read.
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  return FileFingerprint{.mod_time = ModTime(st), .size = static_cast<int64_t>(st.st_size)};
}

LocalizationSignalScan ScanLocalizationSignals(const std::string& root) {
  return ScanTree(root, &DetectSourceSignalsUncached);
}

std::optional<FileFingerprint> FingerprintEntry(const std::string& path) {
  struct stat st;
  // lstat describes the link itself, so a dangling link still gets a fingerprint here, while
  // FingerprintSignalFile gives none.
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return FileFingerprint{.mod_time = ModTime(st), .size = static_cast<int64_t>(st.st_size)};
}

SignalTreeFingerprint FingerprintSignalTree(const std::string& root) {
  SignalTreeFingerprint fingerprint;
  WalkSignalFiles(root, [&](const std::string& path, bool) {
    auto entry = FingerprintEntry(path);
    // An entry that vanished between the walk and lstat is left out of all three figures.
    if (!entry) return;
    ++fingerprint.file_count;
    fingerprint.total_size += entry->size;
    // Count and size complement the latest time: deleting an older file leaves the maximum as it
    // was but lowers the count. A tree without signal files keeps the default values.
    fingerprint.latest_mod_time = std::max(fingerprint.latest_mod_time, entry->mod_time);
  });
  return fingerprint;
}

SourceSignals SourceSignalCache::DetectSourceSignals(const std::string& path) {
  const std::string key = CleanPath(path);
  // Must be taken before the file is read. If the file changes in between, the stored fingerprint
  // is the older one and the next call reads again; taken afterwards, it could tie old signals to
  // the new state.
  const std::optional<FileFingerprint> fingerprint = FingerprintSignalFile(path);
  {
    std::lock_guard lock(mu_);
    auto it = files_.find(key);
    if (fingerprint && it != files_.end() && it->second.fingerprint == *fingerprint) {
      return it->second.signals;
    }
  }
  const SourceSignals fresh = DetectSourceSignalsUncached(path);
  std::lock_guard lock(mu_);
  // The lock was released during the read, so the map may have changed and has to be searched
  // again.
  auto it = files_.find(key);
  if (fingerprint && it != files_.end() && it->second.fingerprint == *fingerprint) {
    return it->second.signals;  // another caller stored it meanwhile
  }
  if (fingerprint) {
    files_.insert_or_assign(key, FileEntry{fresh, *fingerprint});
  } else if (it != files_.end()) {
    files_.erase(it);
  }
  return fresh;
}

LocalizationSignalScan SourceSignalCache::ScanLocalizationSignals(const std::string& root) {
  const std::string key = CleanPath(root);
  // A hit still costs this walk and an lstat per signal file; what it saves is opening the
  // sources. As with single files, the fingerprint precedes the scan.
  const SignalTreeFingerprint fingerprint = FingerprintSignalTree(root);
  {
    std::lock_guard lock(mu_);
    auto it = trees_.find(key);
    if (it != trees_.end() && it->second.fingerprint == fingerprint) return it->second.scan;
  }
  // DetectSourceSignals locks mu_ itself, and std::mutex is not recursive, so holding the lock
  // across this scan would deadlock.
  const LocalizationSignalScan fresh =
      ScanTree(root, [this](const std::string& path) { return DetectSourceSignals(path); });
  std::lock_guard lock(mu_);
  auto it = trees_.find(key);
  if (it != trees_.end() && it->second.fingerprint == fingerprint) return it->second.scan;
  // Replaces the entry of an older fingerprint, so a root keeps one entry however often its tree
  // changes.
  trees_.insert_or_assign(key, TreeEntry{fresh, fingerprint});
  return fresh;
}

std::vector<std::string> SourceSignalCache::CollectLocalizationSourceFiles(
    const std::vector<std::string>& paths) {
  std::set<std::string, std::less<>> seen;
  std::vector<std::string> files;
  auto add = [&](const std::string& path) {
    // The set filters repeats, such as a file given directly and met again below a given folder.
    if (seen.insert(path).second) files.push_back(path);
  };
  for (const std::string& path : paths) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) continue;
    if (!S_ISDIR(st.st_mode)) {
      if (IsSourceFile(path)) add(path);
      continue;
    }
    WalkTree(path, [&](const WalkEntry& entry) {
      if (entry.is_dir) return EntersFolder(entry);
      // The name test comes first, so files of other kinds are never opened.
      if (IsSourceFile(entry.name) && DetectSourceSignals(entry.path).Any()) add(entry.path);
      return false;
    });
  }
  // Sorting makes the result independent of the order of the arguments and of the walk.
  std::sort(files.begin(), files.end());
  return files;
}

size_t SourceSignalCache::FileEntries() const {
  std::lock_guard lock(mu_);
  return files_.size();
}

size_t SourceSignalCache::TreeEntries() const {
  std::lock_guard lock(mu_);
  return trees_.size();
}

}  // namespace velkorin::frameworks::apple::xcode
