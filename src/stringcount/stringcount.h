// A quick estimate of how many translatable strings one localization file holds, by framework,
// without the full parsing of the file adapters (the label beside each source path in `init`).
// The counters read the file themselves and never change it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "clierror/error.h"

namespace velkorin::stringcount {

/// The number of strings in the file `path` of `framework` (compared exactly): Android resource
/// XML ("android"), Apple resources by the path's ending ("ios"), top-level JSON keys ("react",
/// "react-native", "flutter", "go-i18n") or PO messages ("phoenix"). Any other name fails with
/// "unsupported framework: <name>"; a file that cannot be read fails with the read error.
clierror::Result<int64_t> Count(std::string_view framework, const std::string& path);

/// The label of a count: "" for 0 or less, "1 string", otherwise "<count> strings" (fixed
/// English text).
std::string FormatCount(int64_t count);

}  // namespace velkorin::stringcount
