// The account commands as a user runs them: the built binary with HOME and the XDG folders in
// a temporary folder (credentials in the encrypted-file keyring there), the fake service in
// this process behind VELKORIN_API_URL, and a stand-in xdg-open on PATH that only records the
// address it was given. The browser road's waits run in process on a fake clock
// (commands_account_test); here only what needs the binary: exit statuses, standard error,
// the terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "auth/credentials.h"
#include "tests/support/fake_service/fake_service.h"
#include "tests/support/project/project.h"
#include "tests/support/pty/pty_session.h"

namespace velkorin {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::RunResult;
using testsupport::TestProject;

class AccountE2eTest : public ::testing::Test {
 protected:
  AccountE2eTest() {
    project.SetServiceURL(service.URL());
    project.SetToken(std::nullopt);
    bin_ = project.home() + "/bin";
    testsupport::WriteFile(bin_ + "/xdg-open",
                           "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + opened_path() + "\"\n");
    ::chmod((bin_ + "/xdg-open").c_str(), 0755);
  }
  // Stores a profile as the binary would, with this process in the binary's environment.
  void SaveProfile(const std::string& name, const std::string& token) {
    std::vector<std::unique_ptr<testsupport::ScopedEnv>> env;
    for (const auto& [variable, value] : project.Env()) {
      env.push_back(std::make_unique<testsupport::ScopedEnv>(variable, value));
    }
    service.AcceptToken(token);
    auth::ProfileCredentials profile{token, "org_123", "Example Org", "dev@example.com"};
    ASSERT_TRUE(auth::SaveProfile(auth::DefaultStoreFactory, name, &profile, true));
  }
  std::string opened_path() const { return project.home() + "/opened"; }
  std::vector<std::pair<std::string, std::optional<std::string>>> Env() const {
    return {{"PATH", bin_ + ":/usr/bin:/bin"}};
  }
  RunResult Run(const std::vector<std::string>& args, std::string input = "") {
    return project.Run(args, Env(), std::move(input));
  }

  velkorin::testing::FakeService service;
  TestProject project;

 private:
  std::string bin_;
};

TEST_F(AccountE2eTest, TokenLoginsListWhoamiAndLogoutNeverShowATokenAndRevokeWithTheTokenItself) {
  // The browser road itself runs in process on a fake clock; here the profile it would have
  // saved is stored the same way, in the binary's own per-user folders.
  SaveProfile("default", "tok-e2e-signed-in-7777");
  service.AcceptToken("tok-e2e-flag-8888");
  service.AcceptToken("tok-e2e-piped-9999");
  std::vector<RunResult> runs;
  runs.push_back(Run({"login", "--token", "tok-e2e-flag-8888", "--debug"}));
  EXPECT_EQ(runs.back().exit_code, 0) << runs.back().err;
  runs.push_back(Run({"login", "--use-token", "--debug"}, "tok-e2e-piped-9999\n"));
  EXPECT_EQ(runs.back().exit_code, 0) << runs.back().err;
  runs.push_back(Run({"profile", "list"}));
  EXPECT_EQ(runs.back().out, "* default (dev@example.com - Example Org)\n");
  runs.push_back(Run({"whoami", "--debug"}));
  EXPECT_EQ(runs.back().exit_code, 0) << runs.back().err;
  EXPECT_THAT(runs.back().out, HasSubstr("Email: dev@example.com\n"));
  runs.push_back(Run({"logout", "--debug"}));
  EXPECT_EQ(runs.back().exit_code, 0) << runs.back().err;
  EXPECT_THAT(runs.back().out, HasSubstr("Successfully logged out of profile 'default'\n"));

  auto revoked = service.RequestsTo("DELETE", "/api/v1/cli/tokens");
  ASSERT_EQ(revoked.size(), 1u);
  EXPECT_EQ(revoked[0].Bearer(), "tok-e2e-signed-in-7777");
  for (const RunResult& r : runs) {
    for (const char* token :
         {"tok-e2e-signed-in-7777", "tok-e2e-flag-8888", "tok-e2e-piped-9999"}) {
      EXPECT_THAT(r.out, Not(HasSubstr(token)));
      EXPECT_THAT(r.err, Not(HasSubstr(token)));
    }
  }
  RunResult who = Run({"whoami"});
  EXPECT_EQ(who.exit_code, 1);
  EXPECT_EQ(who.out, "");
  EXPECT_THAT(who.err, HasSubstr("Error: Failed to get account information"));
}

// Input that ends before the overwrite question is answered is no cancellation: the error names
// the profile in the way and the ways on, and no sign-in is started.
TEST_F(AccountE2eTest, LoginWithoutATerminalNamesTheProfileInTheWay) {
  SaveProfile("default", "tok-e2e-stored-1111");
  RunResult r = Run({"login"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("Error: Profile 'default' already exists"));
  EXPECT_THAT(r.err, HasSubstr("'velkorin login --profile NAME'"));
  EXPECT_THAT(service.RequestsTo("POST", "/api/v1/cli/auth"), ::testing::IsEmpty());
}

TEST_F(AccountE2eTest, CtrlCAtTheSpinnerCancelsTheSignInOnTheServiceAndExitsTwo) {
  velkorin::testing::FakeSignIn never;
  never.pending_polls = 0;
  never.outcome = "pending";  // the user never finishes signing in
  service.SetSignIn(never);
  testsupport::PtyOptions o;
  o.argv = {testsupport::VelkorinExecutable(), "login"};
  o.env = project.Env();
  for (auto& e : Env()) o.env.push_back(e);
  o.env.emplace_back("CI", std::nullopt);
  o.env.emplace_back("GITHUB_ACTIONS", std::nullopt);
  o.cwd = project.dir();
  testsupport::PtySession s(o);
  ASSERT_TRUE(s.Started()) << s.StartError();
  ASSERT_TRUE(s.WaitFor("Waiting for authentication..."));
  s.Send("\x1b");  // Esc does nothing
  s.Send("\x03");
  EXPECT_EQ(s.ExitStatus(), 2);
  EXPECT_THAT(s.Output(), HasSubstr("Login cancelled by user"));
  EXPECT_EQ(service.RequestsTo("DELETE", "/api/v1/cli/auth/poll/sess-1").size(), 1u);
}

}  // namespace
}  // namespace velkorin
