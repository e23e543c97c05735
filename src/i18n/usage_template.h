// The command-line parser's usage layout with its headings in the UI language.
#pragma once

#include "cli/usage.h"

namespace velkorin::i18n {

/// The usage layout whose seven headings are the catalog's "cobra.*" texts; the closing line
/// keeps the parser's placeholder for the command path. Call after Init.
cli::UsageTemplate GetCobraUsageTemplate();

}  // namespace velkorin::i18n
