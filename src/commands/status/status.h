// `status`: what the project holds and how far each target language is translated.
#pragma once

#include <memory>

#include "cli/command.h"
#include "clierror/error.h"
#include "platform/iostreams.h"

namespace velkorin::commands {

/// The `status` command: --json; extra arguments are accepted and ignored.
std::unique_ptr<cli::Command> NewStatusCommand();

/// Prints the project's report as text, or as one JSON document with `json`.
clierror::Status RunStatus(const platform::IOStreams& io, bool json);

}  // namespace velkorin::commands
