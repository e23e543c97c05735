/*
 * Exercises RunProfileList and RunProfileUse directly on the fixture's store, without going
 * through command parsing. Each test fills the store, runs one of the two and compares the exact
 * output or error text; the `use` tests also check the stored selection. Expected texts are the
 * English messages, so rewording one means changing it here.
 */
#include "commands/profile/profile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/login/account_test_support.h"

namespace velkorin::commands {
namespace {

using testing::AccountTest;
using testing::Streams;

// Adds nothing to the shared fixture; it only gives these tests their own suite name.
class ProfileTest : public AccountTest {};

TEST_F(ProfileTest, ListSortsByBytesAndMarksTheSelectedProfile) {
  Store("zeta", "t-zeta", "z@example.com", "org_1", "Zeta Org", /*select=*/true);
  Store("alpha", "t-alpha", "a@example.com");
  // The capital is deliberate: "B" is byte 66 and "a" is 97, so Beta is listed before alpha, which
  // a case-insensitive sort would reverse.
  Store("Beta", "t-beta", "b@example.com", "org_2", "Beta Org");
  Streams s;
  ASSERT_TRUE(RunProfileList(Run(s)));
  EXPECT_EQ(s.out.str(),
            "  Beta (b@example.com - Beta Org)\n"
            "  alpha (a@example.com)\n"
            "* zeta (z@example.com - Zeta Org)\n");
  // Listing shows account data only, so no stored token may appear in the output.
  for (const char* token : {"t-zeta", "t-alpha", "t-beta"}) {
    EXPECT_EQ(s.out.str().find(token), std::string::npos);
  }
}

TEST_F(ProfileTest, ListWithNothingStoredSaysSoAndSucceeds) {
  Streams s;
  ASSERT_TRUE(RunProfileList(Run(s)));
  // An empty store is a normal state: the hint goes to standard output and the status is a
  // success.
  EXPECT_EQ(s.out.str(), "No profiles found. Run 'velkorin login' to create one.\n");
}

TEST_F(ProfileTest, ListFailsWhenTheStoreCannotBeRead) {
  Store("a", "t", "a@example.com");
  // A profile is stored beforehand, so an answer of "no profiles" would be plainly wrong; the read
  // failure must come out as an error.
  store_->fail_load = true;
  Streams s;
  auto st = RunProfileList(Run(s));
  ASSERT_FALSE(st);
  // The text joins the translated prefix to the store's own message, which keeps the cause
  // visible.
  EXPECT_EQ(st.error().Text(), "Failed to load credentials: keyring is locked");
}

TEST_F(ProfileTest, UseSelectsTheProfileAndPrintsItsAccount) {
  Store("work", "t-work", "w@example.com", "org_1", "Acme", /*select=*/true);
  Store("home", "t-home", "h@example.com");
  // The first round moves the selection from work to home; the second finds home already selected
  // and must print the same line.
  for (int round = 0; round < 2; ++round) {  // selecting it again succeeds again
    Streams s;
    ASSERT_TRUE(RunProfileUse(Run(s), "home"));
    EXPECT_EQ(s.out.str(), "✓ Switched to profile: home (h@example.com)\n");
    EXPECT_EQ(Stored().selected_profile, "home");
  }
  Streams s;
  ASSERT_TRUE(RunProfileUse(Run(s), "work"));
  // Going back to work also covers the message with an organization, which home doesn't have.
  EXPECT_EQ(s.out.str(), "✓ Switched to profile: work (w@example.com - Acme)\n");
}

TEST_F(ProfileTest, UseOfAnUnknownProfileChangesNothing) {
  Store("work", "t-work", "w@example.com", "", "", /*select=*/true);
  // The whole record is kept for comparison, so a change to some field other than the selection
  // would be noticed as well.
  auto before = Stored();
  Streams s;
  auto st = RunProfileUse(Run(s), "nosuch");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "Profile 'nosuch' not found");
  EXPECT_EQ(Stored(), before);
  // The error is returned to the caller, not printed, so the output stays empty.
  EXPECT_EQ(s.out.str(), "");
}

// The error names the profiles there are, or the way to make one.
TEST_F(ProfileTest, UseOfAnUnknownProfileListsTheStoredOnes) {
  Streams none;
  // Nothing is stored yet, so there are no names to offer and the suggestion points to login
  // instead.
  auto st = RunProfileUse(Run(none), "nosuch");
  ASSERT_FALSE(st);
  EXPECT_EQ(clierror::Format(st.error()),
            "Error: Profile 'nosuch' not found\n"
            "Suggested fix: No profiles found. Run 'velkorin login' to create one.");

  Store("work", "t-work", "w@example.com", "", "", /*select=*/true);
  Store("home", "t-home", "h@example.com");
  Streams s;
  st = RunProfileUse(Run(s), "nosuch");
  ASSERT_FALSE(st);
  // The names come in byte order, home before work, although work was stored first and is
  // selected.
  EXPECT_EQ(clierror::Format(st.error()),
            "Error: Profile 'nosuch' not found\nSuggested fix: Available profiles: home, work");
  // An unknown profile has to give exit code 1, which scripts can rely on.
  EXPECT_EQ(clierror::ExitCode(st.error()), 1);
}

}  // namespace
}  // namespace velkorin::commands
