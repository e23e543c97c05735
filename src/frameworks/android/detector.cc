/*
 * Judges a project folder by the names and places of its files; their contents play no part. A
 * Gradle build file is the gate: without one the result is none before the manifest and string
 * searches walk the tree. Both walks pass over the same folder names, and the string files found
 * serve as default paths as well as raising the confidence.
 */
#include "frameworks/android/detector.h"

#include <algorithm>

#include "fileutil/fileutil.h"
#include "frameworks/file_probes.h"

namespace velkorin::frameworks::android {

namespace {

bool HasGradleBuildFile(const std::string& dir) {
  return FileExists(JoinPath(dir, "build.gradle")) || FileExists(JoinPath(dir, "build.gradle.kts"));
}

void CollectBaseStrings(const std::string& dir, const std::string& relative,
                        std::vector<std::string>& found) {
  for (const auto& [name, is_dir] : ListDirSorted(dir)) {
    std::string child_relative = relative.empty() ? name : relative + "/" + name;
    if (is_dir) {
      if (!ShouldSkipDirectory(name)) CollectBaseStrings(dir + "/" + name, child_relative, found);
    } else if (name == "strings.xml" && IsBaseStringsResourcePath(child_relative)) {
      found.push_back(std::move(child_relative));
    }
  }
}

}  // namespace

bool ShouldSkipDirectory(std::string_view name) {
  if (name.starts_with(".")) return true;
  static constexpr std::string_view kSkipped[] = {
      "build", ".gradle", "node_modules", "vendor", "third_party", "external",
      "out",   "dist",    "debug",        "test",   "androidTest"};
  return std::find(std::begin(kSkipped), std::end(kSkipped), name) != std::end(kSkipped);
}

bool IsBaseStringsResourcePath(std::string_view relative_path) {
  if (fileutil::RawBase(relative_path) != "strings.xml" ||
      !fileutil::HasParentDir(relative_path, "values")) {
    return false;
  }
  // For "app/res/values/strings.xml" this tests "app/res/values", whose parent must be "res".
  return fileutil::HasParentDir(fileutil::RawDir(relative_path), "res");
}

std::vector<std::string> FindBaseStringsResourcePaths(const std::string& root) {
  std::vector<std::string> found;
  CollectBaseStrings(root, "", found);
  // Order within each folder is not the order of whole paths: "a-b/res/..." sorts before
  // "a/res/..." because "-" is a lower byte than "/".
  std::sort(found.begin(), found.end());
  return found;
}

std::optional<DetectionResult> AndroidDetector::Detect(const std::string& project_root) {
  bool gradle = android::HasGradleBuildFile(project_root);
  if (!gradle) {
    // The skip list is not consulted here, so a build file directly in "vendor" counts too.
    for (const auto& [name, is_dir] : ListDirSorted(project_root)) {
      if (is_dir && android::HasGradleBuildFile(JoinPath(project_root, name))) {
        gradle = true;
        break;
      }
    }
  }
  if (!gradle) return std::nullopt;

  DetectionResult result{.framework = std::string(kFrameworkAndroid)};
  bool manifest =
      !FindFiles(project_root, "AndroidManifest.xml", 4, android::ShouldSkipDirectory).empty();
  result.confidence = manifest ? 0.8 : 0.5;
  result.default_paths = android::FindBaseStringsResourcePaths(project_root);
  if (!result.default_paths.empty()) result.confidence += 0.2;
  result.confidence = std::min(result.confidence, 1.0);
  return result;
}

Framework AndroidDetector::Name() const { return std::string(kFrameworkAndroid); }

}  // namespace velkorin::frameworks::android
