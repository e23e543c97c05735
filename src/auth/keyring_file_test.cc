/*
 * Runs the encrypted-file keyring on real files and checks both what comes back through its
 * interface and what lies in the folder. The fixture opens keyrings whose password callback is
 * KeyringFilePassword, so storing and reading an item also goes through the salt and the key
 * derivation. Between calls the tests alter the folder directly, with plain writes, chmod and
 * renames, and then look at how the next call reacts. The last test has a Python script decrypt a
 * stored item, so the format is not judged by the code that wrote it.
 */
#include "auth/keyring_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "auth/auth_test_support.h"
#include "auth/jwe.h"
#include "auth/store.h"
#include "fileutil/fileutil.h"
#include "platform/scoped_override.h"

namespace velkorin::auth {
namespace {

using ::testing::HasSubstr;
using testing::PrivateHome;
using testing::ScopedEnv;

// Binary mode keeps salt bytes as they are. A file that cannot be opened gives an empty string and
// no failure, so callers compare against something that is not empty or check the size.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// The mask drops the file-type bits, so the result compares directly with 0600 or 0700. The struct
// starts zeroed, so a failed stat gives 0, which matches neither.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Each test gets its own fixture object and with it its own home_.
class FileKeyringTest : public ::testing::Test {
 protected:
  // The callback holds its own copy of dir because it outlives this call. It works the password
  // out anew each time, so a test can change the environment or the salt between two operations on
  // one keyring. A failed open is recorded and gives null, which the callers have to allow for.
  std::unique_ptr<Keyring> Open() {
    std::string dir = home_.KeyringDir();
    auto keyring =
        OpenFileKeyring(dir, [dir](std::string_view) { return KeyringFilePassword(dir); });
    EXPECT_TRUE(keyring) << keyring.error().Text();
    return keyring ? std::move(*keyring) : nullptr;
  }
  std::string SaltPath() const { return home_.KeyringDir() + "/keyring-salt"; }

  PrivateHome home_;
};

TEST_F(FileKeyringTest, StoresItemsAsPrivateFilesAndFindsThemAgain) {
  auto keyring = Open();
  ASSERT_TRUE(keyring);
  EXPECT_EQ(keyring->backend(), KeyringBackend::kFile);
  // Reading creates nothing.
  EXPECT_TRUE(keyring->Get("profile:credentials").error().Is(ErrKeyringItemNotFound()));
  EXPECT_TRUE(keyring->Keys()->empty());
  // The failed Get and the empty listing must not have made the folder; the first Set below does.
  EXPECT_FALSE(std::filesystem::exists(home_.KeyringDir()));

  ASSERT_TRUE(keyring->Set({"profile:credentials", "profiles: {}\n", "label", "desc"}));
  // The length is given because a plain C string would end at the zero byte. These two bytes are
  // not valid UTF-8 either, so they test that data is stored in encoded form.
  ASSERT_TRUE(keyring->Set({"other:key", std::string("\0\xff", 2), "", ""}));
  const std::string item = home_.KeyringDir() + "/profile%3Acredentials";
  EXPECT_EQ(ModeOf(home_.KeyringDir()), 0700u);
  EXPECT_EQ(ModeOf(item), 0600u);
  EXPECT_EQ(ModeOf(SaltPath()), 0600u);
  EXPECT_EQ(ReadAll(SaltPath()).size(), kKeyringSaltSize);
  // The stored text must not show up in the file as it is.
  EXPECT_EQ(ReadAll(item).find("profiles"), std::string::npos);

  // A second keyring object reads the item, so the answer has to come from the disk and not from
  // the first object.
  auto got = Open()->Get("profile:credentials");
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(got->data, "profiles: {}\n");
  EXPECT_EQ(got->label, "label");
  EXPECT_EQ(got->description, "desc");
  EXPECT_EQ(Open()->Get("other:key")->data, std::string("\0\xff", 2));

  // Replacing keeps one file; stray files (salt, lock, temporaries, foreign names) are no items.
  ASSERT_TRUE(keyring->Set({"profile:credentials", "v2", "", ""}));
  // Three names that must not be listed: one with unescaped dots and a "-", one with a dot before
  // its extension, and one whose escape is in lower case.
  WriteAll(home_.KeyringDir() + "/.profile%3Ax.tmp-123", "x");
  WriteAll(home_.KeyringDir() + "/notes.txt", "x");
  WriteAll(home_.KeyringDir() + "/lower%3a", "x");
  EXPECT_EQ(*keyring->Keys(), (std::vector<std::string>{"other:key", "profile:credentials"}));
  EXPECT_EQ(keyring->Get("profile:credentials")->data, "v2");

  ASSERT_TRUE(keyring->Remove("profile:credentials"));
  // Removing twice must report the missing item and not succeed silently.
  EXPECT_TRUE(keyring->Remove("profile:credentials").error().Is(ErrKeyringItemNotFound()));
  auto missing = keyring->Get("profile:credentials");
  ASSERT_FALSE(missing);
  // Code that knows nothing of keyrings looks for this detail, so the error has to carry it too.
  EXPECT_NE(missing.error().As<clierror::NotFoundDetail>(), nullptr);
}

TEST(KeyringItemFileName, EscapesEverythingButLettersDigitsAndUnderscore) {
  struct Case {
    std::string key;
    std::string file;
  };
  const std::vector<Case> cases = {
      {"profile:credentials", "profile%3Acredentials"},
      {"keyring-salt", "keyring%2Dsalt"},
      {".hidden/../x", "%2Ehidden%2F%2E%2E%2Fx"},
      {"a_b%C3", "a_b%25C3"},
      {"é", "%C3%A9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyringItemFileName(c.key), c.file);
    // Decoding must give back the exact key, including for "%" itself and for a letter of two
    // bytes.
    EXPECT_EQ(KeyringKeyFromFileName(c.file), c.key);
  }
  // In order: an unescaped "-", an unescaped ".", an escape cut short, an escape for "a", which is
  // written as itself, digits that are not hex, and an empty name.
  for (const char* name : {"keyring-salt", ".keyring-salt.lock", "x%4", "%61", "x%zz", ""}) {
    EXPECT_FALSE(KeyringKeyFromFileName(name)) << name;
  }
}

TEST_F(FileKeyringTest, RefusesAFolderOthersMayChangeAndSaysWhy) {
  ASSERT_TRUE(fileutil::MkdirAllSecure(home_.KeyringDir(), 0700));
  ASSERT_EQ(::chmod(home_.KeyringDir().c_str(), 0770), 0);
  // No callback is needed, since opening a keyring does not ask for the password.
  auto open = OpenFileKeyring(home_.KeyringDir(), nullptr);
  ASSERT_FALSE(open);
  EXPECT_THAT(open.error().Text(), HasSubstr("writable by group or others (mode 0770)"));
  EXPECT_THAT(clierror::SuggestedFix(open.error()), HasSubstr("chmod 700"));

  // The store reports the same reason on every operation instead of using the folder.
  auto load = DefaultStoreFactory().store->Load("credentials");
  ASSERT_FALSE(load);
  EXPECT_THAT(load.error().Text(),
              HasSubstr("failed to open keyring: refusing to use the keyring folder"));
  EXPECT_FALSE(DefaultStoreFactory().store->Save("credentials", Credentials{}));

  ASSERT_EQ(::chmod(home_.KeyringDir().c_str(), 0755), 0);  // readable by others is fine
  EXPECT_TRUE(OpenFileKeyring(home_.KeyringDir(), nullptr));

  // Giving a folder to another user takes root, so this part is skipped for an ordinary user.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(home_.KeyringDir().c_str(), 65534, 65534), 0);
    auto foreign = OpenFileKeyring(home_.KeyringDir(), nullptr);
    ASSERT_FALSE(foreign);
    EXPECT_THAT(foreign.error().Text(),
                HasSubstr("owned by user id 65534, not by the current user"));
    // Ownership goes back to root before the folder is removed.
    ASSERT_EQ(::chown(home_.KeyringDir().c_str(), 0, 0), 0);
  }
  std::filesystem::remove_all(home_.KeyringDir());
  // Now a regular file has the folder's name, which must be refused for what it is.
  WriteAll(home_.KeyringDir(), "a file");
  auto not_folder = OpenFileKeyring(home_.KeyringDir(), nullptr);
  ASSERT_FALSE(not_folder);
  EXPECT_THAT(not_folder.error().Text(), HasSubstr("it is not a folder"));
}

TEST_F(FileKeyringTest, SaltIsReusedReplacedWhenOfWrongLengthAndNeverOverwrittenWhenUnreadable) {
  auto first = GetOrCreateKeyringSalt(home_.KeyringDir());
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(first->size(), kKeyringSaltSize);
  EXPECT_EQ(*GetOrCreateKeyringSalt(home_.KeyringDir()), *first);

  const std::string exact(32, 'k');
  // 32 bytes of any content are a good salt, so this one must be returned unchanged.
  WriteAll(SaltPath(), exact);
  EXPECT_EQ(*GetOrCreateKeyringSalt(home_.KeyringDir()), exact);
  // One byte short, one byte long and empty: the sizes next to the right one and the smallest
  // possible.
  for (size_t size : {31u, 33u, 0u}) {
    WriteAll(SaltPath(), std::string(size, 'k'));
    auto replaced = GetOrCreateKeyringSalt(home_.KeyringDir());
    ASSERT_TRUE(replaced) << size;
    EXPECT_EQ(replaced->size(), kKeyringSaltSize);
    // exact is what cutting the 33 bytes or padding the 31 with "k" would give, so a match would
    // mean the old content was reused.
    EXPECT_NE(*replaced, exact);
    EXPECT_EQ(ReadAll(SaltPath()), *replaced);
    EXPECT_EQ(ModeOf(SaltPath()), 0600u);
  }

  // Store an item, then make the salt unreadable (a folder in its place reads as an error even
  // for root): the error says so, the salt is not replaced, and the item survives.
  auto keyring = Open();
  ASSERT_TRUE(keyring->Set({"profile:credentials", "data", "", ""}));
  const std::string kept = ReadAll(SaltPath());
  std::filesystem::rename(SaltPath(), SaltPath() + ".aside");
  std::filesystem::create_directory(SaltPath());
  // The item file is still there, so Get passes its lookup and fails when it asks for the
  // password.
  auto unreadable = keyring->Get("profile:credentials");
  ASSERT_FALSE(unreadable);
  EXPECT_THAT(unreadable.error().Text(),
              HasSubstr("failed to initialize keyring salt: cannot read the keyring salt"));
  // Set must fail before it writes, or the item would be lost; the last line of this test finds
  // the old data still in place.
  EXPECT_FALSE(keyring->Set({"profile:credentials", "other", "", ""}));
  EXPECT_TRUE(std::filesystem::is_directory(SaltPath()));
  std::filesystem::remove(SaltPath());
  std::filesystem::rename(SaltPath() + ".aside", SaltPath());
  EXPECT_EQ(ReadAll(SaltPath()), kept);
  // With the same salt back in place the derived password is the same again, and the item opens.
  EXPECT_EQ(keyring->Get("profile:credentials")->data, "data");
}

TEST_F(FileKeyringTest, ConcurrentFirstUsesAgreeOnOneSalt) {
  // Sized before the threads start, so each one writes to its own element and needs no lock. A
  // failed call leaves its element empty, which cannot match the salt file compared below.
  std::vector<std::string> salts(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < salts.size(); ++i) {
    threads.emplace_back([&, i] {
      auto salt = GetOrCreateKeyringSalt(home_.KeyringDir());
      if (salt) salts[i] = *salt;
    });
  }
  for (auto& t : threads) t.join();
  for (const std::string& salt : salts) EXPECT_EQ(salt, ReadAll(SaltPath()));
}

TEST_F(FileKeyringTest, PasswordComesFromHostAndUserOrFromTheSetting) {
  auto salt = GetOrCreateKeyringSalt(home_.KeyringDir());
  ASSERT_TRUE(salt);
  {
    ScopedEnv user("USER", "alice");
    EXPECT_EQ(*KeyringFilePassword(home_.KeyringDir()),
              DeriveKeyringPassword(*salt, KeyringHostName(), "alice"));
  }
  {
    // An empty USER must be passed over in favour of USERNAME.
    ScopedEnv user("USER", "");
    ScopedEnv username("USERNAME", "bob");
    EXPECT_EQ(KeyringUserName(), "bob");
    auto password = KeyringFilePassword(home_.KeyringDir());
    EXPECT_EQ(*password, DeriveKeyringPassword(*salt, KeyringHostName(), "bob"));
    // 32 bytes of HMAC-SHA256, written as two hex digits each.
    EXPECT_EQ(password->size(), 64u);
    EXPECT_EQ(password->find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  // HMAC-SHA256 of "hostuser" under a salt of 32 'k' bytes, computed independently.
  EXPECT_EQ(DeriveKeyringPassword(std::string(32, 'k'), "host", "user"),
            "019e0c74e82012ca6c2fc3b8ce9fd210f4df34773257bed50158023137f1b945");

  // The setting, when set, is the password; items it encrypted need it to be read.
  auto keyring = Open();
  {
    ScopedEnv setting("VELKORIN_KEYRING_PASSWORD", "chosen by the user");
    EXPECT_EQ(*KeyringFilePassword(home_.KeyringDir()), "chosen by the user");
    ASSERT_TRUE(keyring->Set({"profile:credentials", "data", "", ""}));
    EXPECT_EQ(keyring->Get("profile:credentials")->data, "data");
  }
  // The setting is gone here, so the callback gives the derived password, which does not fit the
  // item.
  auto without = keyring->Get("profile:credentials");
  ASSERT_FALSE(without);
  // The item exists, so a wrong password must not look like a missing item, which a caller could
  // take for an empty keyring.
  EXPECT_EQ(without.error().As<clierror::NotFoundDetail>(), nullptr);
  EXPECT_THAT(without.error().Text(), HasSubstr("wrong keyring password"));
}

TEST_F(FileKeyringTest, AnIndependentDecrypterReadsTheStoredRecord) {
  // Sets the default iteration count for the length of this test, so the header checked below
  // shows the count used outside tests.
  platform::ScopedOverride production(keyringFileIterations(), jwe::kDefaultIterations);
  Credentials record;
  record.profiles["work"] = {"tok-123", "org-1", "Acme", "me@acme.test"};
  record.selected_profile = "work";
  ASSERT_TRUE(DefaultStoreFactory().store->Save("credentials", record));
  const std::string item = home_.KeyringDir() + "/profile%3Acredentials";
  ASSERT_TRUE(std::filesystem::exists(item));
  // The same derivation the store's keyring used when saving, so the script gets the matching
  // password.
  auto password = KeyringFilePassword(home_.KeyringDir());
  ASSERT_TRUE(password);

  // Debian's interpreter carries python3-cryptography; fall back to whatever is on PATH.
  const std::string python =
      ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  auto run = testing::Run(
      {python, std::string(VELKORIN_SOURCE_DIR) + "/src/auth/testdata/jwe_decrypt.py", item},
      *password);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The script's output is the token's header on the first line and the decrypted payload after
  // it.
  size_t newline = run.out.find('\n');
  ASSERT_NE(newline, std::string::npos);
  auto header = nlohmann::json::parse(run.out.substr(0, newline));
  EXPECT_EQ(header["alg"], "PBES2-HS256+A128KW");
  EXPECT_EQ(header["enc"], "A256GCM");
  EXPECT_EQ(header["p2c"], jwe::kDefaultIterations);
  auto payload = nlohmann::json::parse(run.out.substr(newline + 1));
  EXPECT_EQ(payload["key"], "profile:credentials");
  EXPECT_EQ(payload["label"], "Velkorin CLI credentials for profile 'credentials'");
  EXPECT_EQ(payload["description"], "API authentication token and organization info");
  // The data member is Base64url inside the JSON, so it is decoded before it is compared with the
  // encoded record.
  EXPECT_EQ(*jwe::Base64UrlDecode(payload["data"].get<std::string>()), *EncodeCredentials(record));
}

}  // namespace
}  // namespace velkorin::auth
