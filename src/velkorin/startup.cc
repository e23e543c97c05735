/*
 * Passes the frameworks registry's initialization status back unchanged, so its failure reaches
 * the caller.
 */
#include "velkorin/startup.h"

#include "frameworks/registry.h"

namespace velkorin {

clierror::Status InitPackageTables() { return frameworks::Init(); }

}  // namespace velkorin
