// `logout`: revokes and removes the credentials of one stored profile, or of all of them.
#pragma once

#include <memory>
#include <string>

#include "cli/command.h"
#include "clierror/error.h"
#include "platform/iostreams.h"

namespace velkorin::commands {

/// The flags of one `logout` run.
struct LogoutOptions {
  std::string profile;  ///< --profile/-p: empty means the selected profile
  bool all = false;     ///< --all: every stored profile
  bool debug = false;   ///< the root's --debug
};

/// The `logout` command: --profile/-p and --all, which exclude each other; extra arguments
/// are accepted and ignored.
std::unique_ptr<cli::Command> NewLogoutCommand();

/// Signs out of the profiles the options name.
clierror::Status RunLogout(const platform::IOStreams& io, const LogoutOptions& options);

}  // namespace velkorin::commands
