// File-system probes of the detectors: existence tests and a bounded search for a file name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkorin::frameworks {

/// Whether the file system can describe `path` (a file or a folder; symbolic links followed).
bool FileExists(const std::string& path);

/// Whether `path` can be described and is a folder (symbolic links followed); false on any error.
bool DirExists(const std::string& path);

/// The bytes of those of `paths` that are regular files (symbolic links followed); a folder, a
/// missing path or one that cannot be described counts 0.
uintmax_t RegularFileBytes(const std::vector<std::string>& paths);

/// Tells, from a folder's name (not its path), whether a search skips that folder.
using DirSkipPredicate = std::function<bool(std::string_view dir_name)>;

/// The paths of every file named exactly `file_name` (letter case counts) in `root` and its
/// folders down to `max_depth` levels below it: depth first, each folder's entries in byte order
/// of their names. Folders that `skip` rejects (may be empty) and symbolic links to folders are
/// not entered; unreadable folders are passed over silently.
std::vector<std::string> FindFiles(const std::string& root, std::string_view file_name,
                                   int max_depth, const DirSkipPredicate& skip);

/// The search behind FindFiles: appends to `result` the matches in `dir`, which lies `depth`
/// levels below `root`. `root` is handed on unchanged.
void FindFilesRecursive(const std::string& root, const std::string& dir, std::string_view file_name,
                        int depth, int max_depth, const DirSkipPredicate& skip,
                        std::vector<std::string>& result);

/// The shortest lexical form of `path`: doubled "/" and "." elements removed, ".." folded into
/// the element before it, "" becomes "." (the path rules of Go's filepath.Clean).
std::string CleanPath(std::string_view path);

/// `dir` and `name` joined with "/" and cleaned; empty elements are left out.
std::string JoinPath(std::string_view dir, std::string_view name);

/// The entries of `dir` as (name, is a folder by its own type) in byte order of their names;
/// an unreadable folder gives an empty list. Symbolic links are never folders here.
std::vector<std::pair<std::string, bool>> ListDirSorted(const std::string& dir);

}  // namespace velkorin::frameworks
