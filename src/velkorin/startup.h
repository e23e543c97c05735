// What the process builds before a command that reads project files runs.
#pragma once

#include "clierror/error.h"

namespace velkorin {

/// Builds the package-level tables of the packages that have them (compiled expressions,
/// fixed sets, embedded tables); a failure stops the program before the command runs. Called by
/// the root's hook for the commands that need them (NeedsPackageTables); each table is built once.
clierror::Status InitPackageTables();

}  // namespace velkorin
