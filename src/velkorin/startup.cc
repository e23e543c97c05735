#include "velkorin/startup.h"

namespace velkorin {

clierror::Status InitPackageTables() { return {}; }

}  // namespace velkorin
