#include "frameworks/apple/register.h"

#include "frameworks/apple/adapter.h"
#include "frameworks/apple/tables.h"

namespace velkorin::frameworks::apple {

void Register(FormatRegistry& registry) {
  registry.RegisterFormat({.framework = std::string(kFrameworkIOS),
                           .make_adapter = &MakeAdapter<IOSAdapter>,
                           .detector = nullptr,
                           .init = &InitTables});
}

}  // namespace velkorin::frameworks::apple
