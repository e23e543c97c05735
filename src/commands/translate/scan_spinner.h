// The scan as the user sees it: beside a spinner on a terminal, which Ctrl+C ends at once, or
// after a plain progress line; the adapter's warnings follow it either way.
#pragma once

#include <string>

#include "clierror/error.h"
#include "commands/shared/run_context.h"
#include "commands/translate/options.h"
#include "commands/translate/scan.h"
#include "config/config.h"

namespace velkorin::commands {

/// The scan beside a spinner when run.prompts.interactive() holds (Ctrl+C gives the cancellation
/// error "translate.scan.cancelled" at once and abandons the scan, which keeps a copy of the run
/// and so its pool), else after a plain progress line. The adapter's partial-extraction warnings
/// are printed after the scan, also when it failed.
clierror::Result<ScanResult> ScanStringsWithSpinner(const RunContext& run,
                                                    const config::Config& config,
                                                    const TranslateOptions& options);

/// The message shown while scanning (a longer one for Xcode projects).
std::string ScanSpinnerMessage(const config::Config& config);

}  // namespace velkorin::commands
