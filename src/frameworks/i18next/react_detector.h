// Recognises a React web application from its package manifest, and suggests the i18next
// catalogs of its usual locale folders.
#pragma once

#include <optional>
#include <string>

#include "frameworks/adapter.h"

namespace velkorin::frameworks::i18next {

/// The detector of React projects (not React Native ones). Holds no state.
class ReactDetector : public Detector {
 public:
  /// "react" when package.json lists react but not react-native: 0.7 with react-dom (else 0.5),
  /// plus 0.1 for a "src" folder, 0.1 for a "public" folder and 0.1 for an i18n library, summed
  /// in that order in double precision and capped at 1.0.
  std::optional<DetectionResult> Detect(const std::string& project_root) override;
  /// "react".
  Framework Name() const override { return std::string(kFrameworkReact); }
};

}  // namespace velkorin::frameworks::i18next
