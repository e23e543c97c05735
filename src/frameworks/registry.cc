#include "frameworks/registry.h"

#include <exception>
#include <map>
#include <optional>

#include "frameworks/android/adapter.h"
#include "frameworks/android/detector.h"
#include "frameworks/flutter/adapter.h"
#include "frameworks/flutter/detector.h"
#include "frameworks/gettext/adapter.h"
#include "frameworks/gettext/detector.h"
#include "frameworks/gettext/plurals.h"
#include "frameworks/goi18n/adapter.h"
#include "frameworks/goi18n/detector.h"
#include "frameworks/i18next/adapter.h"
#include "frameworks/i18next/react_detector.h"
#include "frameworks/i18next/react_native_detector.h"
#include "frameworks/startup.h"
#include "platform/strings.h"

namespace velkorin::frameworks {
namespace {

using AdapterFactory = std::unique_ptr<FrameworkAdapter> (*)();

template <typename AdapterType>
std::unique_ptr<FrameworkAdapter> MakeAdapter() {
  return std::make_unique<AdapterType>();
}

struct AdapterEntry {
  std::string_view framework;
  AdapterFactory make;
};

// The adapter registry. An adapter joins with one line here (the Apple adapter's is "ios").
constexpr AdapterEntry kAdapters[] = {
    {kFrameworkAndroid, &MakeAdapter<android::AndroidAdapter>},
    {kFrameworkGoI18n, &MakeAdapter<goi18n::GoI18nAdapter>},
    {kFrameworkReact, &MakeAdapter<i18next::ReactAdapter>},
    {kFrameworkReactNative, &MakeAdapter<i18next::ReactNativeAdapter>},
    {kFrameworkFlutter, &MakeAdapter<flutter::FlutterAdapter>},
    {kFrameworkPhoenix, &MakeAdapter<gettext::PhoenixAdapter>},
};

// The registered detectors in detection order. A detector joins with one line at its position
// (the Apple detector's is second, after Android's).
const DetectorList& DefaultDetectors() {
  // clang-format off
  static const DetectorList detectors = {
      std::make_shared<android::AndroidDetector>(),
      std::make_shared<goi18n::GoI18nDetector>(),
      std::make_shared<i18next::ReactDetector>(),
      std::make_shared<i18next::ReactNativeDetector>(),
      std::make_shared<flutter::FlutterDetector>(),
      std::make_shared<gettext::PhoenixDetector>(),
  };
  // clang-format on
  return detectors;
}

// Android and Apple projects are often only the native shell of a cross-platform app.
bool IsNativeFramework(std::string_view framework) {
  return framework == kFrameworkAndroid || framework == kFrameworkIOS;
}

// The React Native or else the Flutter result that takes the place of a native winner: above
// 0.5, and Flutter only with a strictly greater confidence than React Native.
std::optional<DetectionResult> PreferredWrapperFrameworkResult(
    const std::map<Framework, DetectionResult, std::less<>>& by_framework) {
  std::optional<DetectionResult> chosen;
  for (std::string_view wrapper : {kFrameworkReactNative, kFrameworkFlutter}) {
    auto it = by_framework.find(wrapper);
    if (it == by_framework.end() || !(it->second.confidence > 0.5)) continue;
    if (!chosen || it->second.confidence > chosen->confidence) chosen = it->second;
  }
  return chosen;
}

}  // namespace

clierror::Status Init() {
  if (clierror::Status built = InitTables(); !built) return built;
  // The embedded gettext plural table is decoded last; a table that does not decode stops the
  // program before any command runs.
  return gettext::InitGettextPlurals();
}

clierror::Result<std::unique_ptr<FrameworkAdapter>> GetAdapter(std::string_view framework) {
  for (const AdapterEntry& entry : kAdapters) {
    if (entry.framework == framework) return entry.make();
  }
  return clierror::Fail(clierror::Plain("unsupported framework: " + platform::Quote(framework)));
}

std::vector<Framework> SupportedFrameworks() {
  std::vector<Framework> names;
  for (const AdapterEntry& entry : kAdapters) names.emplace_back(entry.framework);
  return names;
}

DetectorList& detector_list() {
  static DetectorList* list = new DetectorList(DefaultDetectors());
  return *list;
}

const DetectorList& RegisteredDetectors() { return detector_list(); }

std::shared_ptr<Detector> DetectorFor(std::string_view framework) {
  for (const std::shared_ptr<Detector>& detector : RegisteredDetectors()) {
    if (detector->Name() == framework) return detector;
  }
  return nullptr;
}

DetectionResult ChooseDetectionResult(const std::vector<DetectionResult>& results) {
  if (results.empty()) {
    return DetectionResult{.framework = std::string(kFrameworkUnknown), .confidence = 0};
  }
  std::map<Framework, DetectionResult, std::less<>> by_framework;
  const DetectionResult* best = nullptr;
  for (const DetectionResult& result : results) {
    by_framework.insert_or_assign(result.framework, result);
    if (best == nullptr || result.confidence > best->confidence) best = &result;
  }
  if (!IsNativeFramework(best->framework)) return *best;
  if (auto wrapper = PreferredWrapperFrameworkResult(by_framework)) return *std::move(wrapper);
  return *best;
}

DetectionResult DetectFramework(const std::string& project_root) {
  std::vector<DetectionResult> results;
  for (const std::shared_ptr<Detector>& detector : RegisteredDetectors()) {
    // Detection never fails: a detector that throws (a file-system or allocation failure deep
    // in a library) has found nothing.
    try {
      if (auto result = detector->Detect(project_root)) results.push_back(*std::move(result));
    } catch (const std::exception&) {
    }
  }
  return ChooseDetectionResult(results);
}

}  // namespace velkorin::frameworks
