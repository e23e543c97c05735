// Work left running on its own thread when the user stops waiting for it (a scan behind a
// spinner interrupted with Ctrl+C). Such a thread may still be using the process's shared
// tables when main returns, so the process then ends without running static destructors.
#pragma once

#include <iosfwd>

namespace velkorin::platform {

/// Records that a thread was left running that nobody will join.
void MarkWorkAbandoned();

/// Whether any thread was abandoned in this process.
bool WorkWasAbandoned();

/// Ends the process with `status`. When work was abandoned, flushes `out`, `err` and the C
/// streams and exits at once, so nothing the abandoned thread still reads is torn down;
/// otherwise returns `status` for main to return.
int FinishProcess(int status, std::ostream& out, std::ostream& err);

}  // namespace velkorin::platform
