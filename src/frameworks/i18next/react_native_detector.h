// Recognises a React Native application from its package manifest and project files, and
// suggests the i18next catalogs of its usual locale folders.
#pragma once

#include <optional>
#include <string>

#include "frameworks/adapter.h"

namespace velkorin::frameworks::i18next {

/// The detector of React Native projects. Holds no state.
class ReactNativeDetector : public Detector {
 public:
  /// "react-native" when package.json lists react-native: 0.6 with expo (else 0.5), plus 0.1
  /// each for app.json, a metro config, an "ios" or "android" folder, both of them, and a
  /// localization library, summed in that order in double precision and capped at 1.0.
  std::optional<DetectionResult> Detect(const std::string& project_root) override;
  /// "react-native".
  Framework Name() const override { return std::string(kFrameworkReactNative); }
};

}  // namespace velkorin::frameworks::i18next
