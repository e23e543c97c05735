// `logout`: revokes and removes the credentials of one stored profile, or of all of them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "auth/record.h"
#include "cli/command.h"
#include "clierror/error.h"
#include "commands/shared/run_context.h"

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

/// Signs out of the profiles the options name: every token is revoked (best effort, each with
/// itself as bearer, through the run's token revoker) before the local credentials are deleted
/// from the run's credential store.
clierror::Status RunLogout(const RunContext& run, const LogoutOptions& options);

/// The profiles to sign out of: with `all`, every profile, the selected one last; else the
/// named, selected or only profile. Empty when nothing is stored.
clierror::Result<std::vector<std::string>> ResolveLogoutProfiles(const auth::Credentials& record,
                                                                 const std::string& name, bool all);

}  // namespace velkorin::commands
