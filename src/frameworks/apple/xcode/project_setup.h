// Which Xcode projects and source files a set of Apple source paths involves: projects named in
// the paths or found below them (a workspace supersedes the project of the same name), whether
// string catalogs and localized sources are present, and the folder source extraction runs from.
// Paths are handled lexically and walked as paths.h describes.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frameworks/adapter.h"
#include "frameworks/apple/xcode/paths.h"
#include "frameworks/apple/xcode/source_signals.h"

namespace velkorin::frameworks::apple::xcode {

// ---- Projects ----

/// Kinds of XcodeProject.
inline constexpr std::string_view kKindProject = "project";
inline constexpr std::string_view kKindWorkspace = "workspace";

/// One Xcode project or workspace.
struct XcodeProject {
  /// The cleaned path of the .xcodeproj or .xcworkspace folder.
  std::string path;
  /// The folder that holds it.
  std::string root;
  /// kKindProject or kKindWorkspace.
  std::string kind;

  bool operator==(const XcodeProject&) const = default;
};

/// A project ignored because a workspace of the same name in the same folder replaces it.
struct XcodeSupersession {
  XcodeProject superseded;
  XcodeProject won_by;

  bool operator==(const XcodeSupersession&) const = default;
};

/// The project `path` names (cleaned): a base name ending ".xcodeproj" is a project, ".xcworkspace"
/// a workspace; none for any other path.
std::optional<XcodeProject> ProjectFromPath(std::string_view path);

/// Whether `path` names an Xcode project or workspace (its cleaned name ends in ".xcodeproj" or
/// ".xcworkspace").
bool IsXcodeProjectPath(const std::string& path);

/// The identity a workspace shares with its project: the cleaned root, a NUL, and the base name
/// of `path` without its extension.
std::string ExplicitXcodeProjectIdentity(std::string_view path, std::string_view root);

/// The result of SelectXcodeProjects.
struct XcodeProjectSelection {
  /// The kept projects, sorted by path.
  std::vector<XcodeProject> projects{};
  /// The projects that lost to a workspace of their identity, in the order they arose.
  std::vector<XcodeSupersession> supersessions{};
};

/// Keeps one project per identity, taking candidates in order: a workspace replaces a project of
/// its identity (and a later project of a workspace's identity is dropped), both recorded as a
/// supersession; a later candidate of the same kind is dropped silently.
XcodeProjectSelection SelectXcodeProjects(const std::vector<XcodeProject>& candidates);

/// The selected projects found below `search_root` (no depth limit): project folders are not
/// entered, nor folders ShouldSkipDirectory rejects (other than the root).
std::vector<XcodeProject> FindXcodeProjects(std::string_view search_root);

// ---- Search roots and the extraction base ----

/// The folder a path is searched from: the cleaned path when it is "." or an existing folder,
/// else its folder.
std::string PathSearchRoot(std::string_view path);

/// A path made absolute (kept when that fails) with its symbolic links resolved (kept when that
/// fails).
std::string NormalizeSearchRoot(std::string_view path);

/// The common ancestor of the paths' search roots ("." when there are none); a mix of absolute
/// and relative roots is normalised first.
std::string SearchRoot(const std::vector<std::string>& paths);

/// The folders FindXcodeProjects searches for `paths`: SearchRoot when that lies inside the
/// working folder; otherwise (paths in different trees, whose ancestor may be "/") each path's
/// own search root, so the search never widens beyond the working folder.
std::vector<std::string> ProjectSearchRoots(const std::vector<std::string>& paths);

/// `folder` cleaned, cut before its first "Sources" element ("." or "/" when that is the
/// first); unchanged without one.
std::string BaseBeforeSourcesDir(std::string_view folder);

/// The package base of one path: "." for "."; BaseBeforeSourcesDir of an existing folder, or of
/// the folder of a source-file path (existing or not); "" for anything else.
std::string SourcePathBase(std::string_view path);

/// The folder source extraction runs from: the common ancestor of the package bases of the
/// paths that are neither projects nor resource files, else of the source files; ".".
std::string SourceExtractionBase(const std::vector<std::string>& paths,
                                 const std::vector<std::string>& source_files);

// ---- The localization setup ----

/// What a set of source paths involves.
struct LocalizationSetup {
  /// The source paths, unchanged.
  std::vector<std::string> paths{};
  /// The projects that apply, sorted by path.
  std::vector<XcodeProject> projects{};
  /// At least one path names a project or workspace.
  bool explicit_projects = false;
  /// A path names a string catalog, or a project's folder holds one.
  bool has_catalog = false;
  /// There are source files, or a project's folder holds a source file with localization calls.
  bool has_source_extraction = false;
  /// The source files given directly and those with localization calls below given folders,
  /// sorted.
  std::vector<std::string> source_files{};
  /// The folder source extraction runs from.
  std::string source_base{};
};

/// Receives one warning of a project left out (a supersession).
using PartialWarningSink = std::function<void(const PartialExtractionWarning& warning)>;

/// Reports `warning` through platform::Warn: its heading line, then "  <path>: <error>".
void WarnPartialExtraction(const PartialExtractionWarning& warning);

/// The discovery state one Apple adapter keeps: its source-signal caches and the superseded
/// projects already reported. Safe for concurrent callers.
class LocalizationDiscovery {
 public:
  /// Reports supersessions to `sink` (by default through platform::Warn).
  explicit LocalizationDiscovery(PartialWarningSink sink = &WarnPartialExtraction);

  /// The setup of `paths`. Projects named in the paths are selected and each superseded one is
  /// reported once per object; without any, the projects below the search roots apply (their
  /// supersessions unreported). Never fails: unreadable paths count as absent.
  LocalizationSetup DetectLocalizationSetup(const std::vector<std::string>& paths);

  /// Reports each supersession whose superseded project (by cleaned path) was not yet reported.
  void QueueSupersessionWarnings(const std::vector<XcodeSupersession>& supersessions);

  /// The source-signal caches.
  SourceSignalCache& signals() { return signals_; }

 private:
  PartialWarningSink sink_;
  SourceSignalCache signals_;
  std::mutex reported_mu_;
  std::set<std::string, std::less<>> reported_;
};

}  // namespace velkorin::frameworks::apple::xcode
