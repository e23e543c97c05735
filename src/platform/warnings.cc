/*
 * Routes each warning to the calling thread's innermost capture, or else to the shared sink under
 * a lock.
 */
#include "platform/warnings.h"

#include <mutex>

namespace velkorin::platform {
namespace {

std::mutex& WarningMutex() {
  static std::mutex mu;
  return mu;
}

thread_local WarningCapture* capture = nullptr;

}  // namespace

WarningCapture::WarningCapture() : outer_(capture) { capture = this; }

// Captures must end in reverse order of creation, on their own thread, or `capture` would dangle.
WarningCapture::~WarningCapture() { capture = outer_; }

WarningSink& warning_sink() {
  static WarningSink sink;
  return sink;
}

void Warn(std::string_view line) {
  if (capture != nullptr) {
    capture->lines_.emplace_back(line);
    return;
  }
  std::lock_guard<std::mutex> lock(WarningMutex());
  if (const WarningSink& sink = warning_sink()) sink(line);
}

}  // namespace velkorin::platform
