// Recognises Android projects: a Gradle build file in the root or one folder below it, with
// more confidence for an AndroidManifest.xml and for base string resources.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frameworks/adapter.h"

namespace velkorin::frameworks::android {

/// The Android detector. Holds no state.
class AndroidDetector : public Detector {
 public:
  /// Framework "android" with confidence 0.5 for a Gradle build file alone, +0.3 for a manifest
  /// found up to four folders deep, +0.2 for base string files (which become the default
  /// paths); none without a Gradle build file in the root or a folder right below it.
  std::optional<DetectionResult> Detect(const std::string& project_root) override;
  /// "android".
  Framework Name() const override;
};

/// The root-relative paths of every res/values/strings.xml below `root`, in byte order; skipped
/// folders are not entered and symbolic links to folders not followed.
std::vector<std::string> FindBaseStringsResourcePaths(const std::string& root);

/// Whether a relative path names a base strings file: "strings.xml" in "values" in "res".
bool IsBaseStringsResourcePath(std::string_view relative_path);

/// Whether a search passes over a folder of this name: names starting with "." and "build",
/// "node_modules", "vendor", "third_party", "external", "out", "dist", "debug", "test",
/// "androidTest".
bool ShouldSkipDirectory(std::string_view name);

}  // namespace velkorin::frameworks::android
