/*
 * Exercises the Secret Service keyring against a real daemon, both directly and through the
 * credential store, and checks that the file backend takes over when the service cannot be used.
 * The fixture points the session bus variable at a daemon shared between tests and clears the
 * service's items first, so each test starts from an empty set. Items are cross-checked with
 * secret-tool, an independent client, so a mistake made alike in writing and reading would still
 * show. The fallback tests use no daemon: one has no bus at all, the other has addresses that
 * refuse connections.
 */
#include "auth/keyring_secret_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "auth/auth_test_support.h"
#include "auth/store.h"
#include "platform/scoped_override.h"

namespace velkorin::auth {
namespace {

using ::testing::HasSubstr;
using testing::KeyringDaemon;
using testing::PrivateHome;
using testing::ScopedEnv;

// Opens a new keyring on each call, so a test can ask again after changing the bus or the lock
// state. A failed open is recorded as a test failure and yields kKeychain, a value no test here
// expects, so the caller's comparison fails as well.
KeyringBackend BackendInUse() {
  auto config = KeyringSettings();
  EXPECT_TRUE(config);
  auto keyring = OpenKeyring(*config);
  EXPECT_TRUE(keyring) << keyring.error().Text();
  return keyring ? (*keyring)->backend() : KeyringBackend::kKeychain;
}

class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    daemon_ = KeyringDaemon::Shared(&why);
    // The skip returns from SetUp at once and the test body does not run, so bus_ may stay null.
    if (daemon_ == nullptr) GTEST_SKIP() << "no Secret Service daemon can run here: " << why;
    bus_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", daemon_->address());
    // The daemon outlives a single test, so items left by an earlier one would otherwise upset the
    // key lists and not-found checks.
    daemon_->SecretTool({"clear", "service", std::string(kServiceName)});
  }

  PrivateHome home_;
  // Not owned: the fixture only borrows the shared daemon and must not delete it.
  KeyringDaemon* daemon_ = nullptr;
  std::unique_ptr<ScopedEnv> bus_;
};

TEST_F(SecretServiceTest, StoresReadsListsAndDeletesAnItemSeenBySecretTool) {
  auto opened = OpenSecretServiceKeyring(std::string(kServiceName));
  ASSERT_TRUE(opened) << opened.error().Text();
  Keyring& keyring = **opened;
  EXPECT_EQ(keyring.backend(), KeyringBackend::kSecretService);
  // A search without matches is a success with an empty list; Get turns that into the not-found
  // error.
  EXPECT_TRUE(keyring.Get("profile:credentials").error().Is(ErrKeyringItemNotFound()));

  // Set passes on only the key, data and label, so the fourth field has no effect on the stored
  // item.
  ASSERT_TRUE(keyring.Set({"profile:credentials", "profiles: {}\n", "the label", "ignored"}));
  ASSERT_TRUE(keyring.Set({"profile:other", "v", "", ""}));
  auto got = keyring.Get("profile:credentials");
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(got->data, "profiles: {}\n");
  EXPECT_EQ(got->label, "the label");
  auto keys = keyring.Keys();
  ASSERT_TRUE(keys);
  EXPECT_THAT(*keys, ::testing::UnorderedElementsAre("profile:credentials", "profile:other"));

  // The service name is spelled out here, which also pins the attribute value other tools must use
  // to find the items.
  auto lookup =
      daemon_->SecretTool({"lookup", "service", "velkorin-cli", "key", "profile:credentials"});
  EXPECT_EQ(lookup.exit_code, 0) << lookup.err;
  EXPECT_EQ(lookup.out, "profiles: {}\n");
  auto search = daemon_->SecretTool({"search", "--all", "service", "velkorin-cli"});
  EXPECT_THAT(search.out, HasSubstr("label = the label"));

  // Replacing keeps one item; an item stored by another tool is read too.
  ASSERT_TRUE(keyring.Set({"profile:credentials", "v2", "the label", ""}));
  // Still two keys, not three, because Set creates with the replace flag and the attributes match
  // the first item.
  EXPECT_EQ(keyring.Keys()->size(), 2u);
  daemon_->SecretTool({"store", "--label=x", "service", "velkorin-cli", "key", "profile:cli"},
                      "from secret-tool");
  // Found although secret-tool did not use this program's schema name, since the search matches on
  // attributes alone. The keyring opened earlier sees it because every Get searches the daemon
  // again.
  EXPECT_EQ(keyring.Get("profile:cli")->data, "from secret-tool");

  ASSERT_TRUE(keyring.Remove("profile:credentials"));
  EXPECT_TRUE(keyring.Remove("profile:credentials").error().Is(ErrKeyringItemNotFound()));
  auto missing = keyring.Get("profile:credentials");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().As<clierror::NotFoundDetail>(), nullptr);
  EXPECT_EQ(daemon_->SecretTool({"lookup", "service", "velkorin-cli", "key", "profile:credentials"})
                .exit_code,
            1);
}

TEST_F(SecretServiceTest, TheStoreUsesItWhenABusIsThere) {
  EXPECT_EQ(BackendInUse(), KeyringBackend::kSecretService);
  Credentials record;
  record.profiles["work"] = {"tok", "org", "Org", "me@x"};
  ASSERT_TRUE(DefaultStoreFactory().store->Save("credentials", record));
  // No keyring directory means the record did not also land in the file backend.
  EXPECT_FALSE(std::filesystem::exists(home_.KeyringDir()));
  auto lookup =
      daemon_->SecretTool({"lookup", "service", "velkorin-cli", "key", "profile:credentials"});
  EXPECT_EQ(lookup.out, *EncodeCredentials(record));
  EXPECT_THAT(daemon_->SecretTool({"search", "--all", "service", "velkorin-cli"}).out,
              HasSubstr("Velkorin CLI credentials for profile 'credentials'"));
  EXPECT_EQ(*DefaultStoreFactory().store->Load("credentials"), record);
  // The store lists the bare name, without the "profile:" prefix that the keyring key carries.
  EXPECT_EQ(*DefaultStoreFactory().store->List(), std::vector<std::string>{"credentials"});
  ASSERT_TRUE(DefaultStoreFactory().store->Delete("credentials"));
  // Deleting a missing record succeeds at the store level, unlike the keyring's Remove, which
  // reports not found.
  EXPECT_TRUE(DefaultStoreFactory().store->Delete("credentials"));
  EXPECT_TRUE(
      DefaultStoreFactory().store->Load("credentials").error().Is(ErrCredentialsNotFound()));
}

TEST_F(SecretServiceTest, ALockedCollectionThatStaysLockedFallsBackWithinTheBound) {
  ASSERT_TRUE(daemon_->LockDefaultCollection());
  // No prompter runs here, so the unlock prompt is dismissed at once; the bound is what keeps
  // a prompt nobody answers from blocking.
  platform::ScopedOverride bounds(
      secretServiceTimeouts(),
      SecretServiceTimeouts{std::chrono::milliseconds(5000), std::chrono::milliseconds(3000)});
  auto opened = OpenSecretServiceKeyring(std::string(kServiceName));
  ASSERT_FALSE(opened);
  // A dismissed prompt ends in the "locked" message, an expired wait in the "within ... ms" one;
  // either is a correct refusal.
  EXPECT_THAT(opened.error().Text(), ::testing::AnyOf(HasSubstr("locked"), HasSubstr("within")));
  EXPECT_EQ(BackendInUse(), KeyringBackend::kFile);

  // Unlocking shows that the fallback is not remembered, and leaves the shared daemon usable for
  // later tests.
  ASSERT_TRUE(daemon_->UnlockDefaultCollection());
  EXPECT_EQ(BackendInUse(), KeyringBackend::kSecretService);
}

TEST(SecretServiceFallback, WithoutASessionBusTheFileBackendIsUsedSilently) {
  PrivateHome home;
  // Confirms the precondition: with a bus configured, the checks below would not reach the early
  // refusal.
  EXPECT_FALSE(SessionBusConfigured());
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(BackendInUse(), KeyringBackend::kFile);
  ASSERT_TRUE(DefaultStoreFactory().store->Save("credentials", Credentials{}));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The colon of the key "profile:credentials" is percent-encoded as %3A in the file name.
  EXPECT_TRUE(std::filesystem::exists(home.KeyringDir() + "/profile%3Acredentials"));
}

// Checked in a process of its own: GLib gives a process one session bus connection, and may
// still hold the one an earlier test opened to the shared daemon, whatever the environment now
// names.
TEST(SecretServiceFallback, ABusThatDoesNotAnswerFallsBackToo) {
  // The threadsafe style runs the test binary anew for the child, whereas a plain fork would
  // inherit GLib's existing connection. Failed expectations in the child do not reach the parent
  // by themselves, so the child turns them into exit code 1 and the parent requires 0.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        PrivateHome home;
        // A socket nobody accepts on: connecting fails at once.
        std::string path = home.root() + "/run/bus";
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
        EXPECT_TRUE(SessionBusConfigured());  // found through $XDG_RUNTIME_DIR/bus
        EXPECT_EQ(BackendInUse(), KeyringBackend::kFile);
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.root() + "/nothing-here");
        EXPECT_EQ(BackendInUse(), KeyringBackend::kFile);
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velkorin::auth
