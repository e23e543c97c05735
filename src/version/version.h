// The build's identity, fixed when the program is built and never changed at run time.
#pragma once

#include <string_view>

namespace velkorin::version {

/// The release version, from the project's version (for example "1.0.0").
extern const std::string_view Version;
/// The abbreviated source revision, or "none" when the source was not a git checkout.
extern const std::string_view Commit;
/// The build time in UTC, RFC 3339 without fractions (2026-06-17T17:38:07Z), or "unknown".
extern const std::string_view Date;

}  // namespace velkorin::version
