// How a format joins the adapter registry: its Register function (frameworks/<format>/register.h)
// adds one FormatRegistration per framework it serves. The registry (registry.h) calls every
// format's Register once, in a fixed order, and the order of registration is the order of
// detection, of GetAdapter's search and of SupportedFrameworks.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "clierror/error.h"
#include "frameworks/adapter.h"

namespace velkorin::frameworks {

/// Makes a fresh adapter of one framework with the services of the run that asks for it.
using AdapterFactory = std::unique_ptr<FrameworkAdapter> (*)(const AdapterServices& services);

/// The factory of `AdapterType`: built from the services where it takes them, else by its
/// default constructor (an adapter that needs neither pool nor clock).
template <typename AdapterType>
std::unique_ptr<FrameworkAdapter> MakeAdapter(const AdapterServices& services) {
  if constexpr (std::is_constructible_v<AdapterType, const AdapterServices&>) {
    return std::make_unique<AdapterType>(services);
  } else {
    (void)services;
    return std::make_unique<AdapterType>();
  }
}

/// One framework as its format registers it.
struct FormatRegistration {
  /// The name GetAdapter accepts (compared exactly).
  Framework framework;
  /// Makes the framework's adapter; null while the framework is detected but has no adapter
  /// (GetAdapter and SupportedFrameworks then pass over it).
  AdapterFactory make_adapter = nullptr;
  /// The framework's detector; null when detection does not look for it.
  std::shared_ptr<Detector> detector;
  /// The format's own start-up (its tables), which Init runs in registration order; null when
  /// there is none (or an earlier registration of the format runs it).
  clierror::Status (*init)() = nullptr;
};

/// The registered frameworks in registration order.
class FormatRegistry {
 public:
  /// Adds `format` after those registered before it.
  void RegisterFormat(FormatRegistration format) { formats_.push_back(std::move(format)); }

  /// Every registration, in registration order.
  const std::vector<FormatRegistration>& formats() const { return formats_; }

 private:
  std::vector<FormatRegistration> formats_;
};

}  // namespace velkorin::frameworks
