/*
 * Adds two registrations to the registry handed in, React first, each pairing an adapter factory
 * with a shared detector instance.
 */
#include "frameworks/i18next/register.h"

#include "frameworks/i18next/adapter.h"
#include "frameworks/i18next/react_detector.h"
#include "frameworks/i18next/react_native_detector.h"
#include "frameworks/i18next/tables.h"

namespace velkorin::frameworks::i18next {

void Register(FormatRegistry& registry) {
  registry.RegisterFormat({.framework = std::string(kFrameworkReact),
                           .make_adapter = &MakeAdapter<ReactAdapter>,
                           .detector = std::make_shared<ReactDetector>(),
                           .init = &InitTables});
  // Carries no init of its own: the entry above already names InitTables, and one start-up of the
  // tables is enough.
  registry.RegisterFormat({.framework = std::string(kFrameworkReactNative),
                           .make_adapter = &MakeAdapter<ReactNativeAdapter>,
                           .detector = std::make_shared<ReactNativeDetector>()});
}

}  // namespace velkorin::frameworks::i18next
