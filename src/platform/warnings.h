// The one place where lower layers report problems that do not stop their work (a skipped key,
// a dropped plural form, an unreadable lockfile backup). A run points the sink at its own error
// stream; nothing below main writes to the process's streams itself.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkorin::platform {

/// Receives one complete warning line, line feed included.
using WarningSink = std::function<void(std::string_view line)>;

/// The sink in use. By default warnings are dropped until main (or a test, through
/// ScopedOverride) sets one; calls are serialised by Warn, so a sink need not lock.
WarningSink& warning_sink();

/// Passes `line` to the sink in use under one lock; safe from any thread. On a thread with a
/// WarningCapture, the capture keeps the line instead.
void Warn(std::string_view line);

/// Keeps the warnings of the thread it is made on while it lives: work done side by side hands
/// them on afterwards in an order that does not depend on which thread ran first.
class WarningCapture {
 public:
  WarningCapture();
  ~WarningCapture();
  WarningCapture(const WarningCapture&) = delete;
  WarningCapture& operator=(const WarningCapture&) = delete;

  /// The lines kept so far, in the order warned; the capture is emptied.
  std::vector<std::string> Take() { return std::exchange(lines_, {}); }

 private:
  friend void Warn(std::string_view line);
  std::vector<std::string> lines_;
  WarningCapture* outer_;
};

}  // namespace velkorin::platform
