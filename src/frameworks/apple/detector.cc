/*
 * Scores how likely a folder tree is an Apple localization project and picks the paths to work on
 * by default. Detect looks for project folders first, then walks the tree for resources and again
 * for source signals; only localized sources without a project cause a further walk, which finds
 * the folders to extract from. The paths gathered are thinned before scoring, because an empty or
 * filled list decides both a part of the score and whether there is a result at all. The helpers
 * keep no state between calls and hand each other plain paths and sets.
 */
#include "frameworks/apple/detector.h"

#include <algorithm>

#include "frameworks/apple/xcode/paths.h"
#include "frameworks/apple/xcode/project_setup.h"
#include "frameworks/apple/xcode/source_signals.h"
#include "frameworks/file_probes.h"
#include "langutil/langutil.h"

namespace velkorin::frameworks::apple {

using xcode::BaseName;
using xcode::DetectSourceSignalsUncached;
using xcode::DirName;
using xcode::Extension;
using xcode::IsSourceFile;
using xcode::LocalizationSignalScan;
using xcode::RelativePath;
using xcode::ScanLocalizationSignals;
using xcode::ShouldSkipDirectory;
using xcode::SourcePathBase;
using xcode::SplitPathParts;
using xcode::WalkEntry;
using xcode::WalkTree;

namespace {

// Works on a bare extension as well as a whole name, since ".xcodeproj" ends with itself;
// DropPathsCoveredByDirectory relies on that.
bool IsProjectFolderName(std::string_view name) {
  return name.ends_with(".xcodeproj") || name.ends_with(".xcworkspace");
}

bool IsResourceExtension(std::string_view ext) {
  return ext == ".strings" || ext == ".stringsdict" || ext == ".xcstrings";
}

}  // namespace

// An empty name is not skipped: it has no leading dot and equals none of the listed names.
bool DetectorShouldSkipDirectory(std::string_view name) {
  if (name.starts_with('.') || IsProjectFolderName(name)) return true;
  for (std::string_view tool : {"build", "DerivedData", "Pods", "Carthage", "node_modules",
                                "vendor", ".swiftpm", "xcuserdata", "xcshareddata"}) {
    if (name == tool) return true;
  }
  return false;
}

std::vector<std::string> FindXcodeProjectPaths(const std::string& root) {
  std::vector<std::string> projects;
  const auto entries = ListDirSorted(root);
  for (const auto& [name, is_dir] : entries) {
    if (is_dir && IsProjectFolderName(name)) projects.push_back(name);
  }
  for (const auto& [name, is_dir] : entries) {
    // Bundles are skipped here too, so a workspace inside App.xcodeproj is not listed as a project
    // of its own.
    if (!is_dir || DetectorShouldSkipDirectory(name)) continue;
    for (const auto& [sub, sub_is_dir] : ListDirSorted(JoinPath(root, name))) {
      if (sub_is_dir && IsProjectFolderName(sub)) projects.push_back(name + "/" + sub);
    }
  }
  // The two loops append root entries before nested ones, so sorted listings alone don't give a
  // sorted result: "A/B.xcodeproj" is found after "App.xcworkspace" but belongs before it.
  std::sort(projects.begin(), projects.end());
  return projects;
}

LocalizationResources FindLocalizationResources(const std::string& root) {
  LocalizationResources found;
  // A set, because several folders may carry one language: two en.lproj folders raise the count by
  // two and add "en" once.
  std::set<std::string, std::less<>> languages;
  WalkTree(root, [&](const WalkEntry& entry) {
    if (entry.is_dir) {
      // The root is exempt from the skip rule; otherwise a project kept in a folder named "build"
      // would yield nothing.
      if (!entry.is_root && DetectorShouldSkipDirectory(entry.name)) return false;
      if (entry.name.ends_with(".lproj")) {
        ++found.lproj_count;
        // Cuts the six characters of ".lproj", so "fr.lproj" gives "fr". A folder whose name is no
        // language code has already been counted above.
        std::string language = entry.name.substr(0, entry.name.size() - 6);
        if (entry.name != "Base.lproj" && !language.empty() && langutil::IsBCP47Code(language)) {
          languages.insert(std::move(language));
        }
      }
      return true;
    }
    const bool catalog = entry.name.ends_with(".xcstrings");
    bool table = false;
    if (entry.name.ends_with(".strings") || entry.name.ends_with(".stringsdict")) {
      // Just the folder directly above counts. A table in fr.lproj is passed over, and its
      // language comes from the folder name instead.
      const std::string parent = BaseName(DirName(entry.path));
      table = parent == "Base.lproj" || parent == "en.lproj";
    }
    if (!catalog && !table) return false;
    if (auto relative = RelativePath(root, entry.path)) found.paths.push_back(*std::move(relative));
    found.has_base_or_en_table |= table;
    return false;
  });
  std::sort(found.paths.begin(), found.paths.end());
  found.languages.assign(languages.begin(), languages.end());
  return found;
}

// Because ancestors are marked as well, a marked folder need not hold a catalog itself. With root
// /r, the catalog /r/A/B/x.xcstrings marks /r/A/B, /r/A and /r, so a source file in /r/A/C can
// resolve to /r/A.
void MarkCatalogAncestorDirs(const std::string& root, const std::string& catalog,
                             std::set<std::string, std::less<>>& catalog_dirs) {
  const std::string clean_root = CleanPath(root);
  for (std::string dir = DirName(CleanPath(catalog));;) {
    catalog_dirs.insert(dir);
    if (dir == clean_root) return;
    std::string parent = DirName(dir);
    // Ends the climb at the top of the file system when the catalog does not lie below the root.
    if (parent == dir) return;
    dir = std::move(parent);
  }
}

// Climbs from the file's folder and takes the first marked one. The set must be complete before
// the first call, or a file could resolve to a folder too high up or to its package base.
std::string SourceExtractionRootForFile(const std::string& root, const std::string& file,
                                        const std::set<std::string, std::less<>>& catalog_dirs) {
  const std::string package_base = SourcePathBase(file);
  if (package_base.empty()) return "";
  const std::string base = CleanPath(package_base);
  const bool in_sources = PathHasSegment(file, "Sources");
  const std::string clean_root = CleanPath(root);
  for (std::string dir = DirName(CleanPath(file));;) {
    if (catalog_dirs.contains(dir)) return dir;
    // A file under "Sources" stops at its package base, so a catalog in a neighbouring package is
    // not picked up through a shared ancestor. Other files climb on to the root. The marked-folder
    // test comes first, so a marked root wins over the package base.
    if (dir == clean_root || (in_sources && dir == base)) return base;
    std::string parent = DirName(dir);
    if (parent == dir) return base;
    dir = std::move(parent);
  }
}

// Source files are only collected during the walk and resolved after it, because a catalog may be
// visited later than the sources that belong to it. This walk applies the xcode skip rule, not the
// detector's own.
std::vector<std::string> FindSourceExtractionRoots(const std::string& root) {
  const std::string clean_root = CleanPath(root);
  std::set<std::string, std::less<>> catalog_dirs;
  std::vector<std::string> localized_files;
  WalkTree(clean_root, [&](const WalkEntry& entry) {
    if (entry.is_dir) return entry.is_root || !ShouldSkipDirectory(entry.name);
    if (entry.name.ends_with(".xcstrings")) {
      MarkCatalogAncestorDirs(clean_root, entry.path, catalog_dirs);
    } else if (IsSourceFile(entry.name) && DetectSourceSignalsUncached(entry.path).Any()) {
      localized_files.push_back(entry.path);
    }
    return false;
  });
  std::sort(localized_files.begin(), localized_files.end());
  std::set<std::string> roots;
  for (const std::string& file : localized_files) {
    std::string dir = SourceExtractionRootForFile(clean_root, file, catalog_dirs);
    if (!dir.empty()) roots.insert(DetectorRelativePath(clean_root, dir));
  }
  return {roots.begin(), roots.end()};
}

bool PathHasSegment(std::string_view path, std::string_view name) {
  const auto parts = SplitPathParts(path).second;
  return std::find(parts.begin(), parts.end(), name) != parts.end();
}

std::string DetectorRelativePath(std::string_view base, std::string_view target) {
  return RelativePath(base, target).value_or(CleanPath(target));
}

// Climbs folder by folder rather than comparing text prefixes, so "A" covers "A/B/x.strings" but
// not "Ab/y.strings". The path itself is not looked up.
bool PathHasDirectoryAncestor(std::string_view path,
                              const std::set<std::string, std::less<>>& folders) {
  for (std::string dir = DirName(CleanPath(path)); !dir.empty() && dir != "." && dir != "/";) {
    if (folders.contains(dir)) return true;
    std::string parent = DirName(dir);
    if (parent == dir) break;
    dir = std::move(parent);
  }
  return false;
}

std::vector<std::string> DropPathsCoveredByDirectory(const std::vector<std::string>& paths) {
  if (paths.size() <= 1) return paths;
  std::set<std::string, std::less<>> folders;
  for (const std::string& path : paths) {
    std::string cleaned = CleanPath(path);
    std::string ext = Extension(cleaned);
    // Project bundles don't count as covering folders, so resource files listed from inside one
    // stay in the list.
    if (cleaned.empty() || cleaned == "." || IsResourceExtension(ext) || IsProjectFolderName(ext)) {
      continue;
    }
    folders.insert(std::move(cleaned));
  }
  if (folders.empty()) return paths;
  std::vector<std::string> kept;
  for (const std::string& path : paths) {
    std::string cleaned = CleanPath(path);
    if (IsResourceExtension(Extension(cleaned)) && PathHasDirectoryAncestor(cleaned, folders)) {
      continue;
    }
    // Cleaned forms serve the comparison only; the caller gets its own spelling back, such as
    // "A/".
    kept.push_back(path);
  }
  return kept;
}

std::vector<std::string> UniqueSortedPaths(std::vector<std::string> paths) {
  // std::unique drops only neighbouring duplicates, so the sort has to come first.
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

std::optional<DetectionResult> IOSDetector::Detect(const std::string& project_root) {
  const std::vector<std::string> projects = FindXcodeProjectPaths(project_root);
  double confidence = projects.empty() ? 0 : 0.5;
  if (!FindFiles(project_root, "Info.plist", 4, &DetectorShouldSkipDirectory).empty()) {
    confidence += 0.2;
  }
  const LocalizationResources resources = FindLocalizationResources(project_root);
  const LocalizationSignalScan signals = ScanLocalizationSignals(project_root);
  const bool catalog = signals.has_string_catalog;
  const bool localized_sources = signals.has_source_extraction;

  std::vector<std::string> default_paths;
  // With a project and a catalog or localized sources, the project folders lead the list and the
  // resources follow. Without a project, the extraction folders take their place. In the remaining
  // case only resources are listed, even if a project exists.
  if (!projects.empty() && (catalog || localized_sources)) {
    default_paths = projects;
    for (std::string& path : UniqueSortedPaths(resources.paths)) {
      if (std::find(default_paths.begin(), default_paths.end(), path) == default_paths.end()) {
        default_paths.push_back(std::move(path));
      }
    }
  } else if (projects.empty() && localized_sources) {
    std::vector<std::string> all = resources.paths;
    for (std::string& root : FindSourceExtractionRoots(project_root)) all.push_back(root);
    default_paths = UniqueSortedPaths(std::move(all));
  } else {
    default_paths = resources.paths;
  }
  // Must run after the lists are joined: an extraction folder such as "Pkg/Sources/Feature" then
  // removes the catalog inside it, while "Other/Extra.xcstrings" stays.
  default_paths = DropPathsCoveredByDirectory(default_paths);

  // An Info.plist is not among these conditions, so it raises the score of a project found
  // otherwise but never makes one by itself.
  if (projects.empty() && resources.lproj_count == 0 && default_paths.empty() && !catalog &&
      !localized_sources) {
    return std::nullopt;
  }
  if (resources.lproj_count > 0) confidence += 0.2;
  if (catalog) confidence += 0.45;
  if (localized_sources) confidence += 0.45;
  if (!default_paths.empty()) confidence += 0.1;
  if (projects.empty() && resources.has_base_or_en_table) confidence += 0.25;
  // The terms can add up to more than 1: a project with property list, .lproj folder, catalog,
  // localized sources and paths reaches 1.9.
  if (confidence > 1) confidence = 1.0;
  return DetectionResult{.framework = std::string(kFrameworkIOS),
                         .confidence = confidence,
                         .default_paths = std::move(default_paths),
                         .detected_languages = resources.languages};
}

Framework IOSDetector::Name() const { return std::string(kFrameworkIOS); }

}  // namespace velkorin::frameworks::apple
