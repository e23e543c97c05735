// What tests replace in a run: the factories and runners a command reaches through its
// RunContext instead of process-wide variables. Each member holds the production default from
// the start; a test sets the members it fakes on its own RunContext.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "auth/store.h"
#include "clierror/error.h"
#include "git/git.h"
#include "platform/context.h"
#include "platform/process.h"

namespace velkorin::commands {

class RunContext;

/// Makes the service client of a run; `debug` is the root's --debug.
using ServiceClientFactory =
    std::function<std::shared_ptr<api::APIClient>(const RunContext& run, bool debug)>;

/// The production client: api::NewClient, the token resolved for every request from the run's
/// credential store (auth::GetAuthToken), warnings and debug lines on the run's err stream.
std::shared_ptr<api::APIClient> NewServiceClient(const RunContext& run, bool debug);

/// How `mix` is found and run.
struct MixRunner {
  /// Where `mix` is: LookPath("mix"), which skips empty and relative PATH entries.
  std::function<clierror::Result<std::string>()> look_path;
  /// Runs `mix` with `args` in the working directory, bound to `ctx`: stdin /dev/null,
  /// standard output and error captured together, its own process group (killed as a whole
  /// when `ctx` ends).
  std::function<platform::RunResult(const platform::Context& ctx,
                                    const std::vector<std::string>& args)>
      run;
};

/// The production runner: the `mix` that LookPath finds, run as MixRunner::run describes.
MixRunner DefaultMixRunner();

/// Starts the program that shows `address` in the browser; only a failure to start counts.
/// Called only for addresses the sign-in allows.
using BrowserStarter = std::function<clierror::Status(const std::string& address)>;

/// The production starter: `xdg-open <address>`, detached, its streams on /dev/null.
clierror::Status StartBrowserProgram(const std::string& address);

/// Revokes one token on the service, the token itself being the request's bearer.
using LogoutTokenRevoker =
    std::function<clierror::Status(const platform::Context& ctx, std::string_view token)>;
/// Makes the revoker of a `logout` run; an empty revoker revokes nothing.
using LogoutTokenRevokerFactory =
    std::function<LogoutTokenRevoker(const RunContext& run, bool debug)>;

/// The production revoker: the run's service client (RunSeams::client).
LogoutTokenRevoker NewServiceTokenRevoker(const RunContext& run, bool debug);

/// What `init` reports to the service once the configuration is saved.
class TutorialInitCallbackClient {
 public:
  virtual ~TutorialInitCallbackClient() = default;
  /// Marks the tutorial-init onboarding step complete.
  virtual clierror::Status CompleteTutorialInitOnboarding(const platform::Context& ctx) = 0;
};
/// Makes the client of the onboarding report; null sends nothing.
using TutorialInitClientFactory =
    std::function<std::shared_ptr<TutorialInitCallbackClient>(const RunContext& run)>;

/// The production client of the report: the run's service client, without --debug.
std::shared_ptr<TutorialInitCallbackClient> NewServiceTutorialInitClient(const RunContext& run);

/// The replaceable parts of one run.
struct RunSeams {
  /// The service client of every command that talks to the service.
  ServiceClientFactory client = NewServiceClient;
  /// How git starts (the safety check and the rescan of `translate`).
  git::Runner git = git::DefaultRunner();
  /// Where credentials are stored: a fresh store for each operation.
  auth::StoreFactory credentials = auth::DefaultStoreFactory;
  /// How `mix` is found and run (the gettext steps of `init` and the rescan).
  MixRunner mix = DefaultMixRunner();
  /// How `login` opens the sign-in address.
  BrowserStarter start_browser = StartBrowserProgram;
  /// How `logout` revokes the tokens it removes.
  LogoutTokenRevokerFactory token_revoker = NewServiceTokenRevoker;
  /// The client of the onboarding report of `init`.
  TutorialInitClientFactory tutorial_init_client = NewServiceTutorialInitClient;
};

}  // namespace velkorin::commands
