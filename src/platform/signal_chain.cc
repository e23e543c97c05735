/*
 * Puts one handler in front of those already installed, saving each displaced action in a table
 * indexed by signal number, and passes a signal on to such a saved action.
 */
#include "platform/signal_chain.h"

namespace velkorin::platform {

void ChainSignalHandler(std::span<const int> signals, SignalHandler handler,
                        struct sigaction (&previous)[NSIG], bool (*installed)[NSIG]) {
  for (int sig : signals) {
    struct sigaction before {};
    if (::sigaction(sig, nullptr, &before) != 0) continue;
    // An ignored signal stays ignored, and its slots in both tables are left untouched.
    if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_IGN) continue;
    // Saved before the new handler goes in, so a signal arriving at once finds its predecessor.
    previous[sig] = before;
    struct sigaction ours {};
    ours.sa_sigaction = handler;
    ours.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&ours.sa_mask);
    // Keeps the other signals of the set from interrupting the handler.
    for (int other : signals) sigaddset(&ours.sa_mask, other);
    const bool made = ::sigaction(sig, &ours, nullptr) == 0;
    if (installed != nullptr) (*installed)[sig] = made;
  }
}

bool PassOnSignal(int sig, siginfo_t* info, void* context, const struct sigaction& previous) {
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(sig, info, context);
    return true;
  }
  if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL &&
      previous.sa_handler != SIG_IGN) {
    previous.sa_handler(sig);
    return true;
  }
  // If sig is blocked, as it is inside its own handler here, the raised signal stays pending and
  // the default action follows only after the handler returns.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
  return false;
}

}  // namespace velkorin::platform
