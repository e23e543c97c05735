// `profile`: lists the stored credential profiles and selects one.
#pragma once

#include <memory>
#include <string>

#include "cli/command.h"
#include "clierror/error.h"
#include "platform/iostreams.h"

namespace velkorin::commands {

/// The `profile` command: accepts no arguments, shows its help when run alone, and holds
/// `list` and `use <profile-name>`.
std::unique_ptr<cli::Command> NewProfileCommand();
/// `profile list`: extra arguments are accepted and ignored.
std::unique_ptr<cli::Command> NewProfileListCommand();
/// `profile use <profile-name>`: exactly one argument.
std::unique_ptr<cli::Command> NewProfileUseCommand();

/// Prints every stored profile, marking the selected one.
clierror::Status RunProfileList(const platform::IOStreams& io);
/// Makes the stored profile `name` the selected one.
clierror::Status RunProfileUse(const platform::IOStreams& io, const std::string& name);

}  // namespace velkorin::commands
