// `login`: signs in to the translation service and stores the token as a named profile.
#pragma once

#include <memory>
#include <string>

#include "cli/command.h"
#include "clierror/error.h"
#include "platform/iostreams.h"

namespace velkorin::commands {

/// The flags of one `login` run.
struct LoginOptions {
  bool use_token = false;  ///< --use-token: type the token at a masked prompt
  std::string token;       ///< --token: verify this token (never stored)
  std::string profile;     ///< --profile: "default" when not given
  std::string org;         ///< --org: organization to pre-select in the browser sign-in
  bool debug = false;      ///< the root's --debug
};

/// The `login` command: --use-token, --token, --profile, --org (no shorthands); extra
/// arguments are accepted and ignored.
std::unique_ptr<cli::Command> NewLoginCommand();

/// Signs in by the road the options choose.
clierror::Status RunLogin(const platform::IOStreams& io, const LoginOptions& options);

}  // namespace velkorin::commands
