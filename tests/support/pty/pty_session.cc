/*
 * Runs a program on a pseudo-terminal and lets a test type into it and wait for what it shows. The
 * constructor forks the child and learns through a pipe whether exec worked; a failed step leaves
 * its reason in start_error_. From then on Pump does the reading: it moves terminal output into
 * output_ and screen_ and has Reap record the exit. The waiting methods loop over Pump until their
 * condition holds or a deadline passes.
 */
#include "tests/support/pty/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace velkorin::testsupport {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Rounds up, so 0.3 ms left becomes 1 and callers do not spin on 0. A passed deadline gives 0,
// because poll takes a negative timeout as no limit.
int PollMs(SteadyClock::time_point deadline) {
  auto left = deadline - SteadyClock::now();
  if (left <= SteadyClock::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

void SetCloexec(int fd) { fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC); }

std::vector<std::string> BuildEnvironment(const PtyOptions& options) {
  std::vector<std::pair<std::string, std::optional<std::string>>> changes = {{"TERM", "xterm"}};
  changes.insert(changes.end(), options.env.begin(), options.env.end());
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  for (const auto& [name, value] : changes) {
    std::erase_if(env, [&](const std::string& entry) {
      // The character after the name must be '=': a change to TERM removes TERM=xterm but leaves a
      // TERMINFO entry alone.
      return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
             entry[name.size()] == '=';
    });
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

}  // namespace

// Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable. Backslashes are not doubled, so
// the result is for reading, not for turning back into bytes.
std::string Printable(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      out += "\\n\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == 0x1b) {
      out += "\\x1b";
    } else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += ch;
    }
  }
  return out;
}

std::string SettingsString(const termios& t) {
  char buf[64];
  std::string out;
  std::snprintf(buf, sizeof buf, "%x:%x:%x:%x", static_cast<unsigned>(t.c_iflag),
                static_cast<unsigned>(t.c_oflag), static_cast<unsigned>(t.c_cflag),
                static_cast<unsigned>(t.c_lflag));
  out += buf;
  for (cc_t c : t.c_cc) {
    std::snprintf(buf, sizeof buf, ":%x", static_cast<unsigned>(c));
    out += buf;
  }
  std::snprintf(buf, sizeof buf, ":speed=%u/%u", static_cast<unsigned>(cfgetispeed(&t)),
                static_cast<unsigned>(cfgetospeed(&t)));
  out += buf;
  return out;
}

namespace {
PtyOptions WithArgv(std::vector<std::string> argv) {
  PtyOptions o;
  o.argv = std::move(argv);
  return o;
}
}  // namespace

PtySession::PtySession(std::vector<std::string> argv) : PtySession(WithArgv(std::move(argv))) {}

PtySession::PtySession(PtyOptions options)
    : options_(std::move(options)), screen_(options_.cols, options_.rows) {
  if (options_.argv.empty()) {
    start_error_ = "no program given";
    return;
  }
  winsize ws{};
  ws.ws_col = options_.cols;
  ws.ws_row = options_.rows;
  // The parent keeps the slave end open: Settings() reads through it, and it makes an emptied
  // master report EAGAIN, not EIO, after the program has ended.
  if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) {
    start_error_ = std::string("openpty: ") + std::strerror(errno);
    return;
  }
  SetCloexec(master_);
  SetCloexec(slave_);
  // Pump reads until nothing is left, which on a blocking descriptor would hang at the last read.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  tcgetattr(slave_, &initial_);

  // Everything the child needs is prepared here: after fork it may only make system calls.
  std::vector<std::string> env = BuildEnvironment(options_);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (std::string& a : options_.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  bool search_path = options_.argv[0].find('/') == std::string::npos;
  const char* cwd = options_.cwd.empty() ? nullptr : options_.cwd.c_str();

  int report[2];  // the child writes errno here when it cannot exec
  // A successful exec closes the write end, so the parent reads 0 bytes; a failure sends one int.
  if (pipe2(report, O_CLOEXEC) != 0) {
    start_error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  pid_t pid = fork();
  if (pid < 0) {
    start_error_ = std::string("fork: ") + std::strerror(errno);
    close(report[0]);
    close(report[1]);
    return;
  }
  if (pid == 0) {
    close(report[0]);
    // setsid comes first: only a session leader without a controlling terminal can claim one with
    // TIOCSCTTY. It also makes the child's pid its process group id, which the kill(-pid_) calls
    // rely on.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    dup2(slave_, 1);
    dup2(slave_, 2);
    // exec resets caught signals but passes ignored ones and the signal mask on, so both are
    // cleared here.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int err = 0;
    if (cwd != nullptr && chdir(cwd) != 0) {
      err = errno;
    } else {
      if (search_path) {
        execvpe(argv[0], argv.data(), envp.data());
      } else {
        execve(argv[0], argv.data(), envp.data());
      }
      err = errno;
    }
    ssize_t ignored = write(report[1], &err, sizeof err);
    (void)ignored;
    // _exit skips the exit handlers and stdio buffers copied from the test process, which exit
    // would run and flush a second time.
    _exit(127);
  }
  // With its own write end open, the parent would never see end of file in the read below.
  close(report[1]);
  pid_ = pid;
  int err = 0;
  ssize_t got;
  do {
    got = read(report[0], &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof err)) {
    start_error_ = "cannot start " + options_.argv[0] + ": " + std::strerror(err);
    Reap(true);
    pid_ = -1;
    return;
  }
  // The descriptor turns readable when the program ends, so one poll can wait for output and exit
  // together. If the call fails, it is -1 and Pump falls back to waitpid.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

PtySession::~PtySession() {
  if (pid_ > 0 && !exited_) {
    // The program leads its own process group: a shell's children go with it.
    kill(-pid_, SIGKILL);
    Reap(true);
  }
  if (pidfd_ >= 0) close(pidfd_);
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

void PtySession::Append(std::string_view bytes) {
  output_.append(bytes);
  screen_.Feed(bytes);
}

// Does one round: waits for output or exit, reads all that is there, then checks for the exit.
// True means more may come. A bare loop on Pump(now) therefore ends only after the exit, once a
// round brings nothing; start one only when exited_ is set, or it spins.
bool PtySession::Pump(SteadyClock::time_point deadline) {
  if (master_ < 0) return false;
  // poll skips negative descriptors. The pidfd stays readable after the exit and would wake every
  // later call at once.
  pollfd fds[2] = {{master_, POLLIN, 0}, {exited_ ? -1 : pidfd_, POLLIN, 0}};
  // Without a pidfd the exit is noticed by looking again now and then.
  int timeout = PollMs(deadline);
  if (pidfd_ < 0 && !exited_) timeout = std::min(timeout, 5);
  int n = poll(fds, 2, timeout);
  if (n < 0) return errno == EINTR;
  bool got = false;
  if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
    char buf[4096];
    ssize_t r;
    while ((r = read(master_, buf, sizeof buf)) > 0) {
      Append(std::string_view(buf, static_cast<size_t>(r)));
      got = true;
    }
  }
  if (!exited_ && (pidfd_ < 0 || (fds[1].revents & POLLIN) != 0)) Reap(false);
  return got || !exited_;
}

// Returns whether the program has ended, now or earlier. Once collected, its pid may pass to
// another process, so waitpid must not run again.
bool PtySession::Reap(bool block) {
  if (pid_ <= 0 || exited_) return exited_;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r != pid_) return false;
  exited_ = true;
  if (WIFSIGNALED(status)) {
    term_signal_ = WTERMSIG(status);
    // Follows the shell's convention: SIGKILL, which is 9, becomes 137.
    exit_status_ = 128 + term_signal_;
  } else {
    exit_status_ = WEXITSTATUS(status);
  }
  return true;
}

std::string PtySession::Describe() const {
  return "\n--- output so far ---\n" + Printable(output_) + "\n--- screen ---\n" + screen_.Text() +
         "\n---";
}

::testing::AssertionResult PtySession::WaitFor(std::string_view text) {
  return WaitFor(text, options_.timeout);
}

::testing::AssertionResult PtySession::WaitFor(std::string_view text,
                                               std::chrono::milliseconds timeout) {
  if (!Started()) return ::testing::AssertionFailure() << "not started: " << start_error_;
  auto deadline = SteadyClock::now() + timeout;
  while (true) {
    size_t at = output_.find(text, search_from_);
    if (at != std::string::npos) {
      // The next search starts behind this match, so waits consume output in order. On "ab ab" the
      // first wait for "ab" sets 2; the second matches at 3 and sets 5.
      search_from_ = at + text.size();
      return ::testing::AssertionSuccess();
    }
    if (SteadyClock::now() >= deadline) break;
    if (exited_) {
      // The program is gone: what it wrote is all there will be.
      while (Pump(SteadyClock::now())) {
      }
      // The drain may have brought the text. The top of the loop finds it before the deadline is
      // tested, so a late match still counts.
      if (output_.find(text, search_from_) != std::string::npos) continue;
      return ::testing::AssertionFailure()
             << "the program ended (status " << exit_status_ << ") without writing \""
             << Printable(text) << "\"" << Describe();
    }
    Pump(deadline);
  }
  return ::testing::AssertionFailure()
         << "timed out after " << timeout.count() << " ms waiting for \"" << Printable(text) << "\""
         << Describe();
}

::testing::AssertionResult PtySession::WaitForScreen(std::string_view text) {
  if (!Started()) return ::testing::AssertionFailure() << "not started: " << start_error_;
  auto deadline = SteadyClock::now() + options_.timeout;
  // Looks at the screen as it is now: text already overwritten does not count, and a match
  // consumes nothing.
  while (screen_.Text().find(text) == std::string::npos) {
    if (SteadyClock::now() >= deadline || (exited_ && !Pump(SteadyClock::now()))) {
      return ::testing::AssertionFailure()
             << "the screen never showed \"" << Printable(text) << "\"" << Describe();
    }
    Pump(deadline);
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult PtySession::WaitForRawMode() {
  if (!Started()) return ::testing::AssertionFailure() << "not started: " << start_error_;
  // Raw mode here means that ECHO and ICANON are both off; either one still set keeps the loop
  // going.
  auto deadline = SteadyClock::now() + options_.timeout;
  // Settings changes send no event to this side: look again every few milliseconds.
  while ((Settings().c_lflag & (ECHO | ICANON)) != 0) {
    if (SteadyClock::now() >= deadline || exited_) {
      return ::testing::AssertionFailure() << "the terminal never went into raw mode (settings "
                                           << SettingsString(Settings()) << ")" << Describe();
    }
    Pump(std::min(deadline, SteadyClock::now() + std::chrono::milliseconds(2)));
  }
  return ::testing::AssertionSuccess();
}

void PtySession::Send(std::string_view bytes) {
  if (!Started()) {
    ADD_FAILURE() << "Send on a program that did not start: " << start_error_;
    return;
  }
  auto deadline = SteadyClock::now() + options_.timeout;
  while (!bytes.empty()) {
    ssize_t w = write(master_, bytes.data(), bytes.size());
    if (w > 0) {
      // The terminal may take just part of the bytes. Being accepted here does not mean that the
      // program has read them.
      bytes.remove_prefix(static_cast<size_t>(w));
      continue;
    }
    if (w < 0 && errno != EAGAIN && errno != EINTR) {
      ADD_FAILURE() << "writing to the terminal: " << std::strerror(errno);
      return;
    }
    if (SteadyClock::now() >= deadline) {
      ADD_FAILURE() << "timed out typing into the terminal" << Describe();
      return;
    }
    // The program is not reading: keep its output flowing so that it cannot block on us.
    pollfd fds[1] = {{master_, POLLIN | POLLOUT, 0}};
    poll(fds, 1, std::min(PollMs(deadline), 50));
    Pump(SteadyClock::now());
  }
}

void PtySession::Signal(int sig) {
  // Reaches the program alone, not its process group. After the exit the pid may be reused, so
  // nothing is sent.
  if (pid_ > 0 && !exited_) kill(pid_, sig);
}

void PtySession::Resize(unsigned short cols, unsigned short rows) {
  winsize ws{};
  ws.ws_col = cols;
  ws.ws_row = rows;
  // A changed size makes the kernel send SIGWINCH to the terminal's foreground process group.
  if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &ws);
}

int PtySession::ExitStatus() {
  if (!Started()) {
    ADD_FAILURE() << "ExitStatus of a program that did not start: " << start_error_;
    return -1;
  }
  auto deadline = SteadyClock::now() + options_.timeout;
  // Pump has to run while waiting: a program blocked on a full terminal buffer would never get to
  // its exit.
  while (!exited_) {
    if (SteadyClock::now() >= deadline) {
      ADD_FAILURE() << "timed out waiting for the program to end" << Describe();
      kill(-pid_, SIGKILL);
      // With the exit recorded, the destructor neither signals nor waits again.
      Reap(true);
      return -1;
    }
    Pump(deadline);
  }
  // The program is gone; whatever it wrote is already in the terminal's buffer.
  while (Pump(SteadyClock::now())) {
  }
  return exit_status_;
}

termios PtySession::Settings() const {
  // Without a terminal all flags stay zero, which looks like raw mode, so callers must check
  // Started() first, as WaitForRawMode does.
  termios t{};
  if (slave_ >= 0) tcgetattr(slave_, &t);
  return t;
}

}  // namespace velkorin::testsupport
