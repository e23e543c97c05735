// What the process builds before the command line is read.
#pragma once

#include "clierror/error.h"

namespace velkorin {

/// Builds the package-level tables of the packages that have them (compiled expressions,
/// fixed sets, embedded tables); a failure stops the program before any command runs.
clierror::Status InitPackageTables();

}  // namespace velkorin
