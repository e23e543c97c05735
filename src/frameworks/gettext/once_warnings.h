// Warnings given once: the gettext adapter reads a target at the scan, at the check and at the
// write, and tells about each problem of it once.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace velkorin::frameworks::gettext {

/// Gives each warning line once: a line given before through the same object is dropped. Safe
/// to use from several threads.
class OnceWarnings {
 public:
  /// Passes `line` to platform::Warn unless it was given before.
  void Warn(std::string line);

 private:
  std::mutex mu_;
  std::set<std::string, std::less<>> given_;
};

/// `line` through `once`, or straight to platform::Warn without one.
void WarnThrough(OnceWarnings* once, std::string line);

}  // namespace velkorin::frameworks::gettext
