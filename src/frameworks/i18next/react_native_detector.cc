/*
 * Decides from package.json whether a project is a React Native application, then raises the score
 * with files and folders found beside the manifest. A manifest that is absent, unreadable or
 * without react-native ends the work before the folder scan, and react itself is not required.
 */
#include "frameworks/i18next/react_native_detector.h"

#include <algorithm>

#include "frameworks/file_probes.h"
#include "frameworks/i18next/project.h"

namespace velkorin::frameworks::i18next {

std::optional<DetectionResult> ReactNativeDetector::Detect(const std::string& project_root) {
  const std::string manifest_path = JoinPath(project_root, "package.json");
  if (!FileExists(manifest_path)) return std::nullopt;
  auto manifest = ParsePackageJSON(manifest_path);
  if (!manifest) return std::nullopt;
  if (!HasNPMDependency(*manifest, "react-native")) return std::nullopt;
  // Added in this order in double precision; the maximum, 1.0999999999999999, is capped to 1.
  double confidence = HasNPMDependency(*manifest, "expo") ? 0.6 : 0.5;
  if (FileExists(JoinPath(project_root, "app.json"))) confidence += 0.1;
  // Both config names share one step, so a project holding both gains 0.1, not 0.2.
  if (FileExists(JoinPath(project_root, "metro.config.js")) ||
      FileExists(JoinPath(project_root, "metro.config.ts"))) {
    confidence += 0.1;
  }
  const bool ios = DirExists(JoinPath(project_root, "ios"));
  const bool android = DirExists(JoinPath(project_root, "android"));
  if (ios || android) confidence += 0.1;
  // The second folder adds its own step: ios alone gives 0.1, ios with android 0.2.
  if (ios && android) confidence += 0.1;
  // A localization library counts once, however many are listed.
  if (HasNPMDependency(*manifest, "react-native-localize") ||
      HasNPMDependency(*manifest, "react-i18next") || HasNPMDependency(*manifest, "i18next")) {
    confidence += 0.1;
  } else if (HasNPMDependency(*manifest, "expo-localization")) {
    confidence += 0.1;
  }
  auto [paths, languages] = FindJSTranslationsAndLanguages(project_root, ReactNativeLocaleDirs());
  return DetectionResult{.framework = std::string(kFrameworkReactNative),
                         .confidence = std::min(confidence, 1.0),
                         .default_paths = std::move(paths),
                         .detected_languages = std::move(languages)};
}

}  // namespace velkorin::frameworks::i18next
