// `config`: opens the project configuration .velkorin.yml in the user's editor.
#pragma once

#include <memory>
#include <string>

#include "cli/command.h"
#include "clierror/error.h"
#include "commands/shared/run_context.h"

namespace velkorin::commands {

/// The `config` command: no flags; extra arguments are accepted and ignored.
std::unique_ptr<cli::Command> NewConfigCommand();

/// The editor command: $VISUAL, else $EDITOR (the first that is not empty), else "vi".
std::string GetEditor();

/// Opens the configuration of the working directory in the editor and waits for it; Ctrl+C
/// and Ctrl+\\ go to the editor alone. A failing editor ends the command with its exit status.
/// The editor inherits the process's own terminal.
clierror::Status RunConfig(const RunContext& run);

}  // namespace velkorin::commands
