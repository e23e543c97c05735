// `init`: the interactive wizard that writes the project configuration .velkorin.yml.
#pragma once

#include <memory>

#include "cli/command.h"
#include "clierror/error.h"
#include "platform/iostreams.h"

namespace velkorin::commands {

/// The `init` command: no flags; extra arguments are accepted and ignored.
std::unique_ptr<cli::Command> NewInitCommand();

/// Runs the wizard in the working directory.
clierror::Status RunInit(const platform::IOStreams& io);

}  // namespace velkorin::commands
