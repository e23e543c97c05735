/*
 * Works out which Xcode projects, source files and extraction folder a list of paths involves.
 * DetectLocalizationSetup drives it: it collects source files, derives their base, then takes the
 * projects named in the paths or, when there are none, walks the search roots for them. Both
 * routes pass through SelectXcodeProjects, which lets a workspace win over its project. The
 * discovery object remembers which losing projects it has reported, under a mutex, and keeps the
 * signal caches between calls.
 */
#include "frameworks/apple/xcode/project_setup.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "clierror/error.h"
#include "fileutil/fileutil.h"
#include "fileutil/paths.h"
#include "frameworks/file_probes.h"
#include "i18n/i18n.h"
#include "platform/strings.h"
#include "platform/warnings.h"

namespace velkorin::frameworks::apple::xcode {
namespace {

// A message key, not text: QueueSupersessionWarnings stores it in the warning and
// WarnPartialExtraction translates it on output.
constexpr std::string_view kSupersededHeader =
    "ios.xcode.warning.workspace_supersedes_project_header";

// Replaces the paths by their normalised forms when they mix absolute and relative ones, whose
// common ancestor could not be formed lexically.
void NormalizeMixedPaths(std::vector<std::string>& paths) {
  bool absolute = false;
  bool relative = false;
  for (const std::string& path : paths) (IsAbsolutePath(path) ? absolute : relative) = true;
  // A list of one kind stays as given, so relative paths yield a relative ancestor.
  if (!absolute || !relative) return;
  for (std::string& path : paths) path = NormalizeSearchRoot(path);
}

// Appends the project folders below `search_root` to `candidates`, in walk order.
void FindXcodeProjectCandidates(std::string_view search_root,
                                std::vector<XcodeProject>& candidates) {
  WalkTree(CleanPath(search_root), [&](const WalkEntry& entry) {
    if (!entry.is_dir) return false;
    // This test comes before the skip rule, which rejects the same bundle names and would hide
    // every project. Returning false keeps the walk out of the bundle, so the workspace Xcode
    // keeps inside a .xcodeproj is not taken for one of its own.
    if (auto project = ProjectFromPath(entry.path)) {
      candidates.push_back(*std::move(project));
      return false;
    }
    // The root is exempt because its name may fail the rule: "." starts with a dot, and a search
    // asked to start in "build" should still run.
    return entry.is_root || !ShouldSkipDirectory(entry.name);
  });
}

}  // namespace

// ---- Projects ----

std::optional<XcodeProject> ProjectFromPath(std::string_view path) {
  std::string cleaned = CleanPath(path);
  std::string base = BaseName(cleaned);
  std::string_view kind;
  if (base.ends_with(".xcodeproj")) {
    kind = kKindProject;
  } else if (base.ends_with(".xcworkspace")) {
    kind = kKindWorkspace;
  } else {
    return std::nullopt;
  }
  // The root is taken before `cleaned` is moved into the result.
  std::string root = DirName(cleaned);
  return XcodeProject{std::move(cleaned), std::move(root), std::string(kind)};
}

bool IsXcodeProjectPath(const std::string& path) {
  if (path.empty()) return false;
  const std::string base = fileutil::internal::BaseName(fileutil::CleanPath(path));
  return base.ends_with(".xcodeproj") || base.ends_with(".xcworkspace");
}

std::string ExplicitXcodeProjectIdentity(std::string_view path, std::string_view root) {
  std::string base = BaseName(path);
  // "/w/App.xcodeproj" and "/w/App.xcworkspace" both end up as "/w", NUL, "App". `path` must have
  // no trailing slash, since Extension would then find nothing to cut; ProjectFromPath delivers it
  // cleaned.
  base.resize(base.size() - Extension(path).size());
  return CleanPath(root) + '\0' + base;
}

XcodeProjectSelection SelectXcodeProjects(const std::vector<XcodeProject>& candidates) {
  XcodeProjectSelection selection;
  // Maps an identity to an index in `projects`. An index stays valid when push_back moves the
  // elements, which a pointer would not.
  std::map<std::string, size_t, std::less<>> by_identity;
  for (const XcodeProject& candidate : candidates) {
    std::string identity = ExplicitXcodeProjectIdentity(candidate.path, candidate.root);
    auto [it, inserted] = by_identity.try_emplace(identity, selection.projects.size());
    if (inserted) {
      selection.projects.push_back(candidate);
      continue;
    }
    XcodeProject& held = selection.projects[it->second];
    if (held.kind == kKindProject && candidate.kind == kKindWorkspace) {
      // Record the pair before overwriting: `held` refers to the slot itself, so afterwards the
      // project that lost would be gone.
      selection.supersessions.push_back({held, candidate});
      held = candidate;
    } else if (held.kind == kKindWorkspace && candidate.kind == kKindProject) {
      // The held workspace stays. For project, workspace, project of one identity this records the
      // same loser twice; QueueSupersessionWarnings reports it once.
      selection.supersessions.push_back({candidate, held});
    }
  }
  // Sorting has to wait until the loop is done, because it makes the indices in `by_identity`
  // stale.
  std::sort(selection.projects.begin(), selection.projects.end(),
            [](const XcodeProject& a, const XcodeProject& b) { return a.path < b.path; });
  return selection;
}

std::vector<XcodeProject> FindXcodeProjects(std::string_view search_root) {
  std::vector<XcodeProject> candidates;
  FindXcodeProjectCandidates(search_root, candidates);
  return SelectXcodeProjects(candidates).projects;
}

// ---- Search roots and the extraction base ----

std::string PathSearchRoot(std::string_view path) {
  std::string cleaned = CleanPath(path);
  if (cleaned == "." || DirExists(cleaned)) return cleaned;
  // A file is searched from its folder, and so is a missing path: "x/y" gives "x" when "x/y" does
  // not exist.
  return DirName(cleaned);
}

std::string NormalizeSearchRoot(std::string_view path) {
  std::string absolute = AbsolutePath(path);
  char resolved[PATH_MAX];
  // realpath fails for a path that does not exist, so such a path comes back absolute but with its
  // links unresolved.
  if (::realpath(absolute.c_str(), resolved) == nullptr) return absolute;
  return resolved;
}

std::string SearchRoot(const std::vector<std::string>& paths) {
  std::vector<std::string> candidates;
  for (const std::string& path : paths) {
    if (!path.empty()) candidates.push_back(PathSearchRoot(path));
  }
  if (candidates.empty()) return ".";
  // Must run before the ancestor is formed: CommonPathAncestor answers "." for any mix of absolute
  // and relative paths.
  NormalizeMixedPaths(candidates);
  return CommonPathAncestor(candidates);
}

std::vector<std::string> ProjectSearchRoots(const std::vector<std::string>& paths) {
  std::string common = SearchRoot(paths);
  // Both sides are made absolute because PathIsWithin is false when only one of them is.
  if (PathIsWithin(AbsolutePath(common), AbsolutePath("."))) return {common};
  // The common ancestor climbs above the working folder (for paths in different trees it is the
  // file-system root): search below each path alone instead.
  std::vector<std::string> roots;
  for (const std::string& path : paths) {
    if (path.empty()) continue;
    std::string root = PathSearchRoot(path);
    // Only equal roots are merged. Nested ones such as "/a" and "/a/b" both stay, so one project
    // can be found twice; SelectXcodeProjects drops the repeat.
    if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
  }
  return roots;
}

std::string BaseBeforeSourcesDir(std::string_view folder) {
  std::string cleaned = CleanPath(folder);
  if (cleaned == "." || cleaned == "/") return cleaned;
  const bool absolute = IsAbsolutePath(cleaned);
  const auto parts = SplitPathParts(cleaned).second;
  // The match is on a whole element and the first one wins: "/p/Sources/App/Sources" gives "/p",
  // and "Sources/App" gives ".".
  auto sources = std::find(parts.begin(), parts.end(), "Sources");
  if (sources == parts.end()) return cleaned;
  if (sources == parts.begin()) return absolute ? "/" : ".";
  return (absolute ? "/" : "") + platform::Join({parts.begin(), sources}, "/");
}

std::string SourcePathBase(std::string_view path) {
  std::string cleaned = CleanPath(path);
  if (cleaned == ".") return ".";
  if (DirExists(cleaned)) return BaseBeforeSourcesDir(cleaned);
  if (IsSourceFile(cleaned)) return BaseBeforeSourcesDir(DirName(cleaned));
  // Empty means that the path has no say in the base; SourceExtractionBase leaves it out.
  return "";
}

std::string SourceExtractionBase(const std::vector<std::string>& paths,
                                 const std::vector<std::string>& source_files) {
  std::vector<std::string> bases;
  for (const std::string& path : paths) {
    if (path.empty() || ProjectFromPath(path) || path.ends_with(".xcstrings") ||
        path.ends_with(".strings") || path.ends_with(".stringsdict")) {
      continue;
    }
    if (std::string base = SourcePathBase(path); !base.empty()) bases.push_back(std::move(base));
  }
  // The source files count only when no path gave a base, for example when the paths name just a
  // project.
  if (bases.empty()) {
    for (const std::string& file : source_files) {
      if (std::string base = SourcePathBase(file); !base.empty()) bases.push_back(std::move(base));
    }
  }
  if (bases.empty()) return ".";
  NormalizeMixedPaths(bases);
  return CommonPathAncestor(bases);
}

// ---- The localization setup ----

void WarnPartialExtraction(const PartialExtractionWarning& warning) {
  std::string header = warning.header_key.empty()
                           ? i18n::T("commands.partial_extraction.default_header")
                           : i18n::T(warning.header_key);
  platform::Warn(header + "\n" +
                 i18n::TWithData("commands.partial_extraction.detail",
                                 {{"Path", warning.path}, {"Error", warning.err.Text()}}) +
                 "\n");
}

LocalizationDiscovery::LocalizationDiscovery(PartialWarningSink sink) : sink_(std::move(sink)) {}

void LocalizationDiscovery::QueueSupersessionWarnings(
    const std::vector<XcodeSupersession>& supersessions) {
  // New warnings are gathered under the lock and sent after it is released. The mutex is not
  // recursive, so a sink that called back into this method while it was held would deadlock.
  std::vector<PartialExtractionWarning> fresh;
  {
    std::lock_guard lock(reported_mu_);
    for (const XcodeSupersession& supersession : supersessions) {
      // The key is the losing project alone, so a second workspace that beats the same project
      // adds no warning. The path is marked as reported even when there is no sink.
      if (!reported_.insert(CleanPath(supersession.superseded.path)).second) continue;
      fresh.push_back(PartialExtractionWarning{
          .path = supersession.superseded.path,
          .err = clierror::Plain(i18n::TWithData("ios.xcode.warning.superseded_by_workspace",
                                                 {{"Workspace", supersession.won_by.path}})),
          .header_key = std::string(kSupersededHeader)});
    }
  }
  if (!sink_) return;
  for (const PartialExtractionWarning& warning : fresh) sink_(warning);
}

LocalizationSetup LocalizationDiscovery::DetectLocalizationSetup(
    const std::vector<std::string>& paths) {
  LocalizationSetup setup{.paths = paths};
  setup.source_files = signals_.CollectLocalizationSourceFiles(paths);
  setup.has_source_extraction = !setup.source_files.empty();
  // Needs the source files collected above, which serve as its fallback.
  setup.source_base = SourceExtractionBase(paths, setup.source_files);

  std::vector<XcodeProject> candidates;
  for (const std::string& path : paths) {
    // Only the name is looked at, so a project named in the paths is taken even if it does not
    // exist, and it turns off the search below.
    if (auto project = ProjectFromPath(path)) {
      candidates.push_back(*std::move(project));
    } else if (path.ends_with(".xcstrings")) {
      setup.has_catalog = true;
    }
  }
  XcodeProjectSelection selection = SelectXcodeProjects(candidates);
  if (!selection.projects.empty()) {
    setup.projects = std::move(selection.projects);
    setup.explicit_projects = true;
    QueueSupersessionWarnings(selection.supersessions);
  } else {
    std::vector<XcodeProject> found;
    for (const std::string& root : ProjectSearchRoots(paths)) {
      // All roots feed one list, so the selection also removes repeats across roots.
      FindXcodeProjectCandidates(root, found);
    }
    setup.projects = SelectXcodeProjects(found).projects;
  }

  for (const XcodeProject& project : setup.projects) {
    // The scan covers the folder that holds the project, which can be wider than the path given:
    // "App/App.xcodeproj" scans "App". Results are only added with |=, so a flag already set stays
    // set.
    LocalizationSignalScan scan = signals_.ScanLocalizationSignals(project.root);
    setup.has_catalog |= scan.has_string_catalog;
    setup.has_source_extraction |= scan.has_source_extraction;
  }
  return setup;
}

}  // namespace velkorin::frameworks::apple::xcode
