// Whether prompts and spinners may be shown at all.
#pragma once

#include "platform/iostreams.h"
#include "tui/style.h"

namespace velkorin::ui {

/// Whether `fd` is a terminal (isatty): a file or /dev/null is not, even though the latter is a
/// character device.
bool IsTerminal(int fd);

/// False when CI is set to a non-empty value, when GITHUB_ACTIONS is "true", or when standard
/// input or standard output of `io` is not a terminal; true otherwise.
bool SupportsInteractiveUI(const platform::IOStreams& io, const tui::EnvLookup& env = tui::GetEnv);
/// SupportsInteractiveUI for the process's own streams.
bool SupportsInteractiveUI();

/// Whether TERM says "dumb": a terminal that takes plain lines only (no cursor movement, no
/// animation).
bool IsDumbTerminal(const tui::EnvLookup& env = tui::GetEnv);

}  // namespace velkorin::ui
