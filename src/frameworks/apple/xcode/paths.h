// Paths as the Xcode side handles them: lexically ("/" separated, cleaned like Go's
// filepath.Clean), walked depth first with each folder listed in byte order of its names (so
// results are repeatable), and the folder skip rule every walk of a project tree applies.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkorin::frameworks::apple::xcode {

// ---- Lexical paths ----

/// The folder part of `path`, cleaned ("." for a bare name, "/" for "/a").
std::string DirName(std::string_view path);

/// The last element of `path` ("." for an empty path, "/" for the root).
std::string BaseName(std::string_view path);

/// The tail of the last element from its last "." ("" when that element has no dot).
std::string Extension(std::string_view path);

/// Whether `path` starts at the file-system root.
bool IsAbsolutePath(std::string_view path);

/// The path from `base` to `target`, both cleaned, as Go's filepath.Rel: "." when equal, none when
/// one is absolute and the other not, or when `base` climbs above what `target` names.
std::optional<std::string> RelativePath(std::string_view base, std::string_view target);

/// Whether the cleaned `path` equals the cleaned `folder` or lies below it.
bool PathIsWithin(std::string_view path, std::string_view folder);

/// `path` made absolute against the working folder, cleaned (unchanged when it cannot be read).
std::string AbsolutePath(std::string_view path);

/// The cleaned path split after its volume (always empty here) into elements: none for "/",
/// otherwise the names between the separators ("." for ".").
std::pair<std::string, std::vector<std::string>> SplitPathParts(std::string_view path);

/// One entry a walk meets.
struct WalkEntry {
  /// The walk's root joined with the entry's path below it.
  std::string path;
  /// The entry's own name.
  std::string name;
  /// Whether it is a folder (symbolic links never are).
  bool is_dir = false;
  /// Whether it is the walk's root.
  bool is_root = false;
};

/// Walks `root` depth first, listing each folder in byte order of its names, and calls `visit`
/// for the root and every entry below it; a folder is entered when `visit` returns true.
/// Unreadable folders are passed over; symbolic links are never entered.
void WalkTree(const std::string& root, const std::function<bool(const WalkEntry&)>& visit);

/// The deepest folder two paths share: "." when one is absolute and the other not; the cleaned
/// first when they are equal; "/" or "." when no element is shared.
std::string CommonTwoPathAncestor(std::string_view a, std::string_view b);

/// The deepest folder all `paths` share; "." for an empty list or when any pair shares nothing
/// relative.
std::string CommonPathAncestor(const std::vector<std::string>& paths);

// ---- The folder skip rule ----

/// The adapter's folder skip rule, on a folder's name (exact, case-sensitive): hidden folders,
/// project and workspace bundles, test folders (AppTests, AppUITests but not "Tests"), asset,
/// bundle, framework, app, extension and playground folders, and the build, dependency and tool
/// folders "build", "DerivedData", "Pods", "Carthage", "node_modules", "vendor", "xcuserdata",
/// "xcshareddata".
bool ShouldSkipDirectory(std::string_view name);

/// Whether `path` can be read, is a folder, and ShouldSkipDirectory accepts its base name.
bool IsResourceDirectory(const std::string& path);

}  // namespace velkorin::frameworks::apple::xcode
