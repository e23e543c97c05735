/*
 * Runs real programs through Run and StartDetached and checks the captured bytes, the error texts
 * and the detail objects that failures carry; LookPath is tested directly as well. Cmd and Sh
 * build the commands, and the fixture gives each test a fresh directory for its scripts, FIFOs and
 * pid files. In the cancellation tests a second thread waits on a FIFO until the child is known to
 * be running, then cancels the context that Run is watching. Some tests change the environment or
 * the current directory of the whole process and undo it at their end, so they cannot share a
 * process with tests on other threads.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/syserror.h"
#include "tests/support/common/waits.h"

namespace velkorin::platform {
namespace {

namespace fs = std::filesystem;

Command Cmd(std::string program, std::vector<std::string> args = {}, std::string dir = "") {
  Command c;
  c.program = std::move(program);
  c.args = std::move(args);
  c.dir = std::move(dir);
  return c;
}

// The script travels as one argument after -c, so its quotes, redirections and variables are read
// by the shell and never by Run.
Command Sh(std::string script, Command::Output output = Command::Output::kCombined) {
  Command c;
  c.program = "sh";
  c.args = {"-c", std::move(script)};
  c.output = output;
  return c;
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "process-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    // Symbolic links in the temporary path are resolved so that what pwd prints in the child can
    // be compared with dir_ as text.
    dir_ = fs::canonical(tmpl).string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

TEST_F(ProcessTest, CapturesOutput) {
  // One pipe serves both streams here, so the shell's writes arrive in the order they were made
  // and error_output stays empty.
  RunResult both = platform::Run(Context::Background(), Sh("echo out; echo err >&2; echo out2"));
  ASSERT_TRUE(both.status) << both.status.error().Text();
  EXPECT_EQ(both.output, "out\nerr\nout2\n");
  EXPECT_EQ(both.error_output, "");

  RunResult split = platform::Run(Context::Background(),
                                  Sh("echo out; echo err >&2", Command::Output::kSeparate));
  ASSERT_TRUE(split.status);
  EXPECT_EQ(split.output, "out\n");
  EXPECT_EQ(split.error_output, "err\n");

  // Both streams full at once must not dead-lock the reader.
  RunResult big = platform::Run(
      Context::Background(),
      Sh("head -c 1000000 /dev/zero; head -c 700000 /dev/zero >&2", Command::Output::kSeparate));
  // Both sizes exceed the 65,536 bytes a Linux pipe holds by default. A reader that waited for the
  // end of standard output before touching standard error would leave the child blocked in its
  // second head.
  ASSERT_TRUE(big.status);
  EXPECT_EQ(big.output.size(), 1000000u);
  EXPECT_EQ(big.error_output.size(), 700000u);

  // Standard input is empty unless inherited; arguments reach the program unchanged.
  Command cat = Cmd("cat");
  RunResult in = platform::Run(Context::Background(), cat);
  ASSERT_TRUE(in.status);
  EXPECT_EQ(in.output, "");
  // printf repeats its format for each argument, so four pairs of brackets mean four arguments:
  // the space split nothing, $HOME was not expanded and the empty string was not dropped.
  Command printf = Cmd("printf", {"[%s]", "a b", "$HOME", "\"'\\", ""});
  EXPECT_EQ(platform::Run(Context::Background(), printf).output, "[a b][$HOME][\"'\\][]");
}

TEST_F(ProcessTest, WorkingDirectoryAndEnvironment) {
  Command pwd = Cmd("pwd", {}, dir_);
  EXPECT_EQ(platform::Run(Context::Background(), pwd).output, dir_ + "\n");

  // Run checks the directory before it spawns anything, which is why the failure names chdir and
  // not exec.
  Command missing = Cmd("pwd", {}, dir_ + "/nope");
  RunResult r = platform::Run(Context::Background(), missing);
  ASSERT_FALSE(r.status);
  EXPECT_EQ(r.status.error().Text(), "chdir " + dir_ + "/nope: no such file or directory");

  setenv("VELKORIN_PROCESS_TEST", "inherited", 1);
  // The "-unset" default applies only to a variable that is absent, so it tells a removed variable
  // from an empty one.
  Command env = Sh("echo \"$A|${VELKORIN_PROCESS_TEST-unset}|$B\"");
  // Each change first erases the entries of the same name, so the second B replaces the first and
  // the child sees y.
  env.env = {{"A", "1"}, {"VELKORIN_PROCESS_TEST", std::nullopt}, {"B", "x"}, {"B", "y"}};
  EXPECT_EQ(platform::Run(Context::Background(), env).output, "1|unset|y\n");
  // The changes went into a copy of the environment, so the next child still gets the parent's
  // value.
  EXPECT_EQ(platform::Run(Context::Background(), Sh("echo $VELKORIN_PROCESS_TEST")).output,
            "inherited\n");
  unsetenv("VELKORIN_PROCESS_TEST");
}

TEST_F(ProcessTest, FailuresCarryTheChildsEnd) {
  // A normal exit has signal 0 and a signalled child has status -1. The expected exit_code is then
  // 128 plus the signal: 15 gives 143 and 9 gives 137.
  struct Case {
    std::string script;
    std::string text;
    int status;
    int signal;
    int exit_code;
  };
  const Case cases[] = {
      {"echo partial; exit 1", "exit status 1", 1, 0, 1},
      {"exit 3", "exit status 3", 3, 0, 3},
      {"kill -TERM $$", "signal: terminated", -1, 15, 143},
      {"kill -KILL $$", "signal: killed", -1, 9, 137},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    RunResult r = platform::Run(Context::Background(), Sh(c.script));
    ASSERT_FALSE(r.status);
    EXPECT_EQ(r.status.error().Text(), c.text);
    const auto* d = r.status.error().As<clierror::ChildExitDetail>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->status(), c.status);
    EXPECT_EQ(d->signal(), c.signal);
    EXPECT_EQ(clierror::ExitCode(r.status.error()), c.exit_code);
  }
  // A failed run still returns what it captured.
  EXPECT_EQ(platform::Run(Context::Background(), Sh("echo partial; exit 1")).output, "partial\n");
}

// Without own_process_group only the child's pid is killed. The background sleep survives and
// holds the output pipe open, so Run has to return on the watcher's wake-up and not on end of
// file, and the test must kill that sleep itself.
TEST_F(ProcessTest, CancellationKillsTheChild) {
  std::string fifo = dir_ + "/started";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Context ctx = Context::Background().WithCancel();
  // The child says it runs through the FIFO, then would wait for a very long time; its
  // background grandchild keeps the output pipe open as well.
  std::thread canceller([&] {
    // Opening a FIFO for reading blocks until a writer opens it. By then the script has already
    // printed "before" and written the pid file, so neither can be lost to the cancellation.
    std::ifstream started(fifo);
    std::string line;
    std::getline(started, line);
    ctx.Cancel();
  });
  std::string pidfile = dir_ + "/grandchild.pid";
  // The final exec turns the shell into sleep under the same pid, so the SIGKILL ends that sleep
  // and leaves no second orphan.
  RunResult r = platform::Run(ctx, Sh("echo before; sleep 1000 & echo $! > '" + pidfile +
                                      "'; echo go > '" + fifo + "'; exec sleep 1000"));
  // Should the child never have reached the FIFO, this frees the waiting thread.
  int unblock = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  // With O_NONBLOCK the open fails when the reader has already gone, so a negative descriptor is
  // the normal outcome.
  if (unblock >= 0) close(unblock);
  canceller.join();
  std::ifstream pid_in(pidfile);
  pid_t grandchild = 0;
  pid_in >> grandchild;
  // A pid of 0 given to kill would signal the test's own process group, hence the check before the
  // call.
  ASSERT_GT(grandchild, 0);
  kill(grandchild, SIGKILL);
  ASSERT_FALSE(r.status);
  EXPECT_EQ(r.status.error().Text(), "signal: killed");
  ASSERT_NE(r.status.error().As<clierror::ChildExitDetail>(), nullptr);
  EXPECT_EQ(r.output, "before\n");

  RunResult late = platform::Run(ctx, Sh("echo never"));
  ASSERT_FALSE(late.status);
  EXPECT_EQ(late.status.error().Text(), "context canceled");
  EXPECT_EQ(late.output, "");

  // A zero timeout has run out by the time Run looks at it, which selects the deadline text.
  Context expired = Context::Background().WithTimeout(std::chrono::nanoseconds(0));
  EXPECT_EQ(platform::Run(expired, Sh("echo never")).status.error().Text(),
            "context deadline exceeded");
}

// Whether `pid` ends (gone, or a zombie waiting for its new parent).
bool Ended(pid_t pid) { return testsupport::WaitForProcessEnd(pid); }

// The handshake is the one used above, but the signal now goes to the negated pid and so reaches
// the background sleep too.
TEST_F(ProcessTest, CancellationKillsTheWholeGroupOfALeader) {
  std::string fifo = dir_ + "/started";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Context ctx = Context::Background().WithCancel();
  std::thread canceller([&] {
    std::ifstream started(fifo);
    std::string line;
    std::getline(started, line);
    ctx.Cancel();
  });
  std::string pidfile = dir_ + "/grandchild.pid";
  // Field 5 of the stat file is the process group id; it is the script's only output, so it can be
  // parsed as a number below.
  Command cmd = Sh("sleep 1000 & echo $! > '" + pidfile +
                   "'; cut -d' ' -f5 /proc/$$/stat; echo go > '" + fifo + "'; wait");
  cmd.own_process_group = true;
  RunResult r = platform::Run(ctx, cmd);
  int unblock = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (unblock >= 0) close(unblock);
  canceller.join();
  std::ifstream pid_in(pidfile);
  pid_t grandchild = 0;
  pid_in >> grandchild;
  ASSERT_GT(grandchild, 0);
  ASSERT_FALSE(r.status);
  EXPECT_EQ(r.status.error().Text(), "signal: killed");
  // The grandchild sat in the child's own group (not ours) and went with it.
  EXPECT_NE(std::stol(r.output), static_cast<long>(getpgrp()));
  // An expectation that does not stop the test, so that a surviving grandchild is still killed on
  // the next line.
  EXPECT_TRUE(Ended(grandchild));
  if (!Ended(grandchild)) kill(grandchild, SIGKILL);
}

TEST_F(ProcessTest, MissingPrograms) {
  RunResult r = platform::Run(Context::Background(), Cmd("velkorin-no-such-tool"));
  ASSERT_FALSE(r.status);
  EXPECT_EQ(r.status.error().Text(),
            "exec: \"velkorin-no-such-tool\": executable file not found in $PATH");
  EXPECT_NE(r.status.error().As<clierror::NotFoundDetail>(), nullptr);
  EXPECT_EQ(r.status.error().As<clierror::ChildExitDetail>(), nullptr);

  RunResult path = platform::Run(Context::Background(), Cmd(dir_ + "/absent"));
  ASSERT_FALSE(path.status);
  EXPECT_EQ(path.status.error().Text(), "exec: \"" + dir_ + "/absent\": no such file or directory");
  EXPECT_NE(path.status.error().As<clierror::NotFoundDetail>(), nullptr);

  // The temporary stream closes the file at the end of the statement, and a file created this way
  // has no execute permission.
  std::ofstream(dir_ + "/not-executable") << "#!/bin/sh\n";
  RunResult noexec = platform::Run(Context::Background(), Cmd(dir_ + "/not-executable"));
  ASSERT_FALSE(noexec.status);
  EXPECT_EQ(noexec.status.error().Text(),
            "exec: \"" + dir_ + "/not-executable\": permission denied");
}

TEST_F(ProcessTest, LookPathSkipsRelativeEntries) {
  fs::create_directories(dir_ + "/bin");
  std::string tool = dir_ + "/bin/velkorin-test-tool";
  std::ofstream(tool) << "#!/bin/sh\necho found\n";
  chmod(tool.c_str(), 0755);
  const char* old_path = std::getenv("PATH");
  // Copied because setenv may invalidate the pointer that getenv returned.
  std::string saved = old_path ? old_path : "";
  auto old_cwd = fs::current_path();
  fs::current_path(dir_);

  // The tool is also reachable through the relative entry "bin", which comes first; getting the
  // absolute path back shows that this entry was skipped.
  setenv("PATH", ("bin::.:" + dir_ + "/bin").c_str(), 1);
  EXPECT_EQ(LookPath("velkorin-test-tool").value(), tool);
  setenv("PATH", "bin::.", 1);
  auto planted = LookPath("velkorin-test-tool");
  EXPECT_FALSE(planted);
  EXPECT_NE(planted.error().As<clierror::NotFoundDetail>(), nullptr);
  // A name with a slash bypasses PATH and comes back unchanged.
  EXPECT_EQ(LookPath("./bin/velkorin-test-tool").value(), "./bin/velkorin-test-tool");

  setenv("PATH", saved.c_str(), 1);
  fs::current_path(old_cwd);
}

TEST_F(ProcessTest, StartDetachedRunsTheArgumentsInASessionOfItsOwnOnDevNull) {
  // The child reports its arguments (taken literally, never by a shell), whether it leads a
  // new session, and where its streams point; then it marks the report done.
  std::string report = dir_ + "/report";
  std::string script = dir_ + "/child.sh";
  {
    // The inner scope closes the script before it runs, since Linux refuses to execute a file that
    // is open for writing.
    std::ofstream f(script);
    // The stream targets are read before the braces redirect the shell's own output. The report is
    // renamed into place, so it never exists half written.
    f << "#!/bin/sh\n"
         "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
         "{ printf '%s|' \"$@\"; echo\n"
         "  [ \"$(ps -o sid= -p $$ | tr -d ' ')\" = \"$$\" ] && echo leader\n"
         "  echo \"$streams\"; } > "
      << report << ".tmp\nmv " << report << ".tmp " << report << "\n";
  }
  ::chmod(script.c_str(), 0755);
  ASSERT_TRUE(StartDetached(Cmd(script, {"https://x.example/?a=1&b=$(id)", "; rm -rf /"})));
  // Returns as soon as the report appears; the limit only keeps a broken run from hanging.
  EXPECT_TRUE(testsupport::WaitForFile(report));
  std::ifstream in(report);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text,
            "https://x.example/?a=1&b=$(id)|; rm -rf /|\nleader\n/dev/null\n/dev/null\n"
            "/dev/null\n");
}

TEST_F(ProcessTest, StartDetachedReportsAProgramThatCannotStart) {
  // The lookup fails before anything is spawned, so the caller gets the error directly.
  auto missing = StartDetached(Cmd("velkorin-no-such-program"));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().As<clierror::NotFoundDetail>(), nullptr);
}

}  // namespace
}  // namespace velkorin::platform
