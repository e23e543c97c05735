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
#include "platform/warnings.h"

namespace velkorin::frameworks::apple::xcode {
namespace {

constexpr std::string_view kSupersededHeader =
    "ios.xcode.warning.workspace_supersedes_project_header";

std::string JoinParts(const std::vector<std::string>& parts, size_t count) {
  std::string joined;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) joined += '/';
    joined += parts[i];
  }
  return joined;
}

// Replaces the paths by their normalised forms when they mix absolute and relative ones, whose
// common ancestor could not be formed lexically.
void NormalizeMixedPaths(std::vector<std::string>& paths) {
  bool absolute = false;
  bool relative = false;
  for (const std::string& path : paths) (IsAbsolutePath(path) ? absolute : relative) = true;
  if (!absolute || !relative) return;
  for (std::string& path : paths) path = NormalizeSearchRoot(path);
}

// Appends the project folders below `search_root` to `candidates`, in walk order.
void FindXcodeProjectCandidates(std::string_view search_root,
                                std::vector<XcodeProject>& candidates) {
  WalkTree(CleanPath(search_root), [&](const WalkEntry& entry) {
    if (!entry.is_dir) return false;
    if (auto project = ProjectFromPath(entry.path)) {
      candidates.push_back(*std::move(project));
      return false;
    }
    return entry.is_root || !ShouldSkipDirectory(entry.name);
  });
}

void WalkFolder(const std::string& dir, const std::function<bool(const WalkEntry&)>& visit) {
  for (const auto& [name, is_dir] : ListDirSorted(dir)) {
    WalkEntry entry{.path = JoinPath(dir, name), .name = name, .is_dir = is_dir};
    if (visit(entry) && is_dir) WalkFolder(entry.path, visit);
  }
}

}  // namespace

// ---- Lexical paths ----

std::string DirName(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return CleanPath(path.substr(0, slash + 1));
}

std::string BaseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string Extension(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (path[i - 1] == '/') break;
    if (path[i - 1] == '.') return std::string(path.substr(i - 1));
  }
  return "";
}

bool IsAbsolutePath(std::string_view path) { return path.starts_with('/'); }

std::optional<std::string> RelativePath(std::string_view base_path, std::string_view target_path) {
  std::string base = CleanPath(base_path);
  const std::string target = CleanPath(target_path);
  if (target == base) return ".";
  if (base == ".") base.clear();
  if (IsAbsolutePath(base) != IsAbsolutePath(target)) return std::nullopt;
  // Skip the leading elements both share.
  const size_t base_len = base.size();
  const size_t target_len = target.size();
  size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  while (true) {
    while (bi < base_len && base[bi] != '/') ++bi;
    while (ti < target_len && target[ti] != '/') ++ti;
    if (std::string_view(target).substr(t0, ti - t0) != std::string_view(base).substr(b0, bi - b0))
      break;
    if (bi < base_len) ++bi;
    if (ti < target_len) ++ti;
    b0 = bi;
    t0 = ti;
  }
  if (std::string_view(base).substr(b0, bi - b0) == "..") return std::nullopt;
  if (b0 != base_len) {
    const size_t seps = std::count(base.begin() + b0, base.end(), '/');
    std::string climb = "..";
    for (size_t i = 0; i < seps; ++i) climb += "/..";
    if (t0 != target_len) climb += "/" + target.substr(t0);
    return climb;
  }
  return target.substr(t0);
}

bool PathIsWithin(std::string_view path, std::string_view folder) {
  std::optional<std::string> relative = RelativePath(folder, path);
  return relative && *relative != ".." && !relative->starts_with("../");
}

std::string AbsolutePath(std::string_view path) {
  if (IsAbsolutePath(path)) return CleanPath(path);
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return CleanPath(path);
  return JoinPath(cwd, path);
}

std::pair<std::string, std::vector<std::string>> SplitPathParts(std::string_view path) {
  std::string cleaned = CleanPath(path);
  std::vector<std::string> parts;
  if (cleaned.empty() || cleaned == "/") return {"", parts};
  std::string_view rest(cleaned);
  if (rest.starts_with('/')) rest.remove_prefix(1);
  size_t start = 0;
  while (start <= rest.size()) {
    size_t slash = rest.find('/', start);
    if (slash == std::string_view::npos) slash = rest.size();
    parts.emplace_back(rest.substr(start, slash - start));
    start = slash + 1;
  }
  return {"", parts};
}

std::string CommonTwoPathAncestor(std::string_view a, std::string_view b) {
  if (IsAbsolutePath(a) != IsAbsolutePath(b)) return ".";
  const std::string clean_a = CleanPath(a);
  const std::string clean_b = CleanPath(b);
  if (clean_a == clean_b) return clean_a;
  const bool absolute = IsAbsolutePath(clean_a);
  const auto parts_a = SplitPathParts(clean_a).second;
  const auto parts_b = SplitPathParts(clean_b).second;
  size_t shared = 0;
  while (shared < parts_a.size() && shared < parts_b.size() && parts_a[shared] == parts_b[shared]) {
    ++shared;
  }
  if (shared == 0) return absolute ? "/" : ".";
  return (absolute ? "/" : "") + JoinParts(parts_a, shared);
}

std::string CommonPathAncestor(const std::vector<std::string>& paths) {
  if (paths.empty()) return ".";
  std::string common = CleanPath(paths.front());
  for (size_t i = 1; i < paths.size() && common != "."; ++i) {
    common = CommonTwoPathAncestor(common, CleanPath(paths[i]));
  }
  return common.empty() ? "." : common;
}

void WalkTree(const std::string& root, const std::function<bool(const WalkEntry&)>& visit) {
  WalkEntry entry{.path = root, .name = BaseName(root), .is_dir = DirExists(root), .is_root = true};
  if (visit(entry) && entry.is_dir) WalkFolder(root, visit);
}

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
  base.resize(base.size() - Extension(path).size());
  return CleanPath(root) + '\0' + base;
}

XcodeProjectSelection SelectXcodeProjects(const std::vector<XcodeProject>& candidates) {
  XcodeProjectSelection selection;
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
      selection.supersessions.push_back({held, candidate});
      held = candidate;
    } else if (held.kind == kKindWorkspace && candidate.kind == kKindProject) {
      selection.supersessions.push_back({candidate, held});
    }
  }
  std::sort(selection.projects.begin(), selection.projects.end(),
            [](const XcodeProject& a, const XcodeProject& b) { return a.path < b.path; });
  return selection;
}

std::vector<XcodeProject> FindXcodeProjects(std::string_view search_root) {
  std::vector<XcodeProject> candidates;
  FindXcodeProjectCandidates(search_root, candidates);
  return SelectXcodeProjects(candidates).projects;
}

bool ShouldSkipDirectory(std::string_view name) {
  if (name.starts_with('.')) return true;
  if (name.ends_with(".xcodeproj") || name.ends_with(".xcworkspace")) return true;
  if ((name.size() > 5 && name.ends_with("Tests")) ||
      (name.size() > 7 && name.ends_with("UITests"))) {
    return true;
  }
  for (std::string_view bundle :
       {".xcassets", ".bundle", ".framework", ".xcframework", ".app", ".appex", ".playground"}) {
    if (name.ends_with(bundle)) return true;
  }
  for (std::string_view tool : {"build", "DerivedData", "Pods", "Carthage", "node_modules",
                                "vendor", ".swiftpm", "xcuserdata", "xcshareddata"}) {
    if (name == tool) return true;
  }
  return false;
}

bool IsResourceDirectory(const std::string& path) {
  return DirExists(path) && !ShouldSkipDirectory(BaseName(path));
}

// ---- Search roots and the extraction base ----

std::string PathSearchRoot(std::string_view path) {
  std::string cleaned = CleanPath(path);
  if (cleaned == "." || DirExists(cleaned)) return cleaned;
  return DirName(cleaned);
}

std::string NormalizeSearchRoot(std::string_view path) {
  std::string absolute = AbsolutePath(path);
  char resolved[PATH_MAX];
  if (::realpath(absolute.c_str(), resolved) == nullptr) return absolute;
  return resolved;
}

std::string SearchRoot(const std::vector<std::string>& paths) {
  std::vector<std::string> candidates;
  for (const std::string& path : paths) {
    if (!path.empty()) candidates.push_back(PathSearchRoot(path));
  }
  if (candidates.empty()) return ".";
  NormalizeMixedPaths(candidates);
  return CommonPathAncestor(candidates);
}

std::vector<std::string> ProjectSearchRoots(const std::vector<std::string>& paths) {
  std::string common = SearchRoot(paths);
  if (PathIsWithin(AbsolutePath(common), AbsolutePath("."))) return {common};
  // The common ancestor climbs above the working folder (for paths in different trees it is the
  // file-system root): search below each path alone instead.
  std::vector<std::string> roots;
  for (const std::string& path : paths) {
    if (path.empty()) continue;
    std::string root = PathSearchRoot(path);
    if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
  }
  return roots;
}

std::string BaseBeforeSourcesDir(std::string_view folder) {
  std::string cleaned = CleanPath(folder);
  if (cleaned == "." || cleaned == "/") return cleaned;
  const bool absolute = IsAbsolutePath(cleaned);
  const auto parts = SplitPathParts(cleaned).second;
  auto sources = std::find(parts.begin(), parts.end(), "Sources");
  if (sources == parts.end()) return cleaned;
  if (sources == parts.begin()) return absolute ? "/" : ".";
  return (absolute ? "/" : "") + JoinParts(parts, sources - parts.begin());
}

std::string SourcePathBase(std::string_view path) {
  std::string cleaned = CleanPath(path);
  if (cleaned == ".") return ".";
  if (DirExists(cleaned)) return BaseBeforeSourcesDir(cleaned);
  if (IsSourceFile(cleaned)) return BaseBeforeSourcesDir(DirName(cleaned));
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
  std::vector<PartialExtractionWarning> fresh;
  {
    std::lock_guard lock(reported_mu_);
    for (const XcodeSupersession& supersession : supersessions) {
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
  setup.source_base = SourceExtractionBase(paths, setup.source_files);

  std::vector<XcodeProject> candidates;
  for (const std::string& path : paths) {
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
      FindXcodeProjectCandidates(root, found);
    }
    setup.projects = SelectXcodeProjects(found).projects;
  }

  for (const XcodeProject& project : setup.projects) {
    LocalizationSignalScan scan = signals_.ScanLocalizationSignals(project.root);
    setup.has_catalog |= scan.has_string_catalog;
    setup.has_source_extraction |= scan.has_source_extraction;
  }
  return setup;
}

}  // namespace velkorin::frameworks::apple::xcode
