#include "platform/warnings.h"

#include <mutex>

namespace velkorin::platform {
namespace {

std::mutex& WarningMutex() {
  static std::mutex mu;
  return mu;
}

}  // namespace

WarningSink& warning_sink() {
  static WarningSink sink;
  return sink;
}

void Warn(std::string_view line) {
  std::lock_guard<std::mutex> lock(WarningMutex());
  if (const WarningSink& sink = warning_sink()) sink(line);
}

}  // namespace velkorin::platform
