// The gettext step of `init` for Phoenix projects: offers `mix gettext.extract` and
// `mix gettext.merge` before the path choice, installs missing Hex dependencies with
// `mix deps.get` when the user agrees, and asks the Phoenix detector again for the catalogs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "clierror/error.h"
#include "commands/shared/run_context.h"
#include "platform/context.h"

namespace velkorin::commands {

/// The paths of the catalogs after the step, or none when it did not run (another framework,
/// no terminal, no `mix` on PATH, skipped) or the detector found none.
clierror::Result<std::optional<std::vector<std::string>>> MaybePromptInitMixGettext(
    const RunContext& run, const std::string& root, const std::string& framework);

/// Nothing when the dependencies are there; else the dependency prompt: "run" installs them,
/// "skip" fails with "Cannot run `mix gettext` without dependencies. ..." (exit status 1), Esc
/// or the end of input cancels (exit status 2).
clierror::Status EnsureMixDepsInstalled(const RunContext& run, const std::string& root);

/// The dependency folder of the project at `root`: MIX_DEPS_PATH when set and not empty, else
/// the deps_path that mix.exs names, else "deps"; a relative folder is joined to `root`.
std::string PhoenixDepsPath(const std::string& root);

/// Whether PhoenixDepsPath can be listed and holds at least one entry.
bool PhoenixHasMixDepsInstalled(const std::string& root);

/// `mix deps.get` through `mix` in the working directory; a failure is "Failed to run mix
/// deps.get: <cause>\n<output>", carrying mix's exit status.
clierror::Status RunMixDepsGet(const MixRunner& mix, const platform::Context& ctx);

/// RunMixDepsGet with the run's `mix` beside a spinner (or after a line without a terminal);
/// Ctrl+C stops it and gives the cancellation error "mix deps.get cancelled.".
clierror::Status RunMixDepsGetWithSpinner(const RunContext& run);

}  // namespace velkorin::commands
