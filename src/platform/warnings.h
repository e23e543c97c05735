// The one place where lower layers report problems that do not stop their work (a skipped key,
// a dropped plural form, an unreadable lockfile backup). A run points the sink at its own error
// stream; nothing below main writes to the process's streams itself.
#pragma once

#include <functional>
#include <string_view>

namespace velkorin::platform {

/// Receives one complete warning line, line feed included.
using WarningSink = std::function<void(std::string_view line)>;

/// The sink in use. By default warnings are dropped until main (or a test, through
/// ScopedOverride) sets one; calls are serialised by Warn, so a sink need not lock.
WarningSink& warning_sink();

/// Passes `line` to the sink in use under one lock; safe from any thread.
void Warn(std::string_view line);

}  // namespace velkorin::platform
