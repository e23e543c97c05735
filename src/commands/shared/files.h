// The names of the files a command reads and writes in the working directory.
#pragma once

#include <string_view>

namespace velkorin::commands {

/// The project's configuration and lockfile, named relative to the working directory (never
/// searched for in parent folders).
inline constexpr std::string_view kConfigFileName = ".velkorin.yml";
inline constexpr std::string_view kLockfileName = ".velkorin.lock";

}  // namespace velkorin::commands
