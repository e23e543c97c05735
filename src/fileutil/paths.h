// Lexical path helpers: "/"-separated paths cleaned and taken apart without asking the file
// system. They come in two kinds. CleanPath, DirName and BaseName clean as Go's filepath package
// does (no empty, "." or resolvable ".." elements, no trailing slash). RawDir and RawBase only
// cut at the last slash and keep the rest as written, for callers where a symbolic link in the
// folder part must keep its meaning or where a name is wanted exactly as it stands.
#pragma once

#include <string>
#include <string_view>

namespace velkorin::fileutil {

/// The shortest lexical equivalent of `path`: doubled "/" and "." elements removed, ".." folded
/// into the element before it, no trailing slash; "" gives ".".
std::string CleanPath(std::string_view path);

/// The folder part of `path`, cleaned ("strings.xml" gives ".", "/x" gives "/"; Go's
/// filepath.Dir).
std::string DirName(std::string_view path);

/// The last element of `path` once trailing slashes are removed ("a/b/" gives "b", "" gives ".",
/// "///" gives "/"; Go's filepath.Base).
std::string BaseName(std::string_view path);

/// The raw folder part of `path`, everything before its last slash, uncleaned (so that a
/// symbolic link inside it keeps its meaning): "a/b" gives "a", "b" gives ".", "/b" gives "/".
std::string RawDir(std::string_view path);

/// The raw last element of `path`, everything after its last slash (all of it when it has none;
/// "" when it ends in a slash). Points into `path`.
std::string_view RawBase(std::string_view path);

}  // namespace velkorin::fileutil
