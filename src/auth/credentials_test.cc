/*
 * Checks token lookup, profile changes and the credentials lock through the public functions. The
 * parameterised fixture runs its cases once on encrypted files and once on a Secret Service
 * daemon, skipping the latter where no daemon can run. PrivateHome gives a test its own folders,
 * but the daemon is shared by the whole process, so SetUp clears the service's items first. Two
 * tests at the end stand outside the fixture: one for the lock itself and one for a store factory
 * made by the caller.
 */
#include "auth/credentials.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "auth/auth_test_support.h"
#include "auth/keyring.h"

namespace velkorin::auth {
namespace {

using ::testing::HasSubstr;
using testing::KeyringDaemon;
using testing::PrivateHome;
using testing::ScopedEnv;

enum class Backend { kFile, kSecretService };

std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::kFile ? "File" : "SecretService";
}

// The braces fill the members in order, where the organization id stands before the e-mail, unlike
// the parameters here.
ProfileCredentials Profile(const std::string& token, const std::string& email = "me@x",
                           const std::string& org = "org-1") {
  return {token, org, "Org", email};
}

// Every case runs against both Linux backends: the encrypted files in a temporary HOME and a
// real Secret Service daemon on a private bus.
class CredentialsTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::kSecretService) {
      std::string why;
      KeyringDaemon* daemon = KeyringDaemon::Shared(&why);
      if (daemon == nullptr) GTEST_SKIP() << "no Secret Service daemon can run here: " << why;
      bus_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", daemon->address());
      // Items of an earlier test would still be in the shared daemon; the file backend starts from
      // a new folder.
      daemon->SecretTool({"clear", "service", std::string(kServiceName)});
    }
    auto config = KeyringSettings();
    ASSERT_TRUE(config);
    auto keyring = OpenKeyring(*config);
    ASSERT_TRUE(keyring);
    // Without this check a fallback to the other backend would pass unnoticed, and one of them
    // would be tested twice.
    ASSERT_EQ((*keyring)->backend(), GetParam() == Backend::kFile ? KeyringBackend::kFile
                                                                  : KeyringBackend::kSecretService);
  }

  // Stores raw YAML as the record, as another program or an older version might have.
  void StoreRaw(const std::string& yaml) {
    auto config = KeyringSettings();
    auto keyring = OpenKeyring(*config);
    // Writes under the key the store uses for the record, past the store's own encoding, so
    // damaged text can be planted.
    ASSERT_TRUE((*keyring)->Set({"profile:credentials", yaml, "", ""}));
  }

  void Store(const Credentials& record) { ASSERT_TRUE(SaveCredentials(stores_, &record)); }

  Credentials Load() {
    auto record = LoadCredentials(stores_);
    EXPECT_TRUE(record) << record.error().Text();
    return record ? *record : Credentials{};
  }

  // home_ is built first and clears the bus address; bus_ sets it later and, declared after home_,
  // is undone before it. That order brings back the value from before the test.
  PrivateHome home_;
  std::unique_ptr<ScopedEnv> bus_;
  const StoreFactory stores_ = DefaultStoreFactory;
};

TEST_P(CredentialsTest, NothingStored) {
  auto token = GetAuthToken(stores_);
  ASSERT_FALSE(token);
  EXPECT_TRUE(token.error().Is(ErrCredentialsNotFound()));
  EXPECT_NE(token.error().As<clierror::NotFoundDetail>(), nullptr);
  EXPECT_EQ(token.error().Text(), "credentials not found");
  // Absence is an answer for these two, false and an empty name, while the next three calls need a
  // record and give the error.
  EXPECT_FALSE(*ProfileExists(stores_, "work"));
  EXPECT_EQ(*FindProfileByUserAndOrg(stores_, "me@x", "org-1"), "");
  EXPECT_TRUE(GetProfile(stores_, "").error().Is(ErrCredentialsNotFound()));
  EXPECT_TRUE(DeleteProfile(stores_, "work").error().Is(ErrCredentialsNotFound()));
  EXPECT_TRUE(SetSelectedProfile(stores_, "work").error().Is(ErrCredentialsNotFound()));
  EXPECT_TRUE(DeleteCredentials(stores_));

  // The first profile ever saved is selected, even without asking.
  auto p = Profile("tok-1");
  ASSERT_TRUE(SaveProfile(stores_, "work", &p, false));
  EXPECT_EQ(Load().selected_profile, "work");
  EXPECT_EQ(*GetAuthToken(stores_), "tok-1");
  EXPECT_TRUE(*ProfileExists(stores_, "work"));
  EXPECT_EQ(*FindProfileByUserAndOrg(stores_, "me@x", "org-1"), "work");
  EXPECT_EQ(*FindProfileByUserAndOrg(stores_, "me@x", "org-2"), "");
  EXPECT_EQ(*FindProfileByUserAndOrg(stores_, "ME@x", "org-1"), "");
}

TEST_P(CredentialsTest, TheStoreKeepsOneItemPerNameAndListsOnlyItsOwn) {
  auto store = stores_().store;
  EXPECT_FALSE(*store->Exists("credentials"));
  EXPECT_TRUE(store->Load("credentials").error().Is(ErrCredentialsNotFound()));
  Credentials first{{{"a", Profile("tok-a")}}, "a"};
  // `second` shares no profile with `first`, so a save that merged instead of replacing would show
  // in the comparison below.
  Credentials second{{{"b", Profile("tok-b")}}, ""};
  ASSERT_TRUE(store->Save("credentials", first));
  ASSERT_TRUE(store->Save("credentials", second));
  ASSERT_TRUE(store->Save("spare", first));
  auto config = KeyringSettings();
  // This key lacks the "profile:" prefix seen in StoreRaw, so List has to leave it out.
  ASSERT_TRUE((*OpenKeyring(*config))->Set({"not-a-profile", "x", "", ""}));
  // New stores from the factory do the reading, so the answers come from the keyring and not from
  // what `store` remembers.
  EXPECT_TRUE(*stores_().store->Exists("credentials"));
  EXPECT_EQ(*stores_().store->Load("credentials"), second);
  EXPECT_THAT(*stores_().store->List(), ::testing::UnorderedElementsAre("credentials", "spare"));
  ASSERT_TRUE(stores_().store->Delete("spare"));
  ASSERT_TRUE(stores_().store->Delete("spare"));
  EXPECT_EQ(*stores_().store->List(), std::vector<std::string>{"credentials"});
}

TEST_P(CredentialsTest, TokenResolution) {
  struct Case {
    const char* what;
    Credentials record;
    std::string want_token;  // empty: want_error
    std::string want_error;
  };
  // The first five cases go through the choices ResolveProfile makes without a name; the last
  // finds a profile that has no token.
  const std::vector<Case> cases = {
      {"selected", {{{"a", Profile("tok-a")}, {"b", Profile("tok-b")}}, "b"}, "tok-b", ""},
      {"only profile", {{{"a", Profile("tok-a")}}, ""}, "tok-a", ""},
      {"two, none selected",
       {{{"a", Profile("tok-a")}, {"b", Profile("tok-b")}}, ""},
       "",
       "No profile selected and multiple profiles exist"},
      {"none", {{}, ""}, "", "No profiles found - run 'velkorin login' to create one"},
      {"selection removed", {{{"a", Profile("tok-a")}}, "gone"}, "", "Profile 'gone' not found"},
      {"empty token", {{{"a", Profile("")}}, "a"}, "", "Profile 'a' has no auth token"},
  };
  for (const Case& c : cases) {
    Store(c.record);
    auto token = GetAuthToken(stores_);
    if (c.want_token.empty()) {
      ASSERT_FALSE(token) << c.what;
      EXPECT_EQ(token.error().Text(), c.want_error) << c.what;
    } else {
      ASSERT_TRUE(token) << c.what << ": " << token.error().Text();
      EXPECT_EQ(*token, c.want_token) << c.what;
    }
  }
  Store({{{"a", Profile("tok-a")}}, "gone"});
  auto removed = GetProfile(stores_, "");
  ASSERT_FALSE(removed);
  // Callers treat ErrCredentialsNotFound as nothing stored at all, so a missing profile must have
  // a type of its own, which carries the name.
  ASSERT_NE(removed.error().As<ProfileNotFoundDetail>(), nullptr);
  EXPECT_EQ(removed.error().As<ProfileNotFoundDetail>()->name(), "gone");
  EXPECT_FALSE(removed.error().Is(ErrCredentialsNotFound()));
}

TEST_P(CredentialsTest, TheEnvironmentTokenWinsWhenNotEmpty) {
  {
    ScopedEnv env("VELKORIN_AUTH_TOKEN", "from-env");
    EXPECT_EQ(*GetAuthToken(stores_), "from-env");  // nothing stored at all
    Store({{{"a", Profile("tok-a")}}, "a"});
    EXPECT_EQ(*GetAuthToken(stores_), "from-env");
  }
  {
    ScopedEnv env("VELKORIN_AUTH_TOKEN", " spaced ");
    EXPECT_EQ(*GetAuthToken(stores_), " spaced ");  // exactly as set
  }
  // Set but empty counts as not set, so the record saved in the first block answers.
  ScopedEnv empty("VELKORIN_AUTH_TOKEN", "");
  EXPECT_EQ(*GetAuthToken(stores_), "tok-a");
}

TEST_P(CredentialsTest, SavingSelectingAndDeletingProfiles) {
  auto a = Profile("tok-a", "a@x");
  auto b = Profile("tok-b", "b@x");
  auto c = Profile("tok-c", "c@x");
  // One record goes through the whole test, so a step relies on the selection left by the one
  // before it. "a" is selected here as the first profile.
  ASSERT_TRUE(SaveProfile(stores_, "a", &a, false));
  ASSERT_TRUE(SaveProfile(stores_, "b", &b, false));
  EXPECT_EQ(Load().selected_profile, "a");  // select false keeps the selection
  ASSERT_TRUE(SaveProfile(stores_, "c", &c, true));
  EXPECT_EQ(Load().selected_profile, "c");
  // Token and e-mail both differ from the old "a", so fields kept from it would show.
  auto a2 = Profile("tok-a2", "a2@x");
  ASSERT_TRUE(SaveProfile(stores_, "a", &a2, false));  // replaced whole
  EXPECT_EQ(Load().profiles.at("a"), a2);
  EXPECT_EQ(GetProfile(stores_, "a")->auth_token, "tok-a2");

  EXPECT_EQ(SetSelectedProfile(stores_, "nope").error().Text(), "Profile 'nope' not found");
  ASSERT_TRUE(SetSelectedProfile(stores_, "b"));
  EXPECT_EQ(*GetAuthToken(stores_), "tok-b");

  ASSERT_TRUE(DeleteProfile(stores_, "a"));  // not selected: selection stays
  EXPECT_EQ(Load().selected_profile, "b");
  EXPECT_EQ(DeleteProfile(stores_, "a").error().Text(), "Profile 'a' not found");
  ASSERT_TRUE(DeleteProfile(stores_, "b"));  // selected of two: the remaining one is selected
  EXPECT_EQ(Load().selected_profile, "c");

  ASSERT_TRUE(SaveProfile(stores_, "a", &a, false));
  ASSERT_TRUE(SaveProfile(stores_, "b", &b, false));
  ASSERT_TRUE(DeleteProfile(stores_, "c"));  // selected of three: no selection
  EXPECT_EQ(Load().selected_profile, "");
  EXPECT_EQ(GetAuthToken(stores_).error().Text(),
            "No profile selected and multiple profiles exist");

  // Nothing is selected now. Removing "a" leaves "b" alone but still unselected, as DeleteProfile
  // picks a new selection only when the selected one goes.
  ASSERT_TRUE(DeleteProfile(stores_, "a"));
  ASSERT_TRUE(DeleteProfile(stores_, "b"));  // the last one: an empty record stays stored
  Credentials empty = Load();
  EXPECT_TRUE(empty.profiles.empty());
  EXPECT_EQ(empty.selected_profile, "");
  // An empty record gives another error than no record, which the last lines reach by deleting it.
  EXPECT_EQ(GetAuthToken(stores_).error().Text(),
            "No profiles found - run 'velkorin login' to create one");

  ASSERT_TRUE(DeleteCredentials(stores_));
  EXPECT_TRUE(LoadCredentials(stores_).error().Is(ErrCredentialsNotFound()));
}

TEST_P(CredentialsTest, SaveProfileChecksItsArgumentsFirst) {
  auto good = Profile("tok");
  auto tokenless = Profile("");
  EXPECT_EQ(SaveProfile(stores_, "", &good, true).error().Text(), "Profile name cannot be empty");
  EXPECT_EQ(SaveProfile(stores_, "a", nullptr, true).error().Text(), "Profile cannot be nil");
  EXPECT_EQ(SaveProfile(stores_, "a", &tokenless, true).error().Text(),
            "Profile auth token cannot be empty");
  EXPECT_EQ(SaveCredentials(stores_, nullptr).error().Text(), "Credentials cannot be nil");
  EXPECT_EQ(ResolveProfile(nullptr, "").error().Text(), "Credentials cannot be nil");
  // The refused calls must not have written anything.
  EXPECT_TRUE(LoadCredentials(stores_).error().Is(ErrCredentialsNotFound()));
}

TEST_P(CredentialsTest, ANullProfileReadsAsAProfileWithoutToken) {
  // `work` has no value, which YAML reads as null. It has to become a profile with empty fields
  // and not a parse error.
  StoreRaw("profiles:\n    work:\nselected_profile: work\n");
  auto token = GetAuthToken(stores_);
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().Text(), "Profile 'work' has no auth token");
  auto p = Profile("tok");
  ASSERT_TRUE(SaveProfile(stores_, "home", &p, false));
  EXPECT_EQ(Load().profiles.size(), 2u);
}

TEST_P(CredentialsTest, ADamagedRecordFailsWithoutShowingTheToken) {
  // The bracket that is never closed makes the YAML invalid. A parser message could quote the text
  // around the error, and the token is one line above it.
  StoreRaw("profiles:\n    work:\n        auth_token: SECRET-99\n        email: [oops\n");
  auto token = GetAuthToken(stores_);
  ASSERT_FALSE(token);
  EXPECT_THAT(token.error().Text(), HasSubstr("failed to unmarshal credentials: yaml: line"));
  EXPECT_THAT(token.error().Text(), ::testing::Not(HasSubstr("SECRET-99")));
  auto p = Profile("tok");
  EXPECT_FALSE(SaveProfile(stores_, "home", &p, false));  // nothing repaired or replaced
}

TEST_P(CredentialsTest, ManyThreadsReadTheTokenAtOnce) {
  Store({{{"a", Profile("tok-a")}}, "a"});
  // Workers count successes in an atomic and leave the assertions to the main thread: 4 threads
  // with 5 reads make 20.
  std::atomic<int> good{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        auto token = GetAuthToken(stores_);
        if (token && *token == "tok-a") ++good;
      }
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(good.load(), 20);
}

TEST_P(CredentialsTest, EightProcessesSavingAtOnceAllEndUpStored) {
  // The read end of this pipe is the children's standard input. O_CLOEXEC keeps the write end out
  // of them, or an end of file would never come while a child held it.
  int gate[2];
  ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
  std::vector<pid_t> savers;
  for (int i = 0; i < 8; ++i) {
    std::string name = "p" + std::to_string(i);
    savers.push_back(testing::StartProgram({AUTH_PROFILE_SAVER, name, "tok-" + name}, gate[0]));
    ASSERT_GT(savers.back(), 0);
  }
  ::close(gate[0]);
  ::close(gate[1]);  // all eight start saving now
  for (pid_t pid : savers) EXPECT_EQ(testing::WaitProgram(pid), 0);
  Credentials record = Load();
  // Two savers that loaded the same record would each write it back without the other's profile,
  // so a count of 8 shows that the lock kept load and save together.
  ASSERT_EQ(record.profiles.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    std::string name = "p" + std::to_string(i);
    EXPECT_EQ(record.profiles[name].auth_token, "tok-" + name);
  }
  EXPECT_FALSE(record.selected_profile.empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, CredentialsTest,
                         ::testing::Values(Backend::kFile, Backend::kSecretService), BackendName);

TEST(CredentialsLock, CreatesItsFolderAndReportsWhatFails) {
  PrivateHome home;
  auto path = CredentialsLockPath();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, home.ConfigDir() + "/.credentials.lock");
  bool ran = false;
  ASSERT_TRUE(WithCredentialsLock([&]() -> clierror::Status {
    ran = true;
    return {};
  }));
  EXPECT_TRUE(ran);
  EXPECT_TRUE(std::filesystem::exists(*path));
  EXPECT_EQ(std::filesystem::status(home.ConfigDir()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  // The function's error is the result, and the lock is free again afterwards.
  auto failed = WithCredentialsLock(
      []() -> clierror::Status { return clierror::Fail(clierror::Plain("inner")); });
  EXPECT_EQ(failed.error().Text(), "inner");
  EXPECT_TRUE(WithCredentialsLock([]() -> clierror::Status { return {}; }));

  // A configuration folder below a file: the lock's folder cannot be made.
  std::ofstream(home.root() + "/blocker") << "x";
  // A folder cannot be made below a regular file, even by root, whom permission bits would not
  // stop.
  ScopedEnv below_file("XDG_CONFIG_HOME", home.root() + "/blocker/sub");
  ran = false;
  auto blocked = WithCredentialsLock([&]() -> clierror::Status {
    ran = true;
    return {};
  });
  ASSERT_FALSE(blocked);
  EXPECT_THAT(blocked.error().Text(), HasSubstr("failed to create lock directory: "));
  EXPECT_FALSE(ran);
}

TEST(StoreFactory, TheCallersFactoryIsTheOneUsed) {
  PrivateHome home;
  // Answers without any storage: Load gives the same record for any name, and Save keeps nothing.
  class Memory : public Store {
   public:
    clierror::Status Delete(const std::string&) override { return {}; }
    clierror::Result<bool> Exists(const std::string&) override { return false; }
    clierror::Result<std::vector<std::string>> List() override { return {}; }
    clierror::Result<Credentials> Load(const std::string&) override {
      // One profile and no selection, so the token is found by the rule of the only profile.
      return Credentials{{{"x", {"tok-x", "", "", ""}}}, ""};
    }
    clierror::Status Save(const std::string&, const Credentials&) override { return {}; }
  };
  const StoreFactory memory = [] { return StoreFactoryResult{std::make_shared<Memory>(), {}}; };
  EXPECT_EQ(*GetAuthToken(memory), "tok-x");
  // The default factory finds nothing in the same folders, so "tok-x" can only have come from
  // `memory`.
  EXPECT_TRUE(GetAuthToken(DefaultStoreFactory).error().Is(ErrCredentialsNotFound()));
}

}  // namespace
}  // namespace velkorin::auth
