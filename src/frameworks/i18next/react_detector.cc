/*
 * Decides from package.json whether a project is a React web application and scores how sure that
 * is. The manifest gates come first, so the folder scan runs only for a project that passed them;
 * failures to read or decode the manifest end as no match.
 */
#include "frameworks/i18next/react_detector.h"

#include <algorithm>

#include "frameworks/file_probes.h"
#include "frameworks/i18next/project.h"

namespace velkorin::frameworks::i18next {

std::optional<DetectionResult> ReactDetector::Detect(const std::string& project_root) {
  const std::string manifest_path = JoinPath(project_root, "package.json");
  if (!FileExists(manifest_path)) return std::nullopt;
  auto manifest = ParsePackageJSON(manifest_path);
  if (!manifest) return std::nullopt;
  // React Native manifests commonly list react too; the second test leaves those to the other
  // detector.
  if (!HasNPMDependency(*manifest, "react") || HasNPMDependency(*manifest, "react-native")) {
    return std::nullopt;
  }
  // Added in this order in double precision: the maximum is 0.9999999999999999.
  double confidence = HasNPMDependency(*manifest, "react-dom") ? 0.7 : 0.5;
  if (DirExists(JoinPath(project_root, "src"))) confidence += 0.1;
  if (DirExists(JoinPath(project_root, "public"))) confidence += 0.1;
  for (const char* library : {"react-i18next", "i18next", "react-intl"}) {
    if (HasNPMDependency(*manifest, library)) {
      confidence += 0.1;
      // One library is enough: three of them still add 0.1 once.
      break;
    }
  }
  auto [paths, languages] = FindJSTranslationsAndLanguages(project_root, ReactLocaleDirs());
  return DetectionResult{.framework = std::string(kFrameworkReact),
                         .confidence = std::min(confidence, 1.0),
                         .default_paths = std::move(paths),
                         .detected_languages = std::move(languages)};
}

}  // namespace velkorin::frameworks::i18next
