/*
 * Boils the files of an Xcode project down to a count, a total size and a latest change time, so
 * that two states can be compared without reading source contents. FingerprintProject walks the
 * folders from FingerprintProjectRoots, which for a workspace adds those of the projects named in
 * its XML. Each such reference passes through ResolveWithin, which limits how far it may lead from
 * the workspace. Nothing is kept between calls, so each fingerprint reflects the disk at that
 * moment.
 */
#include "frameworks/apple/xcode/fingerprints.h"

#include <expat.h>

#include <algorithm>
#include <set>

#include "fileutil/fileutil.h"
#include "frameworks/file_probes.h"
#include "platform/xml.h"

namespace velkorin::frameworks::apple::xcode {
namespace {

// How many parent-folder steps a workspace reference may take above the workspace's folder.
constexpr int kMaxReferenceClimb = 3;

// The location attribute of every FileRef element, in document order.
void XMLCALL CollectFileRef(void* data, const XML_Char* name, const XML_Char** attributes) {
  if (platform::LocalName(name) != "FileRef") return;
  std::string location;
  // Expat passes attributes as alternating names and values ended by a null pointer, hence the
  // step of two.
  for (size_t i = 0; attributes[i] != nullptr; i += 2) {
    if (platform::LocalName(attributes[i]) == "location") {
      location = attributes[i + 1];
      break;
    }
  }
  // A FileRef without a location adds an empty string, which ResolveWithin turns down.
  static_cast<std::vector<std::string>*>(data)->push_back(std::move(location));
}

// The FileRef locations of a workspace file, up to its first XML fault.
std::vector<std::string> FileRefLocations(const std::string& text) {
  std::vector<std::string> locations;
  platform::XMLParser parser = platform::NewXMLParser();
  if (!parser) return locations;
  XML_SetUserData(parser.get(), &locations);
  XML_SetStartElementHandler(parser.get(), CollectFileRef);
  XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE);
  return locations;
}

// Turns a FileRef location into a cleaned project path, or nothing when a check fails. With the
// workspace root "/r/app", "group:../lib/Lib.xcodeproj" becomes "/r/lib/Lib.xcodeproj"; its
// relative path climbs one step, and it passes if the boundary is "/r".
std::optional<std::string> ResolveWithin(const XcodeProject& workspace, std::string_view location,
                                         const std::string& boundary) {
  if (location.empty()) return std::nullopt;
  std::string path;
  size_t colon = location.find(':');
  // A location without a scheme is used as it stands and not joined to the workspace's root.
  if (colon == std::string_view::npos) {
    path = location;
  } else if (location.substr(0, colon) == "absolute") {
    path = location.substr(colon + 1);
  } else {
    path = JoinPath(workspace.root, location.substr(colon + 1));
  }
  path = CleanPath(path);
  if (!ProjectFromPath(path)) return std::nullopt;
  std::optional<std::string> relative = RelativePath(CleanPath(workspace.root), path);
  if (!relative) return std::nullopt;
  std::string_view climb(*relative);
  // Counts the leading "../" steps of the cleaned relative path: three leave `steps` at 3 and
  // pass, a fourth makes it 4 and is refused.
  int steps = 0;
  while (climb.starts_with("../")) {
    climb.remove_prefix(3);
    if (++steps > kMaxReferenceClimb) return std::nullopt;
  }
  // A reference never takes the fingerprint (or a snapshot) outside the workspace's own folder
  // unless it stays in the repository or working folder.
  const std::string absolute = AbsolutePath(path);
  if (!PathIsWithin(absolute, AbsolutePath(workspace.root)) && !PathIsWithin(absolute, boundary)) {
    return std::nullopt;
  }
  return path;
}

}  // namespace

bool IsCountedProjectFile(std::string_view path) {
  static const std::set<std::string, std::less<>> kCounted = {".h",
                                                              ".m",
                                                              ".mm",
                                                              ".xib",
                                                              ".plist",
                                                              ".swift",
                                                              ".pbxproj",
                                                              ".strings",
                                                              ".xcconfig",
                                                              ".xcscheme",
                                                              ".modulemap",
                                                              ".xcstrings",
                                                              ".storyboard",
                                                              ".xcfilelist",
                                                              ".stringsdict",
                                                              ".xcworkspacedata",
                                                              ".intentdefinition"};
  return kCounted.contains(Extension(path));
}

std::string ReferenceBoundary() {
  const std::string working = AbsolutePath(".");
  // Climbs from the working folder to the root. "/" is itself tested before the loop ends, and the
  // break is needed because there is no folder above it to move to.
  for (std::string dir = working;; dir = DirName(dir)) {
    if (FileExists(JoinPath(dir, ".git"))) return dir;
    if (dir == "/") break;
  }
  return working;
}

std::optional<std::string> ResolveWorkspaceFileRef(const XcodeProject& workspace,
                                                   std::string_view location) {
  return ResolveWithin(workspace, location, ReferenceBoundary());
}

std::vector<std::string> WorkspaceReferencedProjectPaths(const XcodeProject& project) {
  if (project.kind != kKindWorkspace) return {};
  auto text = fileutil::ReadFile(JoinPath(project.path, "contents.xcworkspacedata"));
  if (!text) return {};
  // Found once for all references, since each search probes the disk up the folder tree.
  const std::string boundary = ReferenceBoundary();
  // The set drops repeated references and gives a sorted order that does not depend on the order
  // in the XML.
  std::set<std::string> paths;
  for (const std::string& location : FileRefLocations(*text)) {
    if (auto path = ResolveWithin(project, location, boundary)) paths.insert(*std::move(path));
  }
  return {paths.begin(), paths.end()};
}

bool PathCoveredByAnyRoot(std::string_view folder, const std::vector<std::string>& roots) {
  return std::any_of(roots.begin(), roots.end(),
                     [&](const std::string& root) { return PathIsWithin(folder, root); });
}

// Climbs from `path` itself towards `root`, asking at each step whether the folder is a project.
// "/r/App.xcodeproj/xcshareddata" below "/r" gives true at its second step. The root is tested
// first, so a root that is itself a project folder does not count.
bool IsInsideXcodeMetadata(std::string_view path, std::string_view root) {
  const std::string clean_root = CleanPath(root);
  for (std::string current = CleanPath(path);;) {
    if (current == clean_root || current == "." || current == "/") return false;
    if (ProjectFromPath(current)) return true;
    std::string parent = DirName(current);
    if (parent == current) return false;
    current = std::move(parent);
  }
}

std::vector<std::string> FingerprintProjectRoots(const XcodeProject& project) {
  // A project without a root falls back to the folder that holds it.
  std::vector<std::string> roots = {
      CleanPath(project.root.empty() ? DirName(project.path) : project.root)};
  if (project.kind != kKindWorkspace) return roots;
  for (const std::string& referenced : WorkspaceReferencedProjectPaths(project)) {
    std::string dir = DirName(referenced);
    // A covered folder is left out because the walk of its parent already counts its files: with
    // "/r" listed, "/r/Lib" is not added.
    if (!PathCoveredByAnyRoot(dir, roots)) roots.push_back(std::move(dir));
  }
  std::sort(roots.begin(), roots.end());
  return roots;
}

// Adds up all roots into one result: two counted files of 100 and 250 bytes give a count of 2, a
// size of 350 and the later of their change times.
ProjectFingerprint FingerprintProject(const XcodeProject& project) {
  ProjectFingerprint fingerprint;
  for (const std::string& root : FingerprintProjectRoots(project)) {
    WalkTree(root, [&](const WalkEntry& entry) {
      if (entry.is_dir) {
        if (entry.is_root) return true;
        // Tested before the metadata rule below, which would otherwise let the walk enter this
        // folder inside a project.
        if (entry.name == "xcuserdata") return false;
        // Inside a project or workspace folder the general skip list is not applied, so files such
        // as shared schemes are reached whatever their folders are called.
        return IsInsideXcodeMetadata(entry.path, root) || !ShouldSkipDirectory(entry.name);
      }
      if (!IsCountedProjectFile(entry.name)) return false;
      auto file = FingerprintEntry(entry.path);
      // A file that cannot be examined, perhaps because it vanished during the walk, is passed
      // over and the walk goes on.
      if (!file) return false;
      ++fingerprint.file_count;
      fingerprint.total_size += file->size;
      fingerprint.latest_mod_time = std::max(fingerprint.latest_mod_time, file->mod_time);
      return false;
    });
  }
  return fingerprint;
}

}  // namespace velkorin::frameworks::apple::xcode
