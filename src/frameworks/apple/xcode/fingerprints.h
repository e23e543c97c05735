// Fingerprints of Xcode projects: the number, total size and latest change of the files that can
// influence a localization export, over the project's folder and, for a workspace, the folders of
// the projects it references. A cached export stays valid while the fingerprint is equal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frameworks/apple/xcode/project_setup.h"
#include "frameworks/apple/xcode/source_signals.h"

namespace velkorin::frameworks::apple::xcode {

/// The counted files of a project's folders: their number, total size and latest change (the
/// zero time when none counted). Equal when all three are.
struct ProjectFingerprint {
  FileTime latest_mod_time{};
  int64_t file_count = 0;
  int64_t total_size = 0;

  bool operator==(const ProjectFingerprint&) const = default;
};

/// Whether a fingerprint counts `path`: its extension is one of the seventeen source, resource,
/// interface, project and scheme extensions (exact case), such as ".swift" or ".pbxproj".
bool IsCountedProjectFile(std::string_view path);

/// The fingerprint of `project`'s folders (FingerprintProjectRoots). Reads directory entries and
/// file information only; "xcuserdata" never counts. Never fails: what cannot be read counts
/// nothing.
ProjectFingerprint FingerprintProject(const XcodeProject& project);

/// The folders a fingerprint (and a snapshot) of `project` walks: its root, and for a workspace
/// the folder of each referenced project that no earlier folder covers, sorted.
std::vector<std::string> FingerprintProjectRoots(const XcodeProject& project);

/// The project and workspace paths the workspace's contents.xcworkspacedata references, each
/// once, sorted; empty for a project, a missing file, or from the first XML fault on.
std::vector<std::string> WorkspaceReferencedProjectPaths(const XcodeProject& project);

/// The project path a FileRef `location` of the workspace names ("group:", "container:" and the
/// like are taken from the workspace's folder, "absolute:" as is). None when it is empty, names
/// no project folder, climbs more than three folders above the workspace's folder, or lies
/// outside both the workspace's folder and ReferenceBoundary().
std::optional<std::string> ResolveWorkspaceFileRef(const XcodeProject& workspace,
                                                   std::string_view location);

/// The folder workspace references must stay in: the top of the git repository that holds the
/// working folder (the nearest folder with a ".git" entry), else the working folder; absolute.
std::string ReferenceBoundary();

/// Whether `folder` equals one of `roots` or lies below it.
bool PathCoveredByAnyRoot(std::string_view folder, const std::vector<std::string>& roots);

/// Whether `path` lies inside a project or workspace folder below `root` (both cleaned).
bool IsInsideXcodeMetadata(std::string_view path, std::string_view root);

}  // namespace velkorin::frameworks::apple::xcode
