// Runs a program on a pseudo-terminal for tests, the way a person at a terminal would: type
// keys, read what it draws, wait for it to end, inspect the terminal's settings.
//
//   PtySession s({binary, "single", "a", "b"});
//   ASSERT_TRUE(s.WaitFor("1. a"));
//   s.Send("\x1b[B\r");
//   EXPECT_EQ(s.ExitStatus(), 0);
//   EXPECT_EQ(SettingsString(s.Settings()), SettingsString(s.InitialSettings()));
//
// Every wait has a generous time limit (a failing test fails, it never hangs) and returns as
// soon as what it waits for happens, so tests normally take milliseconds.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/pty/virtual_screen.h"

namespace velkorin::testsupport {

/// How a PtySession starts its program.
struct PtyOptions {
  /// The program and its arguments; a name without "/" is looked up on PATH.
  std::vector<std::string> argv;
  /// Changes to the inherited environment, applied in order: a value sets the variable,
  /// nullopt removes it. TERM is "xterm" unless set here.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  /// Working directory of the program; empty for the test's own.
  std::string cwd;
  unsigned short cols = 80;
  unsigned short rows = 24;
  /// Time limit of each wait (WaitFor, Send, ExitStatus) unless the call gives its own.
  std::chrono::milliseconds timeout{20000};
};

/// One program on its own pseudo-terminal (it is the session leader, the terminal its
/// controlling terminal, and standard input, output and error all point at it).
class PtySession {
 public:
  explicit PtySession(std::vector<std::string> argv);
  explicit PtySession(PtyOptions options);
  /// Kills the program if it still runs.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  /// Whether the program was started; otherwise StartError says why.
  bool Started() const { return pid_ > 0; }
  const std::string& StartError() const { return start_error_; }
  pid_t pid() const { return pid_; }

  /// Waits until `text` appears in the output after the end of the previous match, and moves
  /// past it. On failure the result shows the output and the screen.
  ::testing::AssertionResult WaitFor(std::string_view text);
  ::testing::AssertionResult WaitFor(std::string_view text, std::chrono::milliseconds timeout);
  /// Waits until the screen shows `text` somewhere.
  ::testing::AssertionResult WaitForScreen(std::string_view text);

  /// Waits until the program has put the terminal into raw mode (no echo, no line editing),
  /// for programs that draw nothing to wait for.
  ::testing::AssertionResult WaitForRawMode();

  /// Types `bytes` (keys, escape sequences) into the terminal.
  void Send(std::string_view bytes);
  /// Sends signal `sig` to the program.
  void Signal(int sig);
  /// Changes the terminal size (the program gets SIGWINCH).
  void Resize(unsigned short cols, unsigned short rows);

  /// Everything the program wrote so far, escape sequences included.
  const std::string& Output() const { return output_; }
  /// What the screen shows after all output so far (see VirtualScreen::Text).
  std::string Screen() const { return screen_.Text(); }
  const VirtualScreen& screen() const { return screen_; }

  /// Waits for the program to end and reads the rest of its output. Returns its exit status,
  /// or 128 + the signal that ended it; on time-out the test fails and -1 is returned.
  int ExitStatus();
  /// The signal that ended the program, 0 when it exited (or still runs).
  int TermSignal() const { return term_signal_; }

  /// The terminal's settings now, and as they were before the program started.
  termios Settings() const;
  const termios& InitialSettings() const { return initial_; }

 private:
  // Waits until `deadline` for output or the program's end, reads what is ready and notes an
  // exit. Returns false once the program has ended and nothing more was read.
  bool Pump(std::chrono::steady_clock::time_point deadline);
  void Append(std::string_view bytes);
  bool Reap(bool block);
  std::string Describe() const;

  PtyOptions options_;
  int master_ = -1;
  int slave_ = -1;  // kept open so the settings outlive the program
  int pidfd_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int exit_status_ = -1;
  int term_signal_ = 0;
  std::string start_error_;
  termios initial_{};
  std::string output_;
  size_t search_from_ = 0;
  VirtualScreen screen_;
};

/// The settings in the form of `stty -g` (flags and control characters in hex), for
/// comparisons whose failures are readable.
std::string SettingsString(const termios& t);

/// `bytes` with control characters shown as escapes (\x1b, \r, \n), for failure messages.
std::string Printable(std::string_view bytes);

}  // namespace velkorin::testsupport
