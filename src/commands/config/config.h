// `config`: opens the project configuration .velkorin.yml in the user's editor.
#pragma once

#include <memory>

#include "cli/command.h"
#include "clierror/error.h"
#include "platform/iostreams.h"

namespace velkorin::commands {

/// The `config` command: no flags; extra arguments are accepted and ignored.
std::unique_ptr<cli::Command> NewConfigCommand();

/// Opens the configuration of the working directory in the editor and waits for it.
clierror::Status RunConfig(const platform::IOStreams& io);

}  // namespace velkorin::commands
