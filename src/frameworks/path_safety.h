// Safety checks every adapter makes before it writes a target file:
//  - EnsureWriteInsideProject: a target whose real location (after every symbolic link on its
//    way, also a dangling one) lies outside the project root is refused, so a symlinked file or
//    folder in a cloned repository can never make a write leave the project.
//  - EnsureTargetIsNotSource: a target that is the source file itself is refused (for example
//    source language "en-US", target "en" and a language-named file), so the source catalog is
//    never overwritten.
// Call both (EnsureSafeTargetPath does) on every path an update or write will touch (the
// GetWritePaths result), before any file is written, and return the error unchanged.
#pragma once

#include <string>

#include "clierror/error.h"
#include "fileutil/fileutil.h"

namespace velkorin::frameworks {

/// The absolute path `path` really names, every symbolic link on the way followed (the one
/// resolver of fileutil).
using fileutil::ResolveRealPath;

/// Succeeds when `target_path` really lies inside `project_root` (empty: the working directory,
/// where every command runs). Otherwise "refusing to write <target>: its real location <real>
/// is outside the project <root>".
clierror::Status EnsureWriteInsideProject(const std::string& target_path,
                                          const std::string& project_root = "");

/// Succeeds unless `target_path` and `source_path` are the same file (same real path, or the
/// same file reached through another name). Otherwise "refusing to write <target>: it is the
/// source file <source>".
clierror::Status EnsureTargetIsNotSource(const std::string& target_path,
                                         const std::string& source_path);

/// Both checks for one write: `target_path` must really lie inside `project_root` (empty: the
/// working directory) and must not be the source file `source_path`.
clierror::Status EnsureSafeTargetPath(const std::string& target_path,
                                      const std::string& source_path,
                                      const std::string& project_root = "");

}  // namespace velkorin::frameworks
