/*
 * One atomic flag, raised and never lowered here, decides whether FinishProcess returns to its
 * caller or leaves through _Exit.
 */
#include "platform/abandoned.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ostream>

namespace velkorin::platform {
namespace {
std::atomic<bool> abandoned{false};
}  // namespace

void MarkWorkAbandoned() { abandoned.store(true, std::memory_order_release); }

bool WorkWasAbandoned() { return abandoned.load(std::memory_order_acquire); }

int FinishProcess(int status, std::ostream& out, std::ostream& err) {
  if (!WorkWasAbandoned()) return status;
  // _Exit does not flush buffered output, so text still held in the streams has to go out first.
  out.flush();
  err.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace velkorin::platform
