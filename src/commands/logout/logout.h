// `logout`: revokes and removes the credentials of one stored profile, or of all of them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "auth/record.h"
#include "cli/command.h"
#include "clierror/error.h"
#include "platform/context.h"
#include "platform/iostreams.h"

namespace velkorin::commands {

/// The flags of one `logout` run.
struct LogoutOptions {
  std::string profile;  ///< --profile/-p: empty means the selected profile
  bool all = false;     ///< --all: every stored profile
  bool debug = false;   ///< the root's --debug
};

/// Revokes one token on the service, the token itself being the request's bearer.
using LogoutTokenRevoker =
    std::function<clierror::Status(const platform::Context& ctx, std::string_view token)>;
/// Makes the revoker of a run (the seam `newLogoutTokenRevoker`); by default the service
/// client. An empty revoker revokes nothing.
using LogoutTokenRevokerFactory =
    std::function<LogoutTokenRevoker(bool debug, const platform::IOStreams& io)>;
/// The factory in use; tests replace it with platform::ScopedOverride.
LogoutTokenRevokerFactory& newLogoutTokenRevoker();

/// The `logout` command: --profile/-p and --all, which exclude each other; extra arguments
/// are accepted and ignored.
std::unique_ptr<cli::Command> NewLogoutCommand();

/// Signs out of the profiles the options name: every token is revoked (best effort, each with
/// itself as bearer) before the local credentials are deleted.
clierror::Status RunLogout(const platform::IOStreams& io, const LogoutOptions& options);

/// The profiles to sign out of: with `all`, every profile, the selected one last; else the
/// named, selected or only profile. Empty when nothing is stored.
clierror::Result<std::vector<std::string>> ResolveLogoutProfiles(const auth::Credentials& record,
                                                                 const std::string& name, bool all);

}  // namespace velkorin::commands
