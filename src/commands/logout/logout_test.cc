/*
 * Runs RunLogout against the fixture's credential store and fake service, then compares three
 * things: the requests the service received, the printed text and the record left behind. The
 * cases cover signing out of all profiles, the selected one and a named one, along with failed
 * revocation, an environment token and choices that can't be resolved. Profiles have to be stored
 * before the run, and tokens registered with the service first, which StoreAccepted does together.
 */
#include "commands/logout/logout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/login/account_test_support.h"

namespace velkorin::commands {
namespace {

using testing::AccountTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::Streams;

class LogoutTest : public AccountTest {
 protected:
  // The tokens revoked on the service, each with the bearer its request carried.
  std::vector<std::pair<std::string, std::string>> Revocations() {
    // The pairs keep the order in which the service lists its requests, which lets tests check the
    // revocation order. A missing token or bearer becomes an empty string and so shows up as a
    // mismatch.
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : service.RequestsTo("DELETE", "/api/v1/cli/tokens")) {
      out.emplace_back(r.JSONBody().value("token", ""), r.Bearer().value_or(""));
    }
    return out;
  }
  void StoreAccepted(const std::string& name, const std::string& token, bool select = false) {
    service.AcceptToken(token);
    Store(name, token, name + "@example.com", "org_" + name, "", select);
  }
};

TEST_F(LogoutTest, AllRevokesEachTokenWithItselfSelectedLastThenDeletesEverything) {
  StoreAccepted("a", "tok-a");
  StoreAccepted("b", "tok-b", /*select=*/true);
  StoreAccepted("c", "tok-c");
  Streams s;
  ASSERT_TRUE(RunLogout(Run(s), {.profile = "", .all = true}));
  // The selected b comes after c although it sorts before it. Equal halves in each pair show that
  // a token authorises its own revocation and no other.
  EXPECT_THAT(Revocations(), ElementsAre(std::pair{"tok-a", "tok-a"}, std::pair{"tok-c", "tok-c"},
                                         std::pair{"tok-b", "tok-b"}));
  EXPECT_EQ(s.out.str(),
            "Revoking token for profile a...\nRevoking token for profile c...\n"
            "Revoking token for profile b...\nSuccessfully logged out of all profiles\n");
  // A false result means that no record can be loaded any more, as opposed to one with an empty
  // profile list.
  EXPECT_FALSE(auth::LoadCredentials(Stores()));
  for (const char* token : {"tok-a", "tok-b", "tok-c"}) {
    EXPECT_FALSE(service.Config().tokens.contains(token));
    // Tokens must not leak into either output stream, including through the progress lines.
    EXPECT_THAT(s.out.str() + s.err.str(), Not(HasSubstr(token)));
  }
  // Revocation must not pass the token along through the process environment, where child
  // processes would inherit it.
  EXPECT_EQ(std::getenv("VELKORIN_AUTH_TOKEN"), nullptr);
}

TEST_F(LogoutTest, OneFailingRevocationWarnsOnceAndTheRecordIsStillDeleted) {
  StoreAccepted("a", "tok-a");
  StoreAccepted("b", "tok-b", /*select=*/true);
  StoreAccepted("c", "tok-c");
  // Only the next matching request fails. Since a is revoked first, the 503 falls on a, while c
  // and b go through.
  service.FailNext("DELETE", "/api/v1/cli/tokens", 503);
  Streams s;
  ASSERT_TRUE(RunLogout(Run(s), {.profile = "", .all = true}));
  // The refused request is counted as well, so three shows that the loop carried on after the
  // failure.
  EXPECT_EQ(Revocations().size(), 3u);
  std::string out = s.out.str();
  EXPECT_THAT(out, HasSubstr("Warning: Failed to revoke token for profile a: "));
  // The first and last occurrence coincide only if the warning was printed exactly once.
  EXPECT_EQ(out.find("Warning:"), out.rfind("Warning:"));
  EXPECT_FALSE(auth::LoadCredentials(Stores()));
  EXPECT_EQ(std::getenv("VELKORIN_AUTH_TOKEN"), nullptr);
}

TEST_F(LogoutTest, AllWithASelectionThatNoLongerExistsRevokesTheStoredProfilesOnly) {
  StoreAccepted("a", "tok-a");
  StoreAccepted("b", "tok-b");
  auth::Credentials record = Stored();
  // Written straight into the record to get a selection that matches no stored profile. "gone"
  // must neither be revoked nor make the run fail.
  record.selected_profile = "gone";
  ASSERT_TRUE(auth::SaveCredentials(Stores(), &record));
  Streams s;
  ASSERT_TRUE(RunLogout(Run(s), {.profile = "", .all = true}));
  EXPECT_THAT(Revocations(), ElementsAre(std::pair{"tok-a", "tok-a"}, std::pair{"tok-b", "tok-b"}));
}

TEST_F(LogoutTest, SigningOutOfTheSelectedProfileNamesTheOneThatBecomesActive) {
  StoreAccepted("home", "tok-home");
  StoreAccepted("work", "tok-work", /*select=*/true);
  Streams s;
  // Default options name no profile, so the selection decides: work is signed out and home stays.
  ASSERT_TRUE(RunLogout(Run(s), {}));
  EXPECT_THAT(Revocations(), ElementsAre(std::pair{"tok-work", "tok-work"}));
  EXPECT_EQ(s.out.str(),
            "Revoking token for profile work...\n"
            "Successfully logged out of profile 'work'\nActive profile is now 'home'\n");
  auth::Credentials left = Stored();
  // With one profile remaining, the selection moves to it, and the last output line is taken from
  // that state.
  EXPECT_EQ(left.selected_profile, "home");
  EXPECT_EQ(left.profiles.size(), 1u);
}

// Two profiles remain here, so neither is picked for the user: the selection is left empty and the
// "Active profile" line is dropped.
TEST_F(LogoutTest, WithThreeProfilesNoneIsActiveAfterTheSelectedOneLeaves) {
  StoreAccepted("a", "tok-a");
  StoreAccepted("b", "tok-b", /*select=*/true);
  StoreAccepted("c", "tok-c");
  Streams s;
  ASSERT_TRUE(RunLogout(Run(s), {}));
  EXPECT_THAT(s.out.str(), Not(HasSubstr("Active profile")));
  EXPECT_EQ(Stored().selected_profile, "");
}

TEST_F(LogoutTest, ANamedProfileWithoutTokenIsDeletedWithoutRevocation) {
  StoreAccepted("a", "tok-a", /*select=*/true);
  auth::Credentials record = Stored();
  // The token is left blank, which is the case under test; the address is the only value filled
  // in.
  record.profiles["empty"] = {"", "", "", "e@example.com"};
  ASSERT_TRUE(auth::SaveCredentials(Stores(), &record));
  Streams s;
  ASSERT_TRUE(RunLogout(Run(s), {.profile = "empty"}));
  EXPECT_THAT(Revocations(), IsEmpty());
  // No "Revoking token" line comes first, as the profile is skipped before that message. The
  // selection stays on a, which wasn't the one removed.
  EXPECT_EQ(s.out.str(), "Successfully logged out of profile 'empty'\nActive profile is now 'a'\n");
}

TEST_F(LogoutTest, NothingToSignOutOf) {
  {
    Streams s;
    ASSERT_TRUE(RunLogout(Run(s), {}));
    EXPECT_EQ(s.out.str(), "Not currently logged in\n");
  }
  {
    // The variable is set for this block only. It has to be in place before the run, which checks
    // it ahead of the store.
    testsupport::ScopedEnv env("VELKORIN_AUTH_TOKEN", "tok-env");
    StoreAccepted("a", "tok-a", /*select=*/true);
    Streams s;
    ASSERT_TRUE(RunLogout(Run(s), {.profile = "", .all = true}));
    EXPECT_EQ(s.out.str(),
              "Not currently logged in\n\nNote: You are using VELKORIN_AUTH_TOKEN environment "
              "variable\n");
    // Even --all leaves the stored profile alone while the environment supplies the token.
    EXPECT_EQ(Stored().profiles.size(), 1u);
  }
  // Covers both blocks: neither the empty store nor the environment token led to a request.
  EXPECT_THAT(Revocations(), IsEmpty());
}

TEST_F(LogoutTest, ProfileChoiceErrors) {
  StoreAccepted("a", "tok-a");  // selected, as the only profile
  StoreAccepted("b", "tok-b");
  auth::Credentials record = Stored();
  // Two profiles and no selection defeat both fallbacks, leaving only the error.
  record.selected_profile.clear();
  ASSERT_TRUE(auth::SaveCredentials(Stores(), &record));
  Streams s;
  auto none = RunLogout(Run(s), {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(),
            "No profile selected. Use --profile to specify which profile to logout, or --all to "
            "logout all profiles");
  // A given name skips the fallbacks, so the cleared selection plays no part in this error.
  auto unknown = RunLogout(Run(s), {.profile = "zz"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Text(), "Profile 'zz' not found");
  EXPECT_EQ(clierror::SuggestedFix(unknown.error()), "Available profiles: a, b");
  // Both errors arise before revocation and deletion, so the record and the service must be
  // unchanged.
  EXPECT_EQ(Stored().profiles.size(), 2u);
  EXPECT_THAT(Revocations(), IsEmpty());
}

}  // namespace
}  // namespace velkorin::commands
