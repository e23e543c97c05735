// Waits of tests for the event a step stands for (a condition, a file, a process's end), each
// with a generous hang limit that only keeps a broken run from hanging the suite.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace velkorin::testsupport {

/// How long a test waits for an event before it gives up: far beyond any loaded machine.
inline constexpr std::chrono::seconds kHangLimit{60};

/// Returns true as soon as `condition` holds (checked again every millisecond or so), false
/// when it still does not once `hang_limit` has passed.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds hang_limit = kHangLimit);

/// Returns true once a file (or folder) `path` exists; false after `hang_limit`.
bool WaitForFile(const std::string& path, std::chrono::milliseconds hang_limit = kHangLimit);

/// Returns true once the process `pid` has ended (exited and not yet reaped counts as ended, so
/// this works for a process this one does not wait for); false after `hang_limit`. Needs no
/// parenthood: the wait is on a process file descriptor.
bool WaitForProcessEnd(pid_t pid, std::chrono::milliseconds hang_limit = kHangLimit);

}  // namespace velkorin::testsupport
