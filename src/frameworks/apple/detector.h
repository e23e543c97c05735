// Recognises Apple localization projects: Xcode projects and workspaces in the root or one folder
// below it, property lists, .lproj resource folders, string catalogs and Swift or Objective-C
// sources that call the platform's localization functions.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "frameworks/adapter.h"

namespace velkorin::frameworks::apple {

/// The Apple detector. Holds no state; only reads the file system.
class IOSDetector : public Detector {
 public:
  /// Framework "ios" with a confidence summed from projects (0.5), an Info.plist up to four
  /// folders deep (0.2), .lproj folders (0.2), a catalog (0.45), localized sources (0.45), default
  /// paths (0.1) and, without a project, a Base or en table (0.25), at most 1; none when nothing
  /// Apple-like is found.
  std::optional<DetectionResult> Detect(const std::string& project_root) override;
  /// "ios".
  Framework Name() const override;
};

/// The detector's folder skip rule, on a folder's name: hidden folders, project and workspace
/// bundles, and "build", "DerivedData", "Pods", "Carthage", "node_modules", "vendor", ".swiftpm",
/// "xcuserdata", "xcshareddata" (exact, case-sensitive).
bool DetectorShouldSkipDirectory(std::string_view name);

/// The root-relative paths of the project and workspace folders in `root` and in the folders
/// right below it that the skip rule accepts, sorted.
std::vector<std::string> FindXcodeProjectPaths(const std::string& root);

/// What the resource scan of a tree found.
struct LocalizationResources {
  /// The .lproj folders seen, Base.lproj included.
  int lproj_count = 0;
  /// Root-relative paths of catalogs and of the tables in Base.lproj and en.lproj, sorted.
  std::vector<std::string> paths{};
  /// The .lproj folder names (without the suffix) that are language codes, as written, sorted.
  std::vector<std::string> languages{};
  /// A .strings or .stringsdict file sits directly in a Base.lproj or en.lproj folder.
  bool has_base_or_en_table = false;
};

/// Walks the tree below `root` (the detector's skip rule) for .lproj folders and resources.
LocalizationResources FindLocalizationResources(const std::string& root);

/// The root-relative folders source extraction would run from: for each source file with
/// localization calls, its nearest folder holding a catalog, else its package base; sorted.
std::vector<std::string> FindSourceExtractionRoots(const std::string& root);

/// Adds the folder of `catalog` and each of its ancestors up to `root` to `catalog_dirs`.
void MarkCatalogAncestorDirs(const std::string& root, const std::string& catalog,
                             std::set<std::string, std::less<>>& catalog_dirs);

/// The folder extraction of `file` runs from: the nearest catalog folder on the way up to
/// `root`, else the file's package base; "" when the file has no package base.
std::string SourceExtractionRootForFile(const std::string& root, const std::string& file,
                                        const std::set<std::string, std::less<>>& catalog_dirs);

/// Whether an element of `path` equals `name` exactly.
bool PathHasSegment(std::string_view path, std::string_view name);

/// The path from `base` to `target` ("." when equal), or the cleaned target when there is none.
std::string DetectorRelativePath(std::string_view base, std::string_view target);

/// `paths` without the resource files (.strings, .stringsdict, .xcstrings) that lie below a
/// folder of the list (any path with another extension, except "."); the rest as given.
std::vector<std::string> DropPathsCoveredByDirectory(const std::vector<std::string>& paths);

/// Whether a folder above the cleaned `path` (up to, not including, "." or "/") is in `folders`.
bool PathHasDirectoryAncestor(std::string_view path,
                              const std::set<std::string, std::less<>>& folders);

/// `paths` sorted in byte order, each once.
std::vector<std::string> UniqueSortedPaths(std::vector<std::string> paths);

}  // namespace velkorin::frameworks::apple
