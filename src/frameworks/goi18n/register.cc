/*
 * Adds go-i18n to the given registry as one record; the adapter factory and table set-up go in as
 * function pointers, so registering itself compiles no pattern.
 */
#include "frameworks/goi18n/register.h"

#include "frameworks/goi18n/adapter.h"
#include "frameworks/goi18n/detector.h"
#include "frameworks/goi18n/tables.h"

namespace velkorin::frameworks::goi18n {

void Register(FormatRegistry& registry) {
  registry.RegisterFormat({.framework = std::string(kFrameworkGoI18n),
                           .make_adapter = &MakeAdapter<GoI18nAdapter>,
                           .detector = std::make_shared<GoI18nDetector>(),
                           .init = &InitTables});
}

}  // namespace velkorin::frameworks::goi18n
