// `whoami`: shows whom the stored or supplied access token belongs to.
#pragma once

#include <memory>

#include "cli/command.h"
#include "clierror/error.h"
#include "platform/iostreams.h"

namespace velkorin::commands {

/// The `whoami` command: --json; extra arguments are accepted and ignored.
std::unique_ptr<cli::Command> NewWhoamiCommand();

/// Fetches the account and prints it as lines, or as one JSON document with `json`.
clierror::Status RunWhoami(const platform::IOStreams& io, bool json, bool debug);

}  // namespace velkorin::commands
