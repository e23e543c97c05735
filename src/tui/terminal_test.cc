/*
 * Runs the terminal guard against a real pseudo-terminal: the guard changes the slave side, and
 * the tests read the settings back from the slave and the written cursor codes from the master.
 * Guards sit in an inner block, so their restoring can be checked while the Pty is still open.
 * Signal dispositions belong to the whole process, so tests that change one save the old action
 * and put it back at the end.
 */
#include "tui/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "tests/support/pty/pty_session.h"

namespace velkorin::tui {
namespace {

using testsupport::SettingsString;

// A pseudo-terminal pair inside the test process.
struct Pty {
  Pty() {
    winsize ws{};
    ws.ws_col = 100;
    ws.ws_row = 30;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) ADD_FAILURE() << "openpty";
    // Without O_NONBLOCK the last read in Drain would wait for more output; with it, read returns
    // -1 once the buffer is empty and the loop ends.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    close(master);
    close(slave);
  }
  termios Settings() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
  // Takes everything written to the slave since the last call, so each check sees only the newer
  // bytes.
  std::string Drain() const {
    std::string out;
    char buf[1024];
    ssize_t n;
    while ((n = read(master, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }
  int master = -1;
  int slave = -1;
};

TEST(TerminalGuardTest, RawWhileHeldAndExactlyRestoredAfter) {
  Pty pty;
  termios before = pty.Settings();
  {
    auto guard = TerminalGuard::Acquire(pty.slave, pty.slave);
    ASSERT_TRUE(guard.has_value()) << guard.error();
    termios raw = pty.Settings();
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(raw.c_oflag, before.c_oflag);  // output processing is left alone
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(pty.Drain(), "\x1b[?25l");
  }
  EXPECT_EQ(SettingsString(pty.Settings()), SettingsString(before));
  EXPECT_EQ(pty.Drain(), "\x1b[?25h");
}

// A pipe has no terminal settings, so Acquire fails at tcgetattr and frees its slot before any
// signal handler is installed.
TEST(TerminalGuardTest, FailsOnSomethingThatIsNoTerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto guard = TerminalGuard::Acquire(fds[0], -1);
  EXPECT_FALSE(guard.has_value());
  close(fds[0]);
  close(fds[1]);
}

// A null new action makes sigaction report the current one without changing it. The struct keyword
// is needed because the function of the same name hides the type.
struct sigaction Action(int sig) {
  struct sigaction a {};
  sigaction(sig, nullptr, &a);
  return a;
}

// A signal handler receives no user data, so the test and RecordingHandler share these globals.
int g_handler_slave = -1;
tcflag_t g_lflag_in_handler = 0;
int g_handler_calls = 0;

void RecordingHandler(int) {
  termios t{};
  tcgetattr(g_handler_slave, &t);
  g_lflag_in_handler = t.c_lflag;
  ++g_handler_calls;
}

TEST(TerminalGuardTest, AHandlerOfTheProgramRunsWithTheTerminalRestored) {
  Pty pty;
  termios before = pty.Settings();
  struct sigaction mine {};
  mine.sa_handler = RecordingHandler;
  sigemptyset(&mine.sa_mask);
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGINT, &mine, &old), 0);
  g_handler_slave = pty.slave;
  g_handler_calls = 0;
  {
    auto guard = TerminalGuard::Acquire(pty.slave, -1);
    ASSERT_TRUE(guard.has_value());
    // raise returns only after the handler has run, so the checks below need no waiting. OnSignal
    // restores the terminal, calls RecordingHandler, then applies raw mode again.
    raise(SIGINT);
    EXPECT_EQ(g_handler_calls, 1);
    EXPECT_EQ(g_lflag_in_handler, before.c_lflag);  // the handler saw the user's settings
    EXPECT_EQ(pty.Settings().c_lflag & ECHO, 0u);   // and raw mode came back after it
  }
  EXPECT_EQ(Action(SIGINT).sa_handler, &RecordingHandler);  // the program's handler is back
  EXPECT_EQ(SettingsString(pty.Settings()), SettingsString(before));
  sigaction(SIGINT, &old, nullptr);
}

TEST(TerminalGuardTest, IgnoredSignalsStayIgnored) {
  Pty pty;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGHUP, &ignore, &old), 0);
  {
    auto guard = TerminalGuard::Acquire(pty.slave, -1);
    ASSERT_TRUE(guard.has_value());
    EXPECT_EQ(Action(SIGHUP).sa_handler, SIG_IGN);
    EXPECT_NE(Action(SIGTERM).sa_handler, SIG_DFL);  // guarded while held
  }
  EXPECT_EQ(Action(SIGTERM).sa_handler, SIG_DFL);
  sigaction(SIGHUP, &old, nullptr);
}

TEST(TerminalTest, SizeAndTerminalTests) {
  Pty pty;
  auto size = GetWindowSize(pty.slave);
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->width, 100);
  EXPECT_EQ(size->height, 30);
  EXPECT_TRUE(IsTerminal(pty.slave));

  int null_fd = open("/dev/null", O_RDWR);
  EXPECT_FALSE(IsTerminal(null_fd));  // a character device, but no terminal
  EXPECT_FALSE(GetWindowSize(null_fd).has_value());
  close(null_fd);
  EXPECT_FALSE(IsTerminal(-1));
}

}  // namespace
}  // namespace velkorin::tui
