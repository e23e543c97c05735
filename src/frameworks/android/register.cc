/*
 * Adds Android to the format registry as a single entry that joins an adapter factory, one shared
 * detector instance and the function that builds the pattern tables.
 */
#include "frameworks/android/register.h"

#include "frameworks/android/adapter.h"
#include "frameworks/android/detector.h"
#include "frameworks/android/tables.h"

namespace velkorin::frameworks::android {

void Register(FormatRegistry& registry) {
  registry.RegisterFormat({.framework = std::string(kFrameworkAndroid),
                           .make_adapter = &MakeAdapter<AndroidAdapter>,
                           .detector = std::make_shared<AndroidDetector>(),
                           .init = &InitTables});
}

}  // namespace velkorin::frameworks::android
