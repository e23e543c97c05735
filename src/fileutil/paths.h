// Lexical path helpers of the package, with the meaning the rest of the program expects of a
// clean path: no empty, "." or resolvable ".." elements, no trailing slash.
#pragma once

#include <string>
#include <string_view>

namespace velkorin::fileutil::internal {

/// The shortest lexical equivalent of `path` ("" gives ".").
std::string CleanPath(std::string_view path);
/// The folder part of `path`, cleaned ("strings.xml" gives ".", "/x" gives "/").
std::string DirName(std::string_view path);
/// The last element of `path` after trailing slashes are removed ("" gives ".", "///" gives "/").
std::string BaseName(std::string_view path);
/// The raw folder part of `path`, everything before its last slash, uncleaned (so that a
/// symbolic link inside it keeps its meaning): "a/b" gives "a", "b" gives ".", "/b" gives "/".
std::string RawDir(std::string_view path);

}  // namespace velkorin::fileutil::internal
