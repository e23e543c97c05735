// Rollback snapshots of Xcode projects: a write into a project goes through Xcode's import,
// which may change the project file, workspace data, catalogs and the tables inside .lproj
// folders, and add new ones. A snapshot records those files' metadata when taken; a file's
// content is copied into the snapshot's private folder only right before something writes it,
// and once. Restoring deletes the concerned files that appeared since and writes every copy back.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "clierror/error.h"
#include "frameworks/apple/project_setup.h"
#include "frameworks/apple/source_signals.h"

namespace velkorin::frameworks::apple {

/// Whether a snapshot concerns `path`: "project.pbxproj", "contents.xcworkspacedata", any
/// catalog, and .strings / .stringsdict tables inside a folder ending ".lproj".
bool IsSnapshotConcerned(std::string_view path);

/// The scope of a project's snapshot: "ios-xcode:" and its canonical path.
std::string XcodeSnapshotScopeID(std::string_view project_path);

/// One project's snapshot. Safe for concurrent callers: saving, restoring and releasing take its
/// lock.
class XcodeSnapshot {
 public:
  /// Records the concerned files below the project's roots ("create snapshot tempdir: <cause>"
  /// when the private folder cannot be made; a file whose information cannot be read fails it).
  static clierror::Result<std::shared_ptr<XcodeSnapshot>> Take(const XcodeProject& project);
  ~XcodeSnapshot();
  XcodeSnapshot(const XcodeSnapshot&) = delete;
  XcodeSnapshot& operator=(const XcodeSnapshot&) = delete;

  /// Saves the content of the recorded file `path` unless it is saved already (an unrecorded
  /// path needs nothing).
  clierror::Status EnsureSpilled(const std::string& path);
  /// Saves every recorded file not saved yet; the first failure ends it.
  clierror::Status EnsureAllSpilled();
  /// Deletes concerned files that are new since the snapshot, writes every saved copy back, and
  /// releases the snapshot; the problems, joined by "; ".
  clierror::Status Restore();
  /// Drops the saved copies and the private folder; later saves fail with "snapshot already
  /// released".
  void Release();

  const XcodeProject& project() const { return project_; }

 private:
  struct RecordedFile {
    FileTime mod_time{};
    int64_t size = 0;
    mode_t mode = 0;
    std::string spill_path{};
  };
  explicit XcodeSnapshot(XcodeProject project) : project_(std::move(project)) {}
  clierror::Status CaptureRoot(const std::string& root);
  clierror::Status SpillLocked(const std::string& path, RecordedFile& file);
  void ReleaseLocked();

  XcodeProject project_;
  std::mutex mu_;
  std::string spill_dir_;
  FileTime start_time_{};
  std::map<std::string, RecordedFile> files_;
  int64_t spill_seq_ = 0;
};

}  // namespace velkorin::frameworks::apple
