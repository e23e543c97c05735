#include "tui/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/signal_chain.h"

namespace velkorin::tui {
namespace {

constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kHideCursor[] = "\x1b[?25l";
constexpr int kGuardedSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};

// Guards live in a fixed table that the signal handler reads without locks. A slot is free (0),
// being changed (1) or active (2); the handler touches active slots only.
struct Slot {
  std::atomic<int> state{0};
  int raw_fd = -1;
  int cursor_fd = -1;
  termios saved{};
  termios raw{};
};
constexpr int kSlotCount = 8;
Slot g_slots[kSlotCount];

std::mutex g_install_mu;  // guards the fields below; never taken in the signal handler
int g_active = 0;
bool g_atexit_registered = false;
struct sigaction g_previous[NSIG];
bool g_installed[NSIG];

int SetAttributes(int fd, const termios& t) {
  int rc;
  do {
    rc = tcsetattr(fd, TCSANOW, &t);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

void WriteAll(int fd, const char* s, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, s, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    s += w;
    n -= static_cast<size_t>(w);
  }
}

// Async-signal-safe: tcsetattr and write only.
void RestoreActive() {
  for (Slot& s : g_slots) {
    if (s.state.load(std::memory_order_acquire) != 2) continue;
    if (s.raw_fd >= 0) SetAttributes(s.raw_fd, s.saved);
    if (s.cursor_fd >= 0) WriteAll(s.cursor_fd, kShowCursor, sizeof(kShowCursor) - 1);
  }
}

void ReapplyActive() {
  for (Slot& s : g_slots) {
    if (s.state.load(std::memory_order_acquire) != 2) continue;
    if (s.raw_fd >= 0) SetAttributes(s.raw_fd, s.raw);
    if (s.cursor_fd >= 0) WriteAll(s.cursor_fd, kHideCursor, sizeof(kHideCursor) - 1);
  }
}

void OnSignal(int sig, siginfo_t* info, void* context);

// Whether the signal still runs OnSignal: a handler it chained to that ends the process (it put
// back the default action and raised the signal again) leaves the terminal restored.
bool StillHandled(int sig) {
  struct sigaction now {};
  return sigaction(sig, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) != 0 &&
         now.sa_sigaction == OnSignal;
}

void OnSignal(int sig, siginfo_t* info, void* context) {
  int saved_errno = errno;
  RestoreActive();
  // A handler that returned without ending the process leaves the terminal to this program.
  if (platform::PassOnSignal(sig, info, context, g_previous[sig]) && StillHandled(sig)) {
    ReapplyActive();
  }
  errno = saved_errno;
}

void RestoreAtExit() { RestoreActive(); }

void InstallHandlersLocked() {
  if (!g_atexit_registered) {
    std::atexit(RestoreAtExit);
    g_atexit_registered = true;
  }
  platform::ChainSignalHandler(kGuardedSignals, OnSignal, g_previous, &g_installed);
}

void UninstallHandlersLocked() {
  for (int sig : kGuardedSignals) {
    if (!g_installed[sig]) continue;
    sigaction(sig, &g_previous[sig], nullptr);
    g_installed[sig] = false;
  }
}

}  // namespace

std::optional<WindowSize> GetWindowSize(int fd) {
  if (fd < 0) return std::nullopt;
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return std::nullopt;
  return WindowSize{ws.ws_col, ws.ws_row};
}

bool IsTerminal(int fd) { return fd >= 0 && isatty(fd) == 1; }

std::expected<std::unique_ptr<TerminalGuard>, std::string> TerminalGuard::Acquire(int raw_fd,
                                                                                  int cursor_fd) {
  std::lock_guard<std::mutex> lock(g_install_mu);
  int index = -1;
  for (int i = 0; i < kSlotCount; ++i) {
    int expected = 0;
    if (g_slots[i].state.compare_exchange_strong(expected, 1)) {
      index = i;
      break;
    }
  }
  if (index < 0) return std::unexpected(std::string("too many terminal programs at once"));
  Slot& s = g_slots[index];
  s.raw_fd = -1;
  s.cursor_fd = cursor_fd;
  if (raw_fd >= 0) {
    if (tcgetattr(raw_fd, &s.saved) != 0) {
      std::string why = std::strerror(errno);
      s.state.store(0);
      return std::unexpected(why);
    }
    s.raw = s.saved;
    s.raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    s.raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    s.raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    s.raw.c_cflag |= CS8;
    s.raw.c_cc[VMIN] = 1;
    s.raw.c_cc[VTIME] = 0;
    s.raw_fd = raw_fd;
  }
  // Handlers first, so that no signal can find the terminal raw and unguarded.
  if (g_active++ == 0) InstallHandlersLocked();
  s.state.store(2, std::memory_order_release);
  if (s.raw_fd >= 0 && SetAttributes(s.raw_fd, s.raw) != 0) {
    std::string why = std::strerror(errno);
    SetAttributes(s.raw_fd, s.saved);
    s.state.store(0);
    if (--g_active == 0) UninstallHandlersLocked();
    return std::unexpected(why);
  }
  if (cursor_fd >= 0) WriteAll(cursor_fd, kHideCursor, sizeof(kHideCursor) - 1);
  return std::unique_ptr<TerminalGuard>(new TerminalGuard(index));
}

TerminalGuard::~TerminalGuard() {
  std::lock_guard<std::mutex> lock(g_install_mu);
  Slot& s = g_slots[slot_];
  // Restored while still active: a signal arriving meanwhile restores again, which is harmless,
  // rather than finding the slot released and the terminal still raw.
  if (s.raw_fd >= 0) SetAttributes(s.raw_fd, s.saved);
  if (s.cursor_fd >= 0) WriteAll(s.cursor_fd, kShowCursor, sizeof(kShowCursor) - 1);
  s.state.store(0, std::memory_order_release);
  if (--g_active == 0) UninstallHandlersLocked();
}

}  // namespace velkorin::tui
