/*
 * Takes paths apart, relates them to each other and walks folder trees. The lexical functions work
 * on cleaned text and leave the disk alone, except that AbsolutePath reads the working folder.
 * Containment rests on RelativePath, and common ancestors on the elements SplitPathParts yields. A
 * walk hands each entry to the caller's visitor, whose answer decides whether a folder is entered;
 * the skip rule is separate, and a visitor has to apply it itself.
 */
#include "frameworks/apple/xcode/paths.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>

#include "frameworks/file_probes.h"
#include "platform/strings.h"

namespace velkorin::frameworks::apple::xcode {
namespace {

// Visits an entry before its contents, so the visitor can prune a folder by returning false. For a
// file the answer has no effect, and the siblings still follow.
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
  // The slash stays in the cut so that "/a" leaves "/" and not an empty string; cleaning then
  // drops it from "a/".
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
  // `i` stands one past the character looked at, so the unsigned counter can stop at 0 without
  // wrapping.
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
  // An empty base has no element to climb out of: from "." to "x" the result is "x", not "../x".
  if (base == ".") base.clear();
  if (IsAbsolutePath(base) != IsAbsolutePath(target)) return std::nullopt;
  // Skip the leading elements both share.
  const size_t base_len = base.size();
  const size_t target_len = target.size();
  // [b0, bi) and [t0, ti) bound the current element of each path. The loop ends because equal
  // paths have already returned, so some element must differ.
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
  // The name of the folder that ".." left is unknown, so no path can lead back down: "../a" to "b"
  // has no answer.
  if (std::string_view(base).substr(b0, bi - b0) == "..") return std::nullopt;
  if (b0 != base_len) {
    // Each base element left over costs one "..", which is the separators plus one. From "/a/b" to
    // "/c" the rest "a/b" has one separator, giving "../.." and then "/c".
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
  // The slash in "../" matters: a child whose name merely begins with two dots is still inside.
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
  // "/a/b" and "a/b" give the same elements, so a caller that needs the difference must test for
  // it separately.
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
  // Whole elements are compared, so "/ab" and "/ac" share "/" and not "/a".
  while (shared < parts_a.size() && shared < parts_b.size() && parts_a[shared] == parts_b[shared]) {
    ++shared;
  }
  if (shared == 0) return absolute ? "/" : ".";
  return (absolute ? "/" : "") +
         platform::Join({parts_a.begin(), parts_a.begin() + static_cast<std::ptrdiff_t>(shared)},
                        "/");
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
  // The root is visited even when it does not exist, then with is_dir false.
  WalkEntry entry{.path = root, .name = BaseName(root), .is_dir = DirExists(root), .is_root = true};
  if (visit(entry) && entry.is_dir) WalkFolder(root, visit);
}

// ---- The folder skip rule ----

bool ShouldSkipDirectory(std::string_view name) {
  if (name.starts_with('.')) return true;
  if (name.ends_with(".xcodeproj") || name.ends_with(".xcworkspace")) return true;
  // The length test lets a folder named just "Tests" be walked, while "MyAppTests" is skipped.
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

}  // namespace velkorin::frameworks::apple::xcode
