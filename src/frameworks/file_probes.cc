/*
 * Answers questions about the file system through stat and readdir, turning failures into false,
 * zero or an empty list instead of an error. A search starts in FindFiles at depth 0 and recurses
 * through FindFilesRecursive, which takes sorted entries from ListDirSorted and builds their paths
 * with JoinPath. The existence tests follow symbolic links but the listing does not, which keeps a
 * search out of link cycles.
 */
#include "frameworks/file_probes.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "fileutil/fileutil.h"

namespace velkorin::frameworks {

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool DirExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

uintmax_t RegularFileBytes(const std::vector<std::string>& paths) {
  uintmax_t total = 0;
  for (const std::string& path : paths) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      total += static_cast<uintmax_t>(st.st_size);
    }
  }
  return total;
}

std::string CleanPath(std::string_view path) { return fileutil::CleanPath(path); }

std::string JoinPath(std::string_view dir, std::string_view name) {
  // CleanPath would turn "" into ".", so two empty parts are caught here and stay empty.
  if (dir.empty()) return name.empty() ? std::string() : CleanPath(name);
  if (name.empty()) return CleanPath(dir);
  std::string joined(dir);
  joined += '/';
  joined += name;
  return CleanPath(joined);
}

std::vector<std::pair<std::string, bool>> ListDirSorted(const std::string& dir) {
  std::vector<std::pair<std::string, bool>> entries;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return entries;
  while (const struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = false;
    // Some file systems do not report an entry's type. The fallback is lstat and not stat, so a
    // link to a folder stays a non-folder, as it does with DT_LNK.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      is_dir = ::lstat(JoinPath(dir, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    } else {
      is_dir = e->d_type == DT_DIR;
    }
    entries.emplace_back(std::move(name), is_dir);
  }
  ::closedir(d);
  std::sort(entries.begin(), entries.end());
  return entries;
}

void FindFilesRecursive(const std::string& root, const std::string& dir, std::string_view file_name,
                        int depth, int max_depth, const DirSkipPredicate& skip,
                        std::vector<std::string>& result) {
  // The root has depth 0, so with a max_depth of 4 folders four levels down are still listed and
  // those at level five are not.
  if (depth > max_depth) return;
  for (const auto& [name, is_dir] : ListDirSorted(dir)) {
    std::string path = JoinPath(dir, name);
    if (is_dir) {
      if (skip && skip(name)) continue;
      FindFilesRecursive(root, path, file_name, depth + 1, max_depth, skip, result);
    } else if (name == file_name) {
      result.push_back(std::move(path));
    }
  }
}

std::vector<std::string> FindFiles(const std::string& root, std::string_view file_name,
                                   int max_depth, const DirSkipPredicate& skip) {
  std::vector<std::string> result;
  FindFilesRecursive(root, root, file_name, 0, max_depth, skip, result);
  return result;
}

}  // namespace velkorin::frameworks
