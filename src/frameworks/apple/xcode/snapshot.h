// Rollback snapshots of Xcode projects: a write into a project goes through Xcode's import,
// which may change the project file, workspace data, catalogs and the tables inside .lproj
// folders, and add new ones. A snapshot records those files' metadata when taken; a file's
// content is copied into the snapshot's private folder only right before something writes it,
// and once. Restoring deletes the concerned files that appeared since and writes every copy back.
// An adapter keeps the snapshots of the updates it prepared in a registry, one per project.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "clierror/error.h"
#include "frameworks/adapter.h"
#include "frameworks/apple/xcode/project_setup.h"
#include "frameworks/apple/xcode/source_signals.h"

namespace velkorin::frameworks::apple::xcode {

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

  /// The project the snapshot was taken of.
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

/// The rollback snapshots active in one adapter, one per project, shared by every update
/// prepared for the project meanwhile. Safe for concurrent callers: its lock is held only while
/// the registry is read or changed, never while a snapshot is taken, saved or restored.
class SnapshotRegistry {
 public:
  /// For an Xcode project path, the handle of its rollback snapshot: the active one (shared), else
  /// one taken now. A rollback restores the snapshot and ends it for every holder; a release
  /// gives up this handle's share (the last one releases the snapshot); each handle acts once.
  /// None for any other path.
  clierror::Result<std::optional<PreparedUpdate>> Prepare(const std::string& source_path);

  /// The snapshot active for `project`; null when none.
  std::shared_ptr<XcodeSnapshot> ActiveFor(const XcodeProject& project);

  /// Saves `path` in every active snapshot that records it; the first failure ends it.
  clierror::Status EnsureSpilledInAll(const std::string& path);

  /// Saves `path` in the snapshot active under `scope_id`; nothing without one.
  clierror::Status EnsureSpilled(const std::string& scope_id, const std::string& path);

 private:
  struct Active {
    std::shared_ptr<XcodeSnapshot> snapshot;
    int users = 0;
  };
  void DropUser(const std::string& scope_id, const std::shared_ptr<XcodeSnapshot>& snapshot,
                bool restore, clierror::Status* restored);

  std::mutex mu_;
  std::map<std::string, Active> active_;
};

}  // namespace velkorin::frameworks::apple::xcode
