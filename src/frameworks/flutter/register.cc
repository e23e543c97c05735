/*
 * Enters Flutter in the registry under kFrameworkFlutter with its adapter factory, a shared
 * detector and InitTables, which is handed over as a pointer and not called here.
 */
#include "frameworks/flutter/register.h"

#include "frameworks/flutter/adapter.h"
#include "frameworks/flutter/detector.h"
#include "frameworks/flutter/tables.h"

namespace velkorin::frameworks::flutter {

void Register(FormatRegistry& registry) {
  registry.RegisterFormat({.framework = std::string(kFrameworkFlutter),
                           .make_adapter = &MakeAdapter<FlutterAdapter>,
                           .detector = std::make_shared<FlutterDetector>(),
                           .init = &InitTables});
}

}  // namespace velkorin::frameworks::flutter
