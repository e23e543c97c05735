// `profile`: lists the stored credential profiles and selects one.
#pragma once

#include <memory>
#include <string>

#include "cli/command.h"
#include "clierror/error.h"
#include "commands/shared/run_context.h"

namespace velkorin::commands {

/// The `profile` command: accepts no arguments, shows its help when run alone, and holds
/// `list` and `use <profile-name>`.
std::unique_ptr<cli::Command> NewProfileCommand();
/// `profile list`: extra arguments are accepted and ignored.
std::unique_ptr<cli::Command> NewProfileListCommand();
/// `profile use <profile-name>`: exactly one argument.
std::unique_ptr<cli::Command> NewProfileUseCommand();

/// Prints every profile of the run's credential store, marking the selected one.
clierror::Status RunProfileList(const RunContext& run);
/// Makes the stored profile `name` the selected one.
clierror::Status RunProfileUse(const RunContext& run, const std::string& name);

}  // namespace velkorin::commands
