// Handlers of this program's own that run before the action a signal had, for the signals that
// end a run: a handler tidies up (a temporary file, the terminal's mode), then the signal takes
// the course it had before.
#pragma once

#include <signal.h>

#include <span>

namespace velkorin::platform {

/// The handler type of SA_SIGINFO.
using SignalHandler = void (*)(int sig, siginfo_t* info, void* context);

/// Makes `handler` the action of each of `signals` that is not ignored (a hang-up ignored under
/// nohup stays ignored), with every one of `signals` blocked while it runs, and keeps the action
/// each had in `previous[sig]`. Gives in `installed[sig]`, when given, whether it was made.
void ChainSignalHandler(std::span<const int> signals, SignalHandler handler,
                        struct sigaction (&previous)[NSIG], bool (*installed)[NSIG] = nullptr);

/// Takes for `sig` the action `previous` it had before this program's handler: calls its
/// handler, or, where it had none, raises `sig` again under the default action, which is
/// delivered (ending the process) as soon as the calling handler returns, since the signal is
/// blocked while it runs. Async-signal-safe. Gives whether a handler of the earlier action was
/// called.
bool PassOnSignal(int sig, siginfo_t* info, void* context, const struct sigaction& previous);

}  // namespace velkorin::platform
