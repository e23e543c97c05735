// Capture of the warnings the program reports through platform::Warn, for a scope.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/scoped_override.h"
#include "platform/warnings.h"

namespace velkorin::testsupport {

/// Points the warning sink at a list for its lifetime; the earlier sink comes back at the end.
class CapturedWarnings {
 public:
  CapturedWarnings();
  CapturedWarnings(const CapturedWarnings&) = delete;
  CapturedWarnings& operator=(const CapturedWarnings&) = delete;

  /// The lines reported so far, line feeds included, in the order reported.
  std::vector<std::string> lines() const;
  /// Every line reported so far, joined.
  std::string text() const;
  /// Forgets the lines reported so far.
  void Clear();

 private:
  struct State {
    mutable std::mutex mu;
    std::vector<std::string> lines;
  };
  std::shared_ptr<State> state_;
  platform::ScopedOverride<platform::WarningSink> override_;
};

}  // namespace velkorin::testsupport
