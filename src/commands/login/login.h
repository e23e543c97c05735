// `login`: signs in to the translation service and stores the token as a named profile.
//
// The browser road: the service hands out a verification code, a browser address and a poll
// path; the address is opened (only HTTPS, or plain HTTP to this machine), the poll path is
// asked every poll interval until the sign-in completes, and the new token is saved under the
// profile before any token it replaces is revoked (each with itself as the bearer). The token
// roads (environment, --token, --use-token) only verify a token and never store it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "api/client.h"
#include "cli/command.h"
#include "clierror/error.h"
#include "commands/shared/run_context.h"

namespace velkorin::commands {

/// The flags of one `login` run, and the timing of its browser sign-in.
struct LoginOptions {
  bool use_token = false;      ///< --use-token: type (or pipe) the token at a masked prompt
  std::string token;           ///< --token: verify this token (never stored)
  std::string profile;         ///< --profile: "default" when not given
  bool profile_given = false;  ///< whether --profile was on the command line
  std::string org;             ///< --org: organization to pre-select in the browser sign-in
  bool debug = false;          ///< the root's --debug
  /// Time between two polls (the first one interval after polling starts), on the run's clock.
  std::chrono::nanoseconds poll_interval = std::chrono::seconds(2);
  /// Limit of the whole wait for the sign-in, on the run's clock.
  std::chrono::nanoseconds poll_limit = std::chrono::seconds(600);
  /// Limit of the cancellation request sent when the user stops the wait.
  std::chrono::nanoseconds cancel_timeout = std::chrono::seconds(5);
};

/// What a completed browser sign-in hands on.
struct SignInResult {
  std::string token;
  std::string email;
  std::string organization_name;
  std::string organization_id;
};

/// The `login` command: --use-token, --token, --profile, --org (no shorthands); extra
/// arguments are accepted and ignored.
std::unique_ptr<cli::Command> NewLoginCommand();

/// Signs in by the road the options choose, with the run's service client.
clierror::Status RunLogin(const RunContext& run, const LoginOptions& options);
/// Signs in by the road the options choose, through `client`; the profiles are kept in the
/// run's credential store.
clierror::Status RunLogin(const RunContext& run, const LoginOptions& options,
                          api::AuthClient& client);

/// Starts the browser sign-in, shows the code and the address, opens the browser and waits for
/// the sign-in to complete.
clierror::Result<SignInResult> BrowserAuthFlow(const RunContext& run, const LoginOptions& options,
                                               api::AuthClient& client);

/// Polls `poll_path` every poll interval of `options` on the run's clock until the sign-in
/// completes, is cancelled, fails or the poll limit passes; beside a spinner on a terminal,
/// where Ctrl+C sends one cancellation request and ends with the cancellation error.
clierror::Result<api::AuthPollResponse> PollWithSpinner(const RunContext& run,
                                                        const LoginOptions& options,
                                                        api::AuthClient& client,
                                                        const std::string& poll_path);

/// Whether `address` may be opened: "https" with a host, or "http" whose host (without port
/// and brackets) is exactly "localhost", "127.0.0.1" or "::1".
bool IsAllowedBrowserURL(std::string_view address);
/// Opens `address` through the run's browser starter when it is allowed; refuses it with
/// "refusing to open non-HTTPS/non-local URL: <address>" otherwise, starting nothing.
clierror::Status OpenBrowser(const RunContext& run, const std::string& address);

}  // namespace velkorin::commands
