// The per-user folder, whole-file reads and the cross-process lock.
#include "fileutil/fileutil.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/syserror.h"

namespace velkorin::fileutil {

using clierror::Fail;
using platform::SystemError;

namespace {

// A folder taken from the environment counts only when it is absolute: a relative one would
// put private state wherever the command happens to run, possibly inside a project.
std::optional<std::string> AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

std::optional<std::string> PasswordDatabaseHome() {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 4096);
  for (;;) {
    struct passwd pw;
    struct passwd* found = nullptr;
    int rc = getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found);
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
      return std::nullopt;
    }
    return std::string(found->pw_dir);
  }
}

}  // namespace

clierror::Result<std::string> ConfigDir(std::initializer_list<std::string_view> elements) {
  std::string base;
  if (auto xdg = AbsoluteEnv("XDG_CONFIG_HOME")) {
    base = *xdg;
  } else if (auto home = AbsoluteEnv("HOME")) {
    base = *home + "/.config";
  } else if (auto pw_home = PasswordDatabaseHome()) {
    base = *pw_home + "/.config";
  } else {
    // A shared temporary folder is no substitute: another local user could own the folder
    // and read or plant the credentials and locks.
    return Fail(clierror::Plain(
        "cannot find the per-user configuration folder: neither $XDG_CONFIG_HOME nor $HOME "
        "names an absolute folder, and the password database gives no home folder for this "
        "user"));
  }
  std::string joined = base + "/velkorin";
  for (std::string_view e : elements) {
    if (e.empty()) continue;
    joined += '/';
    joined += e;
  }
  return CleanPath(joined);
}

bool HasParentDir(std::string_view path, std::string_view name) {
  return BaseName(DirName(path)) == name;
}

namespace {

// Opens `path` for reading, retried when a signal interrupts the call.
clierror::Result<int> OpenToRead(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(SystemError("open", path, errno));
  return fd;
}

// Reads up to `want` bytes of `fd` into `into`: fewer only at the end of the file or on an
// error, which is left in `err`.
size_t ReadUpTo(int fd, char* into, size_t want, int& err) {
  size_t got = 0;
  while (got < want && err == 0) {
    const ssize_t n = ::read(fd, into + got, want - got);
    if (n == 0) break;
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (errno != EINTR) {
      err = errno;
    }
  }
  return got;
}

// The size of `fd` when it is a regular file that is not empty.
std::optional<size_t> RegularSize(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return std::nullopt;
  return static_cast<size_t>(st.st_size);
}

// Appends what is left of `fd` to `text`, in pieces; an error is left in `err`.
void AppendRest(int fd, std::string& text, int& err) {
  char buf[64 * 1024];
  while (err == 0) {
    const size_t n = ReadUpTo(fd, buf, sizeof buf, err);
    if (n == 0) break;
    text.append(buf, n);
  }
}

// Reads `fd` into the memory `place` gives, as ReadFileInto does; an error is left in `err`.
std::optional<size_t> ReadInto(int fd, const std::function<char*(size_t)>& place, int& err) {
  std::string aside;  // a file that cannot be read in place is read here first
  if (const std::optional<size_t> expected = RegularSize(fd)) {
    char* into = place(*expected);
    if (into == nullptr) return std::nullopt;
    const size_t got = ReadUpTo(fd, into, *expected, err);
    char more;
    if (err != 0 || got < *expected || ReadUpTo(fd, &more, 1, err) == 0) return got;
    // It grew as it was read: what is in place and the rest are read aside.
    aside.assign(into, got);
    aside += more;
  }
  AppendRest(fd, aside, err);
  char* into = err == 0 ? place(aside.size()) : nullptr;
  if (into == nullptr) return std::nullopt;
  std::copy(aside.begin(), aside.end(), into);
  return aside.size();
}

}  // namespace

clierror::Result<std::string> ReadFile(const std::string& path) {
  clierror::Result<int> fd = OpenToRead(path);
  if (!fd) return Fail(fd.error());
  // A regular file is read straight into a text of its size, which is not zeroed first; what it
  // holds beyond that (it grew meanwhile), and anything that is no regular file, is read in
  // pieces and appended.
  std::string content;
  int err = 0;
  if (const std::optional<size_t> expected = RegularSize(*fd)) {
    content.reserve(*expected);
    // The size handed to the callback is not used: the C++ library of GCC 12 hands over the
    // capacity there when it has to grow the text.
    content.resize_and_overwrite(
        *expected, [&](char* into, size_t) { return ReadUpTo(*fd, into, *expected, err); });
  }
  AppendRest(*fd, content, err);
  ::close(*fd);
  if (err != 0) return Fail(SystemError("read", path, err));
  return content;
}

clierror::Result<std::optional<size_t>> ReadFileInto(const std::string& path,
                                                     const std::function<char*(size_t)>& place) {
  clierror::Result<int> fd = OpenToRead(path);
  if (!fd) return Fail(fd.error());
  int err = 0;
  const std::optional<size_t> placed = ReadInto(*fd, place, err);
  ::close(*fd);
  if (err != 0) return Fail(SystemError("read", path, err));
  return placed;
}

FileLock::FileLock(std::string path) : path_(std::move(path)) {}

FileLock::~FileLock() { (void)Unlock(); }

clierror::Status FileLock::Lock(const std::function<void()>& on_wait) {
  if (fd_ >= 0) {
    return Fail(clierror::Plain("failed to acquire lock on " + path_ +
                                ": the lock is already held by this FileLock"));
  }
  int fd;
  do {
    // The lock file only carries the lock: created owner-only when missing, never truncated.
    fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kPrivateFileMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return Fail(
        clierror::Prefix("failed to open lock file " + path_, SystemError("open", path_, errno)));
  }
  // flock belongs to the open file description, so two FileLocks of one process on the same
  // path exclude each other just as two processes do.
  int rc = ::flock(fd, LOCK_EX | LOCK_NB);
  if (rc != 0 && errno == EWOULDBLOCK) {
    if (on_wait) on_wait();
    rc = -1;
    errno = EINTR;
  }
  while (rc != 0 && errno == EINTR) rc = ::flock(fd, LOCK_EX);
  if (rc != 0) {
    int err = errno;
    ::close(fd);
    return Fail(
        clierror::Prefix("failed to acquire lock on " + path_, SystemError("flock", "", err)));
  }
  fd_ = fd;
  return {};
}

clierror::Status FileLock::Unlock() {
  if (fd_ < 0) return {};
  int fd = fd_;
  fd_ = -1;
  int unlock_err = ::flock(fd, LOCK_UN) == 0 ? 0 : errno;
  int close_err = ::close(fd) == 0 ? 0 : errno;
  if (unlock_err != 0) {
    return Fail(clierror::Prefix("failed to release lock on " + path_,
                                 SystemError("flock", "", unlock_err)));
  }
  if (close_err != 0) return Fail(SystemError("close", path_, close_err));
  return {};
}

}  // namespace velkorin::fileutil
