#include "frameworks/registry.h"

#include <exception>
#include <map>
#include <optional>

#include "frameworks/android/register.h"
#include "frameworks/apple/register.h"
#include "frameworks/flutter/register.h"
#include "frameworks/gettext/register.h"
#include "frameworks/goi18n/register.h"
#include "frameworks/i18next/register.h"
#include "frameworks/registration.h"
#include "frameworks/startup.h"
#include "platform/strings.h"

namespace velkorin::frameworks {
namespace {

// Every format's Register, in the fixed order of registration, which is the order of detection:
// Android, Apple, go-i18n, React and React Native, Flutter, Phoenix. A format joins with one line
// at its position.
constexpr void (*kRegisterFormats[])(FormatRegistry&) = {
    &android::Register, &apple::Register,   &goi18n::Register,
    &i18next::Register, &flutter::Register, &gettext::Register,
};

// The registered formats, registered on first use, once and thread-safely.
const FormatRegistry& Formats() {
  static const FormatRegistry* registry = [] {
    auto* formats = new FormatRegistry();
    for (auto register_format : kRegisterFormats) register_format(*formats);
    return formats;
  }();
  return *registry;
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
  for (const FormatRegistration& format : Formats().formats()) {
    if (!format.init) continue;
    if (clierror::Status built = format.init(); !built) return built;
  }
  return {};
}

clierror::Result<std::unique_ptr<FrameworkAdapter>> GetAdapter(std::string_view framework,
                                                               const AdapterServices& services) {
  for (const FormatRegistration& format : Formats().formats()) {
    if (format.framework == framework && format.make_adapter) {
      return format.make_adapter(services);
    }
  }
  return clierror::Fail(clierror::Plain("unsupported framework: " + platform::Quote(framework)));
}

std::vector<Framework> SupportedFrameworks() {
  std::vector<Framework> names;
  for (const FormatRegistration& format : Formats().formats()) {
    if (format.make_adapter) names.push_back(format.framework);
  }
  return names;
}

DetectorList& detector_list() {
  static DetectorList* list = [] {
    auto* detectors = new DetectorList();
    for (const FormatRegistration& format : Formats().formats()) {
      if (format.detector) detectors->push_back(format.detector);
    }
    return detectors;
  }();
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
