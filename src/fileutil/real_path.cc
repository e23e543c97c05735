// Where a path really leads once every symbolic link on its way is followed, and the check that
// a file of the project is never written outside it through a link.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

#include "fileutil/fileutil.h"
#include "platform/syserror.h"

namespace velkorin::fileutil {

namespace {

constexpr int kMaxLinks = 40;

clierror::Result<std::string> WorkingDirectory() {
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return clierror::Fail(platform::SystemError("getwd", "", errno));
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

// Puts the elements of `path` in front of those still waiting, in order, so that a link's target
// is walked before what followed the link. Empty elements are dropped.
void PushComponents(std::deque<std::string>& todo, const std::string& path) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    if (slash > pos) parts.push_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  todo.insert(todo.begin(), parts.begin(), parts.end());
}

// The character after the root must be a slash, or "/proj2" would count as inside "/proj". "/" is
// handled first because it already ends in that slash.
bool IsWithin(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path == root ||
         (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

}  // namespace

clierror::Result<std::string> ResolveRealPath(const std::string& path) {
  std::string start = path;
  if (start.empty() || start.front() != '/') {
    auto cwd = WorkingDirectory();
    if (!cwd) return cwd;
    start = *cwd + "/" + start;
  }
  std::deque<std::string> todo;
  PushComponents(todo, start);
  std::string resolved = "/";
  int links = 0;
  bool missing = false;  // once a component does not exist, nothing below it can be a link
  while (!todo.empty()) {
    std::string part = std::move(todo.front());
    todo.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      // Links before the ".." are already followed, so this steps to the real parent: with "/a/l"
      // leading to "/x/y", "/a/l/.." gives "/x". At "/" it stays there.
      resolved = RawDir(resolved);
      continue;
    }
    std::string candidate = resolved;
    if (candidate.back() != '/') candidate += '/';
    candidate += part;
    if (missing) {
      resolved = std::move(candidate);
      continue;
    }
    struct stat st;
    if (::lstat(candidate.c_str(), &st) != 0) {
      // A missing element is no error, so a file that is yet to be created can be resolved too.
      if (errno != ENOENT && errno != ENOTDIR) {
        return clierror::Fail(platform::SystemError("lstat", candidate, errno));
      }
      missing = true;
      resolved = std::move(candidate);
      continue;
    }
    if (!S_ISLNK(st.st_mode)) {
      resolved = std::move(candidate);
      continue;
    }
    if (++links > kMaxLinks) return clierror::Fail(platform::SystemError("resolve", path, ELOOP));
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n;
    // readlink cuts a long target without an error, so a completely filled buffer may hold only
    // part of it and is doubled.
    while ((n = ::readlink(candidate.c_str(), buf.data(), buf.size())) ==
           static_cast<ssize_t>(buf.size())) {
      buf.resize(buf.size() * 2);
    }
    if (n < 0) return clierror::Fail(platform::SystemError("readlink", candidate, errno));
    std::string target(buf.data(), static_cast<size_t>(n));
    // A relative target continues from `resolved`, which is still the folder holding the link; an
    // absolute one starts again at the root.
    if (!target.empty() && target.front() == '/') resolved.assign(1, '/');
    PushComponents(todo, target);
  }
  return resolved;
}

clierror::Status EnsureWriteInside(const std::string& path, const std::string& root) {
  // Both sides are resolved, so a root that is itself reached through a link still matches.
  // Without a root, the file must really live in or below the folder its path names.
  auto real_root = ResolveRealPath(root.empty() ? RawDir(path) : root);
  if (!real_root) return clierror::Fail(real_root.error());
  auto real = ResolveRealPath(path);
  if (!real) return clierror::Fail(real.error());
  if (IsWithin(*real, *real_root)) return {};
  return clierror::Fail(clierror::Plain("refusing to write " + path + ": its real location " +
                                        *real + " is outside the project " + *real_root));
}

}  // namespace velkorin::fileutil
