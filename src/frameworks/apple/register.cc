#include "frameworks/apple/register.h"

#include "frameworks/apple/adapter.h"
#include "frameworks/apple/detector.h"
#include "frameworks/apple/tables.h"
#include "frameworks/apple/xcode/discovery_tables.h"

namespace velkorin::frameworks::apple {
namespace {

// The resource formats' patterns, then those of the project and source scans.
clierror::Status InitAppleTables() {
  if (clierror::Status built = InitTables(); !built) return built;
  return xcode::InitDiscoveryTables();
}

}  // namespace

void Register(FormatRegistry& registry) {
  registry.RegisterFormat({.framework = std::string(kFrameworkIOS),
                           .make_adapter = &MakeAdapter<IOSAdapter>,
                           .detector = std::make_shared<IOSDetector>(),
                           .init = &InitAppleTables});
}

}  // namespace velkorin::frameworks::apple
