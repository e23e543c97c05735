// Whole-file writes that never leave a half-written file, and folder creation that leaves
// existing folders alone.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <climits>
#include <cstdio>
#include <mutex>
#include <optional>

#include "fileutil/fileutil.h"
#include "fileutil/paths.h"
#include "platform/signal_chain.h"
#include "platform/syserror.h"

namespace velkorin::fileutil {

using clierror::Fail;
using platform::SystemError;

WriteCalls& writeCalls() {
  static WriteCalls calls{
      [](int fd, const void* data, size_t size) { return ::write(fd, data, size); },
      [](int fd) { return ::fsync(fd); },
  };
  return calls;
}

AccessCall& accessCall() {
  static AccessCall call = [](const char* path, int mode) {
    return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS);
  };
  return call;
}

namespace {

constexpr int kMaxLinkHops = 40;
// Room left in a file name for the temporary file's prefix and suffix.
constexpr size_t kMaxTempBase = 200;
// What marks a temporary file of this program: ".<name>" + kTempMarker + "<pid>-<random>".
constexpr std::string_view kTempMarker = ".velkorin-tmp-";

bool IsPrivate(mode_t mode) { return (mode & 077) == 0; }

// The temporary files being written, in a fixed table the signal handler reads without locks. A
// slot is free (0), being changed (1) or holds a file (2).
struct TempSlot {
  std::atomic<int> state{0};
  char path[PATH_MAX] = {};
};
constexpr int kTempSlotCount = 16;
TempSlot g_temps[kTempSlotCount];

// Lists `path` for removal on a signal; -1 when it is too long or every slot is taken (the next
// run then removes the file, as after a kill).
int ListTemp(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kTempSlotCount; ++i) {
    int expected = 0;
    if (!g_temps[i].state.compare_exchange_strong(expected, 1)) continue;
    path.copy(g_temps[i].path, path.size());
    g_temps[i].path[path.size()] = '\0';
    g_temps[i].state.store(2, std::memory_order_release);
    return i;
  }
  return -1;
}

void UnlistTemp(int slot) {
  if (slot >= 0) g_temps[slot].state.store(0, std::memory_order_release);
}

constexpr int kRemovingSignals[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction g_previous_action[NSIG];

// Async-signal-safe: unlink only, then the signal takes the course it had before.
void RemoveTempsOnSignal(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  for (TempSlot& slot : g_temps) {
    if (slot.state.load(std::memory_order_acquire) == 2) ::unlink(slot.path);
  }
  platform::PassOnSignal(sig, info, context, g_previous_action[sig]);
  errno = saved_errno;
}

// The location the file at `path` really lives at: symbolic links in the last element are
// followed (also a dangling one, whose target is then created), the folders are left as they
// are, since rename resolves them itself.
clierror::Result<std::string> RealLocation(const std::string& path) {
  std::string p = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    for (;;) {
      ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
      if (n < 0) return Fail(SystemError("readlink", p, errno));
      if (static_cast<size_t>(n) < target.size()) {
        target.resize(static_cast<size_t>(n));
        break;
      }
      target.resize(target.size() * 2);
    }
    if (target.empty()) return Fail(SystemError("readlink", p, ENOENT));
    p = target.front() == '/' ? target : RawDir(p) + "/" + target;
  }
  return Fail(SystemError("open", path, ELOOP));
}

std::string RandomSuffix() {
  static std::atomic<unsigned> counter{0};
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // Uniqueness, not secrecy, is what matters here: O_EXCL catches any clash.
    unsigned v = static_cast<unsigned>(::getpid()) * 2654435761u + counter.fetch_add(1);
    for (auto& b : bytes) {
      b = static_cast<unsigned char>(v);
      v = v * 1103515245u + 12345u;
    }
  }
  char out[13];
  for (size_t i = 0; i < sizeof bytes; ++i) std::snprintf(out + 2 * i, 3, "%02x", bytes[i]);
  return std::string(out, 12);
}

// Creates a fresh temporary file beside `target`; the file is owner-only until the caller
// gives it its final mode.
clierror::Result<std::pair<int, std::string>> CreateTemp(const std::string& target,
                                                         mode_t create_mode) {
  std::string dir = RawDir(target);
  std::string base = BaseName(target);
  if (base.size() > kMaxTempBase) base.resize(kMaxTempBase);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = dir + "/." + base + std::string(kTempMarker) + std::to_string(::getpid()) +
                       "-" + RandomSuffix();
    int fd =
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode);
    if (fd >= 0) return std::pair{fd, name};
    if (errno == EINTR || errno == EEXIST) continue;
    return Fail(SystemError("open", target, errno));
  }
  return Fail(SystemError("open", target, EEXIST));
}

clierror::Status WriteAll(int fd, std::string_view content, const std::string& target) {
  const WriteCalls& calls = writeCalls();
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = calls.write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(SystemError("write", target, errno));
    }
    if (n == 0) return Fail(SystemError("write", target, EIO));
    done += static_cast<size_t>(n);
  }
  int rc;
  do {
    rc = calls.fsync(fd);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return Fail(SystemError("sync", target, errno));
  return {};
}

// The process id in a temporary file's name, or none when the name is not one.
std::optional<pid_t> TempFileOwner(std::string_view name) {
  if (name.empty() || name.front() != '.') return std::nullopt;
  size_t at = name.rfind(kTempMarker);
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  std::string_view rest = name.substr(at + kTempMarker.size());
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  if (ec != std::errc() || pid <= 0 || end == rest.data() + rest.size() || *end != '-') {
    return std::nullopt;
  }
  return pid;
}

// Removes the temporary files in `dir` that a write killed half-way left behind: those of a
// process that no longer runs. Files of this process and of live ones may be writes in flight.
void RemoveStaleTemps(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  const pid_t self = ::getpid();
  while (const struct dirent* e = ::readdir(d)) {
    std::optional<pid_t> owner = TempFileOwner(e->d_name);
    if (!owner || *owner == self) continue;
    if (::kill(*owner, 0) == 0 || errno != ESRCH) continue;
    std::string stale = dir + "/" + e->d_name;
    struct stat st;
    if (::lstat(stale.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(stale.c_str());
  }
  ::closedir(d);
}

// Flushes the rename itself. Its failure is not reported: either the old or the new file is
// then in place, both whole.
void SyncFolder(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

clierror::Status WriteFileSecure(const std::string& path, std::string_view content, mode_t mode) {
  if (path.empty()) return Fail(SystemError("open", path, ENOENT));
  auto located = RealLocation(path);
  if (!located) return Fail(located.error());
  const std::string& target = *located;

  struct stat old;
  bool exists = ::lstat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return Fail(SystemError("open", target, errno));
  if (exists && !S_ISREG(old.st_mode)) {
    return Fail(clierror::Plain("write " + target + ": not a regular file"));
  }
  // A file the user made read-only is not replaced behind their back (a rename would succeed
  // where writing the file itself is refused).
  if (exists && accessCall()(target.c_str(), W_OK) != 0) {
    return Fail(SystemError("open", target, errno));
  }

  const bool priv = IsPrivate(mode);
  // A new shared file is created with the asked mode, less the umask, as any file the user
  // creates; private and rewritten files get their exact mode with fchmod below.
  mode_t create_mode = (priv || exists) ? kPrivateFileMode & mode : mode & 0777;
  auto temp = CreateTemp(target, create_mode);
  if (!temp) return Fail(temp.error());
  auto [fd, temp_name] = *temp;
  // A run ended by a signal meanwhile leaves no temporary file behind.
  struct Listed {
    int slot;
    ~Listed() { UnlistTemp(slot); }
  } listed{ListTemp(temp_name)};
  auto abandon = [fd = fd, temp_name = temp_name](clierror::Error err) -> clierror::Status {
    if (fd >= 0) ::close(fd);
    ::unlink(temp_name.c_str());
    return Fail(std::move(err));
  };

  std::optional<mode_t> final_mode;
  if (priv) {
    final_mode = mode & 07777;
  } else if (exists) {
    final_mode = old.st_mode & 07777;
  }
  if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
    // A rewritten file keeps its owner (a run as root must not take a user's file) and the
    // group a teammate or web server reads it through, as far as the process may set them.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
  }
  // The mode is in place before any content exists, so no one can read it in between.
  if (final_mode && ::fchmod(fd, *final_mode) != 0) {
    return abandon(SystemError("chmod", target, errno));
  }
  if (auto written = WriteAll(fd, content, target); !written) return abandon(written.error());
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp_name.c_str());
    return Fail(SystemError("close", target, err));
  }
  if (::rename(temp_name.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp_name.c_str());
    return Fail(SystemError("rename", target, err));
  }
  SyncFolder(RawDir(target));
  RemoveStaleTemps(RawDir(target));
  return {};
}

void RemoveTempFilesOnSignals() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    platform::ChainSignalHandler(kRemovingSignals, RemoveTempsOnSignal, g_previous_action);
  });
}

clierror::Status CheckWritable(const std::string& path) {
  if (path.empty()) return {};
  auto located = RealLocation(path);
  if (!located) return Fail(located.error());
  const std::string& target = *located;
  const AccessCall& access = accessCall();
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return {};
    if (access(target.c_str(), W_OK) != 0) return Fail(SystemError("open", target, errno));
  } else if (errno != ENOENT) {
    return Fail(SystemError("open", target, errno));
  }
  // The temporary file, and each missing folder, is made in the nearest folder that exists.
  std::string dir = RawDir(target);
  for (;;) {
    if (::stat(dir.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return {};
      if (access(dir.c_str(), W_OK | X_OK) != 0) {
        return Fail(SystemError("create " + target + " in", dir, errno));
      }
      return {};
    }
    if (errno != ENOENT) return Fail(SystemError("create " + target + " in", dir, errno));
    if (dir == "." || dir == "/") return {};
    dir = RawDir(dir);
  }
}

bool IsTempFileName(std::string_view path) { return TempFileOwner(RawBase(path)).has_value(); }

clierror::Status MkdirAllSecure(const std::string& path, mode_t mode) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Fail(SystemError("mkdir", path, ENOTDIR));
  }
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  // A parent that is the root or the working folder exists already.
  if (const std::string parent = RawDir(trimmed); parent != "." && parent != "/") {
    if (auto made = MkdirAllSecure(parent, mode); !made) return made;
  }
  if (::mkdir(path.c_str(), mode & 07777) != 0) {
    int err = errno;
    // Another process may have created it meanwhile; an existing folder is success.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return Fail(SystemError("mkdir", path, err));
  }
  return {};
}

}  // namespace velkorin::fileutil
