// The entry points of the commands into the adapters: a configured framework name gives a fresh
// adapter (GetAdapter), one framework's detector (DetectorFor), and a project root is scored by
// every registered detector to choose its framework (DetectFramework).
//
// Every format registers itself (frameworks/<format>/register.h, see registration.h); the
// registry calls the formats' Register functions once, on first use, in a fixed order, which is
// the order of detection, of DetectorFor's search and of SupportedFrameworks. Tests replace the
// detectors through the detector_list() seam.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"
#include "frameworks/adapter.h"

namespace velkorin::frameworks {

/// The start-up of the adapters, once from main before any command runs: the shared tables,
/// then each format's own in registration order (gettext's plural table comes last). A failure
/// stops the program.
clierror::Status Init();

/// A new adapter for `framework` (compared exactly, letter case counts) on every call, working
/// with `services`, or the error "unsupported framework: %q" for a name the registry does not
/// hold.
clierror::Result<std::unique_ptr<FrameworkAdapter>> GetAdapter(std::string_view framework,
                                                               const AdapterServices& services);

/// The framework names GetAdapter accepts, in registry order.
std::vector<Framework> SupportedFrameworks();

/// The detectors every detection runs, in registration order (or a test's replacement list).
using DetectorList = std::vector<std::shared_ptr<Detector>>;
const DetectorList& RegisteredDetectors();

/// The seam behind RegisteredDetectors: the registered detectors, which a test replaces with its
/// own list through platform::ScopedOverride (while no other task detects).
DetectorList& detector_list();

/// The first registered detector whose Name equals `framework` exactly; null for any other name.
std::shared_ptr<Detector> DetectorFor(std::string_view framework);

/// Scores `project_root` with every registered detector and keeps the most confident result
/// (a tie goes to the earlier detector). A native (Android or Apple) winner gives way to a React
/// Native or else a Flutter result above 0.5. No result gives framework "unknown", confidence 0
/// and empty lists. Never fails.
DetectionResult DetectFramework(const std::string& project_root);

/// The choice DetectFramework makes among `results`, given in registration order.
DetectionResult ChooseDetectionResult(const std::vector<DetectionResult>& results);

}  // namespace velkorin::frameworks
