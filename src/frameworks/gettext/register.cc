#include "frameworks/gettext/register.h"

#include "frameworks/gettext/adapter.h"
#include "frameworks/gettext/detector.h"
#include "frameworks/gettext/plurals.h"
#include "frameworks/gettext/tables.h"

namespace velkorin::frameworks::gettext {
namespace {

// The patterns first, then the embedded plural table; a table that does not decode stops the
// program before any command runs.
clierror::Status InitGettext() {
  if (clierror::Status built = InitTables(); !built) return built;
  return InitGettextPlurals();
}

}  // namespace

void Register(FormatRegistry& registry) {
  registry.RegisterFormat({.framework = std::string(kFrameworkPhoenix),
                           .make_adapter = &MakeAdapter<PhoenixAdapter>,
                           .detector = std::make_shared<PhoenixDetector>(),
                           .init = &InitGettext});
}

}  // namespace velkorin::frameworks::gettext
