/*
 * Signals become cancellations by way of a pipe. The handler writes one byte, and a thread blocked
 * on the read end cancels the context, since taking locks is not allowed in a handler. The globals
 * belong to the one active object, and the destructor hands them back.
 */
#include "platform/interrupt.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <iterator>

namespace velkorin::platform {

namespace {

// The write end the handler signals through; -1 while no CancelOnInterrupt is active.
std::atomic<int> g_wake_fd{-1};
// Claimed by compare-and-swap, so of two objects made at once just one installs handlers.
std::atomic<bool> g_taken{false};
// SIGTERM and SIGHUP end a run as Ctrl+C does.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[std::size(kStopSignals)]{};

constexpr char kInterrupt = 'i';
constexpr char kStop = 'q';

// Async-signal-safe: one write.
void OnInterrupt(int, siginfo_t*, void*) {
  // write may change errno under the code that was interrupted.
  int saved = errno;
  int fd = g_wake_fd.load();
  if (fd >= 0) (void)!::write(fd, &kInterrupt, 1);
  errno = saved;
}

}  // namespace

CancelOnInterrupt::CancelOnInterrupt(Context ctx) : ctx_(std::move(ctx)) {
  bool expected = false;
  if (!g_taken.compare_exchange_strong(expected, true)) return;
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) {
    g_taken = false;
    return;
  }
  wake_r_ = p[0];
  wake_w_ = p[1];
  // Set before any handler is installed, so the first signal already has a pipe to write to.
  g_wake_fd = wake_w_;
  struct sigaction ours {};
  ours.sa_sigaction = OnInterrupt;
  ours.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&ours.sa_mask);
  size_t installed = 0;
  for (; installed < std::size(kStopSignals); ++installed) {
    const int sig = kStopSignals[installed];
    if (::sigaction(sig, nullptr, &g_previous[installed]) != 0) break;
    // A run started to outlive its terminal (nohup) keeps ignoring the hang-up.
    const struct sigaction& previous = g_previous[installed];
    // SIGINT is taken over even where it was ignored.
    if (sig != SIGINT && (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN) {
      continue;
    }
    if (::sigaction(sig, &ours, nullptr) != 0) break;
  }
  // The loop stopped early. Entries below installed have their earlier handling saved, so those
  // are put back and the object stays inert.
  if (installed < std::size(kStopSignals)) {
    for (size_t i = 0; i < installed; ++i) ::sigaction(kStopSignals[i], &g_previous[i], nullptr);
    g_wake_fd = -1;
    ::close(wake_r_);
    ::close(wake_w_);
    wake_r_ = wake_w_ = -1;
    g_taken = false;
    return;
  }
  active_ = true;
  thread_ = std::thread([this] {
    for (;;) {
      char c = 0;
      ssize_t n = ::read(wake_r_, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      // The loop goes on after an interrupt, so later ones are read too; only the stop byte, end
      // of file or an error ends it.
      if (n <= 0 || c == kStop) return;
      interrupted_ = true;
      ctx_.Cancel();
    }
  });
}

CancelOnInterrupt::~CancelOnInterrupt() {
  if (!active_) return;
  // The order matters: handlers go first, then the stop byte ends the thread, and the pipe is
  // closed only after the join, when nothing reads it.
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    ::sigaction(kStopSignals[i], &g_previous[i], nullptr);
  }
  g_wake_fd = -1;
  (void)!::write(wake_w_, &kStop, 1);
  thread_.join();
  ::close(wake_r_);
  ::close(wake_w_);
  g_taken = false;
}

}  // namespace velkorin::platform
