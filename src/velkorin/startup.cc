#include "velkorin/startup.h"

#include "frameworks/startup.h"

namespace velkorin {

clierror::Status InitPackageTables() { return frameworks::Init(); }

}  // namespace velkorin
