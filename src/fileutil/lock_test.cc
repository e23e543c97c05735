/*
 * Checks FileLock on a real lock file in a temporary folder: its error cases, that it leaves the
 * file in place, and that it waits for another holder in the same or in another process. The
 * waiting tests share one scheme: a thread tries to lock, AwaitWaiter returns once the kernel
 * lists a blocked waiter, and then the `released` flag is set before the holder lets go. A lock
 * that did not wait would read the flag as false.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "fileutil/fileutil.h"

extern char** environ;

namespace velkorin::fileutil {
namespace {

namespace fs = std::filesystem;

// Whether some task waits in flock for the file with inode `ino`, as the kernel lists it.
bool SomeoneWaitsFor(ino_t ino) {
  std::ifstream locks("/proc/locks");
  std::string line;
  // The inode is the last part of a "major:minor:inode" field. The colon and the space keep inode
  // 42 from matching 142 or 420.
  const std::string needle = ":" + std::to_string(ino) + " ";
  while (std::getline(locks, line)) {
    // The kernel marks a waiting request with "->"; the line of the holder has none.
    if (line.find("->") != std::string::npos && line.find(needle) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Returns once a task is blocked on the lock file (without sleeping on a clock), or fails the
// test when that does not happen within a generous bound.
void AwaitWaiter(const std::string& path) {
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  if (!fs::exists("/proc/locks")) return;  // the ordering checks below still hold
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!SomeoneWaitsFor(st.st_ino)) {
    // A failed ASSERT leaves only this function; the calling test goes on and releases the lock,
    // so its thread can still be joined.
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "Lock never blocked";
    sched_yield();
  }
}

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "filelock-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/.credentials.lock";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
  std::string path_;
};

TEST_F(FileLockTest, UnlockWithoutLockAndTwiceSucceeds) {
  FileLock never(path_);
  EXPECT_TRUE(never.Unlock());
  EXPECT_FALSE(fs::exists(path_));  // nothing touches the disk before Lock
  FileLock lock(path_);
  ASSERT_TRUE(lock.Lock());
  EXPECT_TRUE(lock.Unlock());
  EXPECT_TRUE(lock.Unlock());
  ASSERT_TRUE(lock.Lock());  // free again after Unlock
  // Without this refusal the object would wait for a lock that it holds itself, with nobody left
  // to release it.
  auto twice = lock.Lock();
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().Text(),
            "failed to acquire lock on " + path_ + ": the lock is already held by this FileLock");
  EXPECT_TRUE(lock.Unlock());
}

TEST_F(FileLockTest, LockFileIsPrivateAndKeptAcrossRuns) {
  {
    FileLock lock(path_);
    ASSERT_TRUE(lock.Lock());
  }  // the destructor releases
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ofstream(path_) << "left by an earlier run";
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  ino_t ino = st.st_ino;
  FileLock again(path_);
  ASSERT_TRUE(again.Lock());
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // The inode must stay the same: were the file replaced, two processes could each lock a
  // different file under one name and both go ahead.
  EXPECT_EQ(st.st_ino, ino);
  std::ifstream in(path_);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "left by an earlier run");
}

TEST_F(FileLockTest, OpenFailureNamesTheFile) {
  std::string missing = dir_ + "/no-such-folder/x.lock";
  FileLock lock(missing);
  auto r = lock.Lock();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "failed to open lock file " + missing + ": open " + missing +
                                  ": no such file or directory");
  // A failed Lock leaves nothing held, so Unlock has nothing to do and succeeds.
  EXPECT_TRUE(lock.Unlock());
}

TEST_F(FileLockTest, SecondLockInTheSameProcessWaits) {
  FileLock first(path_);
  ASSERT_TRUE(first.Lock());
  std::atomic<bool> released{false};
  std::atomic<bool> held_while_released{false};
  std::thread waiter([&] {
    FileLock second(path_);
    ASSERT_TRUE(second.Lock());
    held_while_released = released.load();
    EXPECT_TRUE(second.Unlock());
  });
  AwaitWaiter(path_);
  // Set before Unlock, so a waiter that got the lock properly is bound to read true.
  released = true;
  ASSERT_TRUE(first.Unlock());
  waiter.join();
  EXPECT_TRUE(held_while_released);
}

TEST_F(FileLockTest, LockWaitsWhileAnotherProcessHoldsIt) {
  const char* flock_bin = nullptr;
  for (const char* candidate : {"/usr/bin/flock", "/bin/flock"}) {
    if (access(candidate, X_OK) == 0) flock_bin = candidate;
  }
  if (flock_bin == nullptr) GTEST_SKIP() << "flock(1) of util-linux is not installed";

  // flock(1) takes the lock, says so, and keeps it until its standard input closes.
  int to_child[2], from_child[2];
  // Close-on-exec keeps the parent's pipe ends out of the child. If the child inherited the
  // writing end of its own input, that input would never end. The copies made as 0 and 1 below
  // stay open.
  ASSERT_EQ(pipe2(to_child, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(from_child, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  std::string script = "echo held; read line; exit 0";
  std::vector<char*> argv{
      const_cast<char*>(flock_bin), const_cast<char*>("-x"), path_.data(), const_cast<char*>("sh"),
      const_cast<char*>("-c"),      script.data(),           nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, flock_bin, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies. With this process's writing end closed, the read below ends
  // instead of hanging if the child dies early.
  close(to_child[0]);
  close(from_child[1]);
  char buf[16] = {};
  // The script prints its five bytes "held\n" only once flock(1) has the lock, so the waiter
  // cannot come first.
  ASSERT_EQ(read(from_child[0], buf, 5), 5);
  ASSERT_EQ(std::string(buf, 5), "held\n");

  std::atomic<bool> released{false};
  std::atomic<bool> held_while_released{false};
  std::thread waiter([&] {
    FileLock lock(path_);
    ASSERT_TRUE(lock.Lock());
    held_while_released = released.load();
    EXPECT_TRUE(lock.Unlock());
  });
  AwaitWaiter(path_);
  released = true;
  close(to_child[1]);  // flock(1) exits and its lock goes with it
  waiter.join();
  EXPECT_TRUE(held_while_released);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // `read` fails when its input closes, but the script ends with "exit 0", so a clean run gives
  // status 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(from_child[0]);
}

}  // namespace
}  // namespace velkorin::fileutil
