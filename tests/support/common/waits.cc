/*
 * Waits that end on an event or at a time limit, measured on the steady clock so that changes of
 * the calendar time do not matter. WaitForProcessEnd blocks on a process file descriptor and falls
 * back to polling /proc through WaitUntil when it cannot get one.
 */
#include "tests/support/common/waits.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

namespace velkorin::testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Whether /proc shows `pid` gone or a zombie (for systems without process file descriptors).
bool EndedInProc(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The program name stands in brackets and may itself hold ")", so the last one counts. In "42
  // (a) b) Z" it is at 8, and the state letter at 10.
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

}  // namespace

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds hang_limit) {
  const Clock::time_point give_up = Clock::now() + hang_limit;
  // The condition is tested before the time, so one that already holds succeeds even with a limit
  // of zero.
  while (!condition()) {
    if (Clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool WaitForFile(const std::string& path, std::chrono::milliseconds hang_limit) {
  return WaitUntil(
      [&] {
        std::error_code ec;
        return std::filesystem::exists(path, ec);
      },
      hang_limit);
}

bool WaitForProcessEnd(pid_t pid, std::chrono::milliseconds hang_limit) {
  if (pid <= 0) return true;
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) {
    // ESRCH means there is no such process, so it has already ended.
    if (errno == ESRCH) return true;
    return WaitUntil([pid] { return EndedInProc(pid); }, hang_limit);
  }
  // The descriptor turns readable when the process ends.
  const Clock::time_point give_up = Clock::now() + hang_limit;
  bool ended = false;
  for (;;) {
    // Worked out anew each round, so a poll interrupted by a signal does not lengthen the whole
    // wait.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int n = poll(&p, 1, static_cast<int>(left));
    if (n > 0) {
      ended = true;
      break;
    }
    if (n < 0 && errno != EINTR) break;
  }
  close(fd);
  return ended;
}

}  // namespace velkorin::testsupport
