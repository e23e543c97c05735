#include "frameworks/gettext/once_warnings.h"

#include "platform/warnings.h"

namespace velkorin::frameworks::gettext {

void OnceWarnings::Warn(std::string line) {
  std::lock_guard<std::mutex> lock(mu_);
  // Warned under the lock, so a line another thread gives at once is not given twice.
  if (given_.insert(line).second) platform::Warn(line);
}

void WarnThrough(OnceWarnings* once, std::string line) {
  if (once != nullptr) {
    once->Warn(std::move(line));
  } else {
    platform::Warn(line);
  }
}

}  // namespace velkorin::frameworks::gettext
