/*
 * Runs the login command against a fake service, an in-memory store and a fake clock, so waits of
 * seconds pass at once and each request can be inspected. LoginTest supplies the run with a
 * browser that only records addresses; ReloginTest adds two stored profiles for the cases where a
 * token is replaced. Tests set the service's sign-in outcome first, then log in, then compare
 * output, stored record and requests. A plain table test covers the address check on its own.
 */
#include "commands/login/login.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/login/account_test_support.h"
#include "commands/profile/profile.h"
#include "platform/clock.h"
#include "tests/support/common/fake_clock.h"

// Options and sign-in outcomes are written with designated initializers; the members left out
// keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace velkorin::commands {
namespace {

using testing::AccountTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::Streams;

TEST(IsAllowedBrowserURLTest, HTTPSAnywhereAndPlainHTTPOnlyToThisMachine) {
  // The refused entries include "localhost" as a user name before '@', as the start of a longer
  // host, and a loopback address with more labels behind it. Others lack a host or contain a space
  // or an escape character.
  const std::pair<const char*, bool> kCases[] = {
      {"https://app.velkorin.dev/cli/auth?code=1", true},
      {"HTTPS://App.Example/", true},
      {"http://localhost:8080/cb", true},
      {"http://127.0.0.1/cb", true},
      {"http://[::1]:9000/cb", true},
      {"http://evil.example/", false},
      {"http://localhost@evil.example/", false},
      {"http://127.0.0.1.evil.example/", false},
      {"http://localhost.evil.example/", false},
      {"http://[::2]/", false},
      {"ftp://localhost/", false},
      {"javascript:alert(1)", false},
      {"https://", false},
      {"https:app.example", false},
      {"not a url", false},
      {"", false},
      {"https://exa mple.com/", false},
      {"https://app.example/\x1b[2J", false},
  };
  for (const auto& [url, allowed] : kCases) EXPECT_EQ(IsAllowedBrowserURL(url), allowed) << url;
}

class LoginTest : public AccountTest {
 protected:
  // A run over `s` on the fake clock whose browser is start_browser.
  clierror::Status Login(Streams& s, LoginOptions options = {}) {
    // RunLogin expects a profile name; filling in "default" is otherwise done where the command
    // reads its flags, which these tests bypass.
    if (options.profile.empty()) options.profile = "default";
    RunContext run = Run(s);
    // Copied at each login, so a test can replace the member beforehand.
    run.seams.start_browser = start_browser;
    return RunLogin(run, options);
  }
  // Lists each revocation as "token by bearer" in request order, which shows both what was revoked
  // and with whose authority.
  std::vector<std::string> RevokedWithBearers() {
    std::vector<std::string> out;
    for (const auto& r : service.RequestsTo("DELETE", "/api/v1/cli/tokens")) {
      out.push_back(r.JSONBody().value("token", "") + " by " + r.Bearer().value_or("none"));
    }
    return out;
  }
  // Each comparison adds 0 or 1, so this counts the requests whose path lies under the poll
  // prefix.
  size_t Polls() {
    size_t n = 0;
    for (const auto& r : service.Requests()) n += r.path.starts_with("/api/v1/cli/auth/poll/");
    return n;
  }

  std::vector<std::string> opened;
  /// Records the address instead of starting a browser.
  BrowserStarter start_browser = [this](const std::string& address) -> clierror::Status {
    opened.push_back(address);
    return {};
  };
};

TEST_F(LoginTest, BrowserSignInOpensTheAddressPollsAndSavesTheSelectedProfile) {
  // Two pending replies and then the complete one make three polls, at 2, 4 and 6 seconds.
  service.SetSignIn({.pending_polls = 2, .token = "tok-new-9f8e"});
  // A profile of another account, there to show that a first login neither changes nor revokes it.
  Store("other", "tok-other", "o@example.com");
  Streams s;
  ASSERT_TRUE(Login(s)) << s.out.str();
  EXPECT_THAT(opened, ElementsAre(service.URL() + "/browser/sess-1"));
  EXPECT_EQ(Polls(), 3u);
  EXPECT_EQ(clock.Elapsed(), std::chrono::seconds(6));  // one poll every two seconds
  auth::Credentials record = Stored();
  EXPECT_EQ(record.selected_profile, "default");
  EXPECT_EQ(
      record.profiles["default"],
      (auth::ProfileCredentials{"tok-new-9f8e", "org_123", "Example Org", "dev@example.com"}));
  EXPECT_EQ(
      s.out.str(),
      "\nVerification code: WXYZ-1234\n\nIf the browser doesn't open automatically, visit:\n" +
          service.URL() +
          "/browser/sess-1\n\n"
          "Opening browser for authentication...\n"
          "✓ Browser authentication complete\n"
          "✓ Authenticated as dev@example.com (Example Org)\n"
          "✓ Saved to profile: default\n\n"
          "Next: run 'velkorin init' in your project directory if you haven't already.\n");
  EXPECT_THAT(RevokedWithBearers(), IsEmpty());

  Streams list;
  ASSERT_TRUE(RunProfileList(Run(list)));
  EXPECT_EQ(list.out.str(), "* default (dev@example.com - Example Org)\n  other (o@example.com)\n");
  // The new token must not surface in either stream of the login or in the profile list.
  for (const std::string& text : {s.out.str(), s.err.str(), list.out.str()}) {
    EXPECT_THAT(text, Not(HasSubstr("tok-new-9f8e")));
  }
}

TEST_F(LoginTest, AnAddressThatIsNotAllowedIsShownButNeverOpened) {
  for (const char* address :
       {"http://evil.example/signin", "http://localhost@evil.example/", "file:///etc/passwd"}) {
    SCOPED_TRACE(address);
    // The previous round saved "default"; left in place, it would raise the overwrite question,
    // which has no input to answer it here.
    auth::DeleteCredentials(Stores());
    service.SetSignIn({.pending_polls = 0, .browser_url = address});
    Streams s;
    ASSERT_TRUE(Login(s)) << s.out.str();
    // The list is never cleared between rounds, so it also covers the addresses tried before.
    EXPECT_THAT(opened, IsEmpty());
    EXPECT_THAT(s.out.str(), HasSubstr(std::string("visit:\n") + address + "\n"));
    EXPECT_THAT(s.out.str(), HasSubstr("Failed to open browser automatically\n"));
    EXPECT_THAT(s.out.str(), HasSubstr("✓ Saved to profile: "));
  }
}

TEST_F(LoginTest, ABrowserThatCannotStartLeavesTheSignInGoingOn) {
  // Replaces the recording browser with one that fails, as on a machine without a launcher.
  start_browser = [](const std::string&) -> clierror::Status {
    return clierror::Fail(clierror::Plain("no xdg-open"));
  };
  service.SetSignIn({.pending_polls = 0});
  Streams s;
  ASSERT_TRUE(Login(s));
  EXPECT_THAT(s.out.str(), HasSubstr("Failed to open browser automatically\n"));
  EXPECT_EQ(Stored().selected_profile, "default");
}

// The same account already stored as "work", with a token of its own.
class ReloginTest : public LoginTest {
 protected:
  // "default" is selected but belongs to someone else, while "work" matches the account and
  // organization that the fake sign-in returns. The profile asked for and the profile found
  // therefore differ.
  void SetUp() override {
    // The service has to know the old tokens, as each one is used as the bearer of its own
    // revocation.
    service.AcceptToken("tok-old-work");
    Store("work", "tok-old-work", "dev@example.com", "org_123", "Example Org");
    Store("default", "tok-default", "someone@example.com", "org_9", "", /*select=*/true);
    service.AcceptToken("tok-default");
    service.SetSignIn({.pending_polls = 0, .token = "tok-new"});
  }
};

TEST_F(ReloginTest, WithoutProfileTheFoundProfileIsRefreshedAndItsOldTokenRevokedAfterTheSave) {
  std::vector<size_t> revocations_at_save;
  // Runs inside the save and notes how many revocations have been sent by then. The single 0
  // expected below shows that there was one save and that it came before any revocation.
  store_->on_save = [&] {
    revocations_at_save.push_back(service.RequestsTo("DELETE", "/api/v1/cli/tokens").size());
  };
  Streams s("\r");  // "default" exists: the question is answered with Overwrite
  ASSERT_TRUE(Login(s)) << s.out.str();
  EXPECT_THAT(revocations_at_save, ElementsAre(0u));
  EXPECT_THAT(RevokedWithBearers(), ElementsAre("tok-old-work by tok-old-work"));
  auth::Credentials record = Stored();
  EXPECT_EQ(record.selected_profile, "work");
  EXPECT_EQ(record.profiles["work"].auth_token, "tok-new");
  EXPECT_EQ(record.profiles["default"].auth_token, "tok-default");  // untouched
  EXPECT_THAT(s.out.str(), HasSubstr("Profile 'work' updated with new credentials.\n"
                                     "Revoking old token from profile 'work'...\n"));
  EXPECT_THAT(s.out.str(), HasSubstr("✓ Saved to profile: work\n"));
  EXPECT_FALSE(service.Config().tokens.contains("tok-old-work"));
}

TEST_F(ReloginTest, WithProfileTheFoundProfileIsRenamed) {
  Streams s;
  // No input is needed: "personal" doesn't exist yet, so the overwrite question isn't asked.
  ASSERT_TRUE(Login(s, {.profile = "personal", .profile_given = true})) << s.out.str();
  auth::Credentials record = Stored();
  EXPECT_FALSE(record.profiles.contains("work"));
  EXPECT_EQ(record.profiles["personal"].auth_token, "tok-new");
  EXPECT_EQ(record.selected_profile, "personal");
  EXPECT_THAT(RevokedWithBearers(), ElementsAre("tok-old-work by tok-old-work"));
  EXPECT_THAT(s.out.str(), HasSubstr("Profile 'work' deleted, creating 'personal'.\n"));
}

TEST_F(ReloginTest, AFailedSaveRevokesNothingAndKeepsTheOldToken) {
  auth::Credentials before = Stored();
  // Switched on only now, since SetUp had to store its profiles through the same store.
  store_->fail_save = true;
  Streams s;
  auto st = Login(s, {.profile = "personal", .profile_given = true});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(),
            "Authentication succeeded but failed to save credentials: keyring refused the item");
  EXPECT_THAT(RevokedWithBearers(), IsEmpty());
  // The whole record is compared, which also shows that "work" wasn't deleted: the rename removes
  // it only after a successful save.
  EXPECT_EQ(Stored(), before);
  EXPECT_TRUE(service.Config().tokens.contains("tok-old-work"));
}

TEST_F(ReloginTest, OverwritingAProfileOfAnotherAccountRevokesItsTokenWithItself) {
  // This account matches no stored profile, so the token goes to "default", and the token replaced
  // there belongs to a different user than the new one.
  service.SetSignIn({.pending_polls = 0,
                     .token = "tok-new",
                     .email = "new@example.com",
                     .organization_id = "org_new"});
  Streams s("\r");
  ASSERT_TRUE(Login(s));
  EXPECT_THAT(RevokedWithBearers(), ElementsAre("tok-default by tok-default"));
  EXPECT_EQ(Stored().profiles["default"].auth_token, "tok-new");
  EXPECT_EQ(Stored().profiles["work"].auth_token, "tok-old-work");
}

// Cancel or Esc is the user's cancellation; input that ends before an answer is nobody's, and
// the error says which profile is in the way and how to go on.
TEST_F(ReloginTest, TheOverwriteQuestionUnansweredStartsNothing) {
  // The answers are the second option, the Esc key and input that ends at once. The first two are
  // cancellations with exit code 2; the last is an ordinary error with code 1.
  const struct Case {
    const char* answer;
    int exit_code;
    std::string block;
  } kCases[] = {
      {"2", 2,
       "Cancelled: Login cancelled.\nSuggested fix: Re-run the command when you're ready to "
       "continue."},
      {"\x1b", 2,
       "Cancelled: Login cancelled.\nSuggested fix: Re-run the command when you're ready "
       "to continue."},
      {"", 1,
       "Error: Profile 'default' already exists and there is no terminal to ask whether to "
       "overwrite it\nSuggested fix: Run 'velkorin login --profile NAME' to save the sign-in under "
       "another profile, or run 'velkorin login' in a terminal to choose."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.answer));
    Streams s(c.answer);
    auto st = Login(s);
    ASSERT_FALSE(st);
    EXPECT_EQ(clierror::ExitCode(st.error()), c.exit_code);
    EXPECT_EQ(clierror::Format(st.error()), c.block);
  }
  // The question comes before the sign-in is started, so not even the opening request was sent.
  EXPECT_THAT(service.Requests(), IsEmpty());
}

TEST_F(LoginTest, WaitingEndsWithTheTimeoutErrorAtThePollLimit) {
  service.SetSignIn({.pending_polls = 0, .outcome = "pending"});
  Streams s;
  // Nine isn't a multiple of the two-second interval: after the poll at 8 the wait is cut to one
  // second and ends without a fifth poll.
  auto st = Login(s, {.poll_limit = std::chrono::seconds(9)});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "Authentication timeout");
  EXPECT_EQ(clierror::ExitCode(st.error()), 1);
  EXPECT_EQ(Polls(), 4u);  // at 2, 4, 6 and 8 seconds
  EXPECT_FALSE(auth::LoadCredentials(Stores()));
}

TEST_F(LoginTest, TheServiceCancellingTheSignInEndsWithTheCancellationError) {
  // The first poll is answered with pending and the second with cancelled, so the loop has to go
  // round once before it stops.
  service.SetSignIn({.pending_polls = 1, .outcome = "cancelled"});
  Streams s;
  auto st = Login(s);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "Login was cancelled");
  EXPECT_EQ(clierror::ExitCode(st.error()), 2);
}

TEST_F(LoginTest, APollPathOutsideTheSignInPrefixIsRefusedBeforeAnyRequest) {
  // One path climbs out of the prefix with "..", one lies elsewhere on the service, and one is a
  // full address on another host.
  for (const char* path : {"/api/v1/cli/auth/poll/../../tokens", "/api/v1/account",
                           "https://evil.example/api/v1/cli/auth/poll/x"}) {
    SCOPED_TRACE(path);
    // Leaves only this round's requests for the count below.
    service.ClearRequests();
    service.SetSignIn({.poll_url = path});
    Streams s;
    auto st = Login(s);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(),
              "Failed to check authentication status: invalid poll URL: must start with "
              "/api/v1/cli/auth/");
    // The one request is the start of the sign-in; the poll was turned down before it was sent.
    ASSERT_EQ(service.Requests().size(), 1u);
    EXPECT_EQ(service.Requests()[0].path, "/api/v1/cli/auth");
  }
}

TEST_F(LoginTest, TokenRoadsVerifyAndStoreNothingAndNeverPrintTheToken) {
  service.AcceptToken("tok-flag-1111");
  service.AcceptToken("tok-piped-2222");
  service.AcceptToken("tok-env-3333");
  {
    Streams s;
    // Both token options are set, so the flag has to win without the prompt being shown; there is
    // no input to answer it.
    ASSERT_TRUE(Login(s, {.use_token = true, .token = "tok-flag-1111", .debug = true}));
    EXPECT_THAT(s.err.str(), HasSubstr("Warning: passing tokens via command line flags is "
                                       "insecure. Consider using VELKORIN_AUTH_TOKEN"));
    EXPECT_THAT(s.out.str(), HasSubstr("✓ Token verified: dev@example.com (Example Org)\n\n"
                                       "Token authentication does not use profiles.\n"));
    EXPECT_THAT(s.out.str() + s.err.str(), Not(HasSubstr("tok-flag-1111")));
  }
  {
    // The surrounding spaces and the line end have to be gone from the token sent, as the
    // comparison of request bodies below checks.
    Streams s("  tok-piped-2222\n");
    ASSERT_TRUE(Login(s, {.use_token = true, .debug = true}));
    EXPECT_THAT(s.out.str(), HasSubstr("✓ Token verified: "));
    EXPECT_THAT(s.out.str() + s.err.str(), Not(HasSubstr("tok-piped-2222")));
  }
  {
    // Limited to this block, because the variable would override the options in any later login.
    testsupport::ScopedEnv env("VELKORIN_AUTH_TOKEN", "tok-env-3333");
    Streams s;
    // The flag and the profile are given to show that the environment token goes ahead of both.
    ASSERT_TRUE(Login(s, {.token = "tok-flag-1111", .profile = "work", .debug = true}));
    EXPECT_THAT(s.out.str(), HasSubstr("Warning: VELKORIN_AUTH_TOKEN environment variable is "
                                       "set.\n"));
    EXPECT_THAT(s.out.str() + s.err.str(), Not(HasSubstr("tok-env-3333")));
  }
  // One verification per block, in the order they ran.
  auto verified = service.RequestsTo("POST", "/api/v1/cli/auth/verify");
  ASSERT_EQ(verified.size(), 3u);
  EXPECT_EQ(verified[0].JSONBody()["token"], "tok-flag-1111");  // --token wins over --use-token
  EXPECT_EQ(verified[1].JSONBody()["token"], "tok-piped-2222");
  EXPECT_EQ(verified[2].JSONBody()["token"], "tok-env-3333");
  EXPECT_THAT(opened, IsEmpty());
  // Loading fails when nothing was ever stored, so this shows that none of the three roads saved a
  // record.
  EXPECT_FALSE(auth::LoadCredentials(Stores()));
  EXPECT_EQ(Polls(), 0u);
}

TEST_F(LoginTest, TokenRoadFailures) {
  // With no organization name, the success line has to show the dash instead.
  service.SetSignIn({.organization_name = ""});
  service.AcceptToken("tok-ok");
  Streams ok("tok-ok");
  ASSERT_TRUE(Login(ok, {.use_token = true}));
  EXPECT_THAT(ok.out.str(), HasSubstr("✓ Token verified: dev@example.com (—)\n"));

  // Input did arrive here, unlike in the next case, but nothing is left of it after trimming.
  Streams empty("   \n");
  auto st = Login(empty, {.use_token = true});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "Token cannot be empty");

  // The end of the input is no cancellation: the token is missing, and the error says so.
  Streams closed("");
  st = Login(closed, {.use_token = true});
  ASSERT_FALSE(st);
  EXPECT_EQ(clierror::ExitCode(st.error()), 1);
  EXPECT_EQ(clierror::Format(st.error()),
            "Error: No token was entered: standard input ended before a token was read.");

  // A rejected token: the service's verdict and one advice.
  Streams rejected;
  st = Login(rejected, {.token = "tok-wrong"});
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Text(), ::testing::StartsWith("Failed to verify token: "));
  EXPECT_THAT(st.error().Text(), Not(HasSubstr("tok-wrong")));
  const std::string block = clierror::Format(st.error());
  // The first and the last occurrence coincide, so the advice isn't repeated.
  EXPECT_EQ(block.find("Suggested fix:"), block.rfind("Suggested fix:")) << block;
  EXPECT_EQ(block.find("velkorin login"), block.rfind("velkorin login")) << block;
}

}  // namespace
}  // namespace velkorin::commands
