/*
 * Builds the production defaults for the replaceable parts of a run. The revoker and the
 * onboarding client take their service client from run.seams.client instead of calling
 * NewServiceClient, so a run with its own client factory has it used here too.
 */
#include "commands/shared/seams.h"

#include <utility>

#include "auth/credentials.h"
#include "commands/shared/run_context.h"

namespace velkorin::commands {

namespace {

class ServiceTutorialClient : public TutorialInitCallbackClient {
 public:
  explicit ServiceTutorialClient(std::shared_ptr<api::APIClient> client)
      : client_(std::move(client)) {}
  clierror::Status CompleteTutorialInitOnboarding(const platform::Context& ctx) override {
    return client_->CompleteTutorialInitOnboarding(ctx);
  }

 private:
  std::shared_ptr<api::APIClient> client_;
};

}  // namespace

// The token provider captures a copy of the store factory, not the run, so resolving a token later
// does not reach back to the run.
std::shared_ptr<api::APIClient> NewServiceClient(const RunContext& run, bool debug) {
  api::ClientOptions options;
  // The token is read afresh for every request, from the store the run was given.
  options.token_provider = [stores = run.seams.credentials] { return auth::GetAuthToken(stores); };
  options.err = run.streams().err;
  return api::NewClient(debug, std::move(options));
}

clierror::Status StartBrowserProgram(const std::string& address) {
  platform::Command command;
  command.program = "xdg-open";
  command.args = {address};
  return platform::StartDetached(command);
}

LogoutTokenRevoker NewServiceTokenRevoker(const RunContext& run, bool debug) {
  // The client is made once, here, and shared by all calls of the returned revoker.
  std::shared_ptr<api::APIClient> client = run.seams.client(run, debug);
  return [client](const platform::Context& ctx, std::string_view token) {
    return client->RevokeOwnToken(ctx, token);
  };
}

std::shared_ptr<TutorialInitCallbackClient> NewServiceTutorialInitClient(const RunContext& run) {
  return std::make_shared<ServiceTutorialClient>(run.seams.client(run, /*debug=*/false));
}

}  // namespace velkorin::commands
