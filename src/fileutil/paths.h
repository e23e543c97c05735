// Lexical path helpers of the package, with the meaning the rest of the program expects of a
// clean path: no empty, "." or resolvable ".." elements, no trailing slash.
#pragma once

#include <string>
#include <string_view>

namespace velkorin::fileutil::internal {

/// The last element of `path` after trailing slashes are removed ("" gives ".", "///" gives "/").
std::string BaseName(std::string_view path);

}  // namespace velkorin::fileutil::internal
