#include "frameworks/apple/register.h"

#include "frameworks/apple/detector.h"
#include "frameworks/apple/discovery_tables.h"

namespace velkorin::frameworks::apple {

void Register(FormatRegistry& registry) {
  registry.RegisterFormat({.framework = std::string(kFrameworkIOS),
                           .make_adapter = nullptr,
                           .detector = std::make_shared<IOSDetector>(),
                           .init = &InitDiscoveryTables});
}

}  // namespace velkorin::frameworks::apple
