// Terminal state that must never be left behind: raw input mode and a hidden cursor. A guard
// restores both when it ends, when the process exits, and when SIGTERM, SIGHUP, SIGQUIT or
// SIGINT arrives (restore first, then the signal takes its course).
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace velkorin::tui {

/// The size of a terminal in character cells.
struct WindowSize {
  int width = 0;
  int height = 0;
};

/// The size of the terminal behind `fd` (TIOCGWINSZ); nullopt when it is no terminal or
/// reports no size.
std::optional<WindowSize> GetWindowSize(int fd);

/// Whether `fd` is an open terminal (isatty).
bool IsTerminal(int fd);

/// Raw input mode on one terminal and/or a hidden cursor on another, for as long as it lives.
///
/// Raw mode: no echo, no line editing, no signals from keys (Ctrl+C arrives as a byte), no
/// CR-to-LF translation, no flow control; output processing is left as it was. While any guard
/// lives, SIGTERM, SIGHUP, SIGQUIT and SIGINT restore every guarded terminal first; a signal
/// whose action was the default then ends the process by that default, one that had a handler
/// of its own runs that handler and the terminal returns to raw mode after it; ignored signals
/// stay ignored.
class TerminalGuard {
 public:
  /// Puts `raw_fd` (a terminal, or -1 for none) into raw mode and hides the cursor on
  /// `cursor_fd` (-1 for none). Fails with the reason when the terminal cannot be prepared.
  static std::expected<std::unique_ptr<TerminalGuard>, std::string> Acquire(int raw_fd,
                                                                            int cursor_fd);
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;
  /// Restores the terminal settings and shows the cursor again.
  ~TerminalGuard();

 private:
  explicit TerminalGuard(int slot) : slot_(slot) {}
  int slot_;
};

}  // namespace velkorin::tui
