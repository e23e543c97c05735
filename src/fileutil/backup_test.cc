#include "fileutil/backup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/common/files.h"

namespace velkorin::fileutil {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testsupport::ReadFile;
using testsupport::TempDir;

// Writes `content` to `path` (its folders created) with exactly `mode`.
void Put(const std::string& path, std::string_view content, mode_t mode = 0644) {
  testsupport::WriteFile(path, content);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

mode_t ModeOf(const std::string& path) { return StatOf(path).st_mode & 0777; }

TEST(FileBackupTest, RestorePutsBackWhatStoodBeforeTheChange) {
  TempDir dir;
  const std::string bytes("a\0b\r\n\xff no final line feed", 24);
  const std::string rewritten = dir.Path("res/rewritten.xml");
  const std::string removed = dir.Path("gone/removed.po");
  const std::string created = dir.Path("new/sub/created.json");
  const std::string shared = dir.Path("shared/fr.json");
  const std::string link = dir.Path("app/fr.json");
  Put(rewritten, bytes, 0640);
  Put(removed, "msgid \"\"\n", 0600);
  Put(shared, "{}", 0664);
  fs::create_directories(dir.Path("app"));
  fs::create_symlink("../shared/fr.json", link);
  ::chmod(dir.Path("res").c_str(), 0750);

  FileBackups backups;
  ASSERT_TRUE(BackupFiles({rewritten, removed, created, link}, backups));
  EXPECT_FALSE(backups.at(created).exists);

  // The change: a rewrite with another mode, a removal with its folder, a new file in new
  // folders, and a write through the link.
  Put(rewritten, "changed", 0666);
  fs::remove_all(dir.Path("gone"));
  Put(created, "{\"a\":1}");
  Put(shared, "{\"a\":1}", 0600);
  // A second backup of a saved path does not replace the first.
  ASSERT_TRUE(BackupFiles({rewritten}, backups));

  ASSERT_TRUE(RestoreFiles(backups));
  EXPECT_EQ(ReadFile(rewritten), bytes);
  EXPECT_EQ(ModeOf(rewritten), 0640u);
  EXPECT_EQ(ReadFile(removed), "msgid \"\"\n");
  EXPECT_EQ(ModeOf(removed), 0600u);
  EXPECT_FALSE(fs::exists(created));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(shared), "{}");
  EXPECT_EQ(ModeOf(shared), 0664u);
  // Folders that existed keep their mode; those the change created stay.
  EXPECT_EQ(ModeOf(dir.Path("res")), 0750u);
  EXPECT_TRUE(fs::is_directory(dir.Path("new/sub")));
  // Nothing is left beside the restored files.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path("res")), fs::directory_iterator()), 1);
}

TEST(FileBackupTest, RestoredFileGetsItsOwnerBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a privileged process may give a file away";
  TempDir dir;
  const std::string recreated = dir.Path("recreated.po");
  const std::string given_away = dir.Path("given_away.po");
  for (const std::string& path : {recreated, given_away}) {
    Put(path, "old", 0640);
    ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
  }
  FileBackups backups;
  ASSERT_TRUE(BackupFiles({recreated, given_away}, backups));
  // One file is removed and written anew (so it is the process's), the other only changes
  // hands: its content and mode are as saved.
  fs::remove(recreated);
  Put(recreated, "new", 0644);
  ASSERT_EQ(::chown(given_away.c_str(), 0, 0), 0);

  ASSERT_TRUE(RestoreFiles(backups));
  for (const std::string& path : {recreated, given_away}) {
    SCOPED_TRACE(path);
    const struct stat st = StatOf(path);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(ReadFile(path), "old");
  }
}

TEST(FileBackupTest, PathsThatCannotBeSaved) {
  TempDir dir;
  dir.Mkdir("folder");
  const std::string file = dir.Write("file", "x");
  struct Case {
    std::string path;
    std::string error;
  } const kCases[] = {
      {dir.Path("folder"), "expected file but found directory: " + dir.Path("folder")},
      {file + "/below", "stat " + file + "/below: not a directory"},
  };
  for (const Case& c : kCases) {
    FileBackups backups;
    auto st = BackupFiles({c.path}, backups);
    ASSERT_FALSE(st) << c.path;
    EXPECT_EQ(st.error().Text(), c.error);
  }
}

TEST(FileBackupTest, RestoreGoesOnPastAFailureAndReportsEach) {
  TempDir dir;
  FileBackups backups;
  Put(dir.Path("ok/file"), "new", 0644);
  Put(dir.Path("gone/file"), "x", 0644);
  Put(dir.Path("created"), "junk", 0644);
  ASSERT_TRUE(
      BackupFiles({dir.Path("ok/file"), dir.Path("gone/file"), dir.Path("never")}, backups));
  backups[dir.Path("created")] = FileBackup{};  // did not exist before the change
  backups[dir.Path("ok/file")].data = "old";
  backups[dir.Path("ok/file")].mode = 0604;
  // The folder of one backup is now a file: that restore fails, the others still happen.
  fs::remove_all(dir.Path("gone"));
  Put(dir.Path("gone"), "a file now");

  auto st = RestoreFiles(backups);
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Text(), StartsWith(dir.Path("gone/file") + ": "));
  EXPECT_THAT(st.error().Text(), Not(HasSubstr("; ")));
  EXPECT_EQ(ReadFile(dir.Path("ok/file")), "old");
  EXPECT_EQ(ModeOf(dir.Path("ok/file")), 0604u);
  EXPECT_FALSE(fs::exists(dir.Path("created")));
  EXPECT_FALSE(fs::exists(dir.Path("never")));
}

TEST(FileBackupTest, LinkThatPointedNowhereStays) {
  TempDir dir;
  fs::create_directories(dir.Path("real"));
  fs::create_symlink(dir.Path("real/target"), dir.Path("link"));
  FileBackups backups;
  ASSERT_TRUE(BackupFiles({dir.Path("link")}, backups));
  EXPECT_FALSE(backups.at(dir.Path("link")).exists);
  Put(dir.Path("real/target"), "written through the link");
  EXPECT_TRUE(RestoreFiles(backups));
  EXPECT_FALSE(fs::exists(dir.Path("real/target")));
  EXPECT_TRUE(fs::is_symlink(dir.Path("link")));
}

TEST(FileBackupTest, UnchangedReadOnlyFileIsLeftAlone) {
  // A file the failed change never touched needs no rewrite, even where it could not be written.
  TempDir dir;
  Put(dir.Path("ro"), "same", 0444);
  FileBackups backups;
  ASSERT_TRUE(BackupFiles({dir.Path("ro")}, backups));
  EXPECT_TRUE(RestoreFiles(backups));
  EXPECT_EQ(ModeOf(dir.Path("ro")), 0444u);
}

}  // namespace
}  // namespace velkorin::fileutil
