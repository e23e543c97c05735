// Files and folders of the project and of the per-user state, written so that nothing is ever
// half-written and private state is readable by its owner alone; and a blocking, exclusive lock
// between processes.
#pragma once

#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "clierror/error.h"
#include "fileutil/paths.h"

namespace velkorin::fileutil {

/// Mode of private state (credentials, locks, caches).
inline constexpr mode_t kPrivateFileMode = 0600;
inline constexpr mode_t kPrivateDirMode = 0700;
/// Mode of new project files (localization files, the configuration, the lockfile) and folders,
/// which teammates and servers must read.
inline constexpr mode_t kSharedFileMode = 0644;
inline constexpr mode_t kSharedDirMode = 0755;

/// The per-user folder of the program ($XDG_CONFIG_HOME/velkorin, else ~/.config/velkorin with
/// HOME or the password database's home) joined with `elements` and cleaned. Nothing is
/// created. Fails when no home folder can be found; never falls back to a shared folder.
clierror::Result<std::string> ConfigDir(std::initializer_list<std::string_view> elements = {});

/// Whether the last element of the folder part of `path` is exactly `name`
/// ("res/values/strings.xml", "values" gives true; a bare file name compares ".").
bool HasParentDir(std::string_view path, std::string_view name);

/// Writes `content` to `path` through a temporary file in the same folder, flushed to disk and
/// renamed over the target, so a failure leaves the old file whole. A private `mode` (no group
/// or other bits) is always applied; otherwise a new file gets `mode` (less the umask) and a
/// rewritten file keeps its old mode, and its old owner and group where the process may set
/// them. A symbolic link is kept and the file it points to is replaced (callers that must stay
/// inside the project check EnsureWriteInside first). A file that the user may not write stays
/// untouched ("open x: permission denied"). Temporary files that a killed run left in the
/// folder (IsTempFileName, of a process that no longer runs) are removed.
clierror::Status WriteFileSecure(const std::string& path, std::string_view content, mode_t mode);

/// Whether WriteFileSecure and MkdirAllSecure may write the file `path` and create the folders
/// it lacks: none when they may, else the error naming the file, or the folder that refuses the
/// temporary file or a new folder ("open <path>: permission denied", "create <path> in
/// <folder>: permission denied"). Anything other than permissions (a folder where the file should
/// be, a file where a folder should be) is left for the write to report. Nothing is created.
clierror::Status CheckWritable(const std::string& path);

/// The absolute path `path` really names: relative paths are taken from the working directory,
/// every symbolic link on the way is followed (up to 40; also a dangling one), "." and ".." are
/// resolved, and the part that does not exist yet is appended as written.
clierror::Result<std::string> ResolveRealPath(const std::string& path);

/// Succeeds when `path` really lies inside `root` (empty: the folder `path` is named in), once
/// every link is followed. Otherwise "refusing to write <path>: its real location <real> is
/// outside the project <root>", so a link in a cloned repository never leads a write out.
clierror::Status EnsureWriteInside(const std::string& path, const std::string& root = "");

/// From now on SIGTERM, SIGHUP and SIGINT first remove the temporary files WriteFileSecure is
/// writing, then take the course they had (by default they end the process). Once per process.
void RemoveTempFilesOnSignals();

/// Whether the last element of `path` is the name of a temporary file of WriteFileSecure
/// (".<name>.velkorin-tmp-<pid>-<random>"), which a killed write may leave behind.
bool IsTempFileName(std::string_view path);

/// Creates `path` and its missing parents with `mode` (less the umask); folders that exist keep
/// their mode. Fails when `path` or a parent exists and is no folder.
clierror::Status MkdirAllSecure(const std::string& path, mode_t mode);

/// The whole content of `path`. A missing file fails with a NotFoundDetail in the chain.
clierror::Result<std::string> ReadFile(const std::string& path);

/// Reads the file at `path` into the memory `place(size)` gives for its `size` bytes, so that a
/// reader with a buffer of its own needs no copy: a regular file straight, anything else (a pipe,
/// a file that grew as it was read) whole first and then copied. `place` may be asked more than
/// once; the memory it gave last holds the text. The number of bytes placed (fewer than asked
/// for when the file shrank meanwhile), or none when `place` gave no memory. Fails as ReadFile
/// does.
clierror::Result<std::optional<size_t>> ReadFileInto(const std::string& path,
                                                     const std::function<char*(size_t)>& place);

/// A blocking, exclusive lock between processes (and between FileLocks of one process) held on
/// a lock file that is created when missing and never written or deleted.
class FileLock {
 public:
  explicit FileLock(std::string path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  /// Waits, without a time limit, until this lock is held; `on_wait`, when given, is called
  /// once before waiting when another holds the lock. A FileLock is locked once before it is
  /// unlocked: a second Lock fails.
  clierror::Status Lock(const std::function<void()>& on_wait = {});
  /// Releases the lock; succeeds when it is not held.
  clierror::Status Unlock();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

/// The system calls through which WriteFileSecure writes and flushes content. Tests replace
/// them to make a write fail midway; production uses ::write and ::fsync.
struct WriteCalls {
  std::function<ssize_t(int fd, const void* data, size_t size)> write;
  std::function<int(int fd)> fsync;
};
/// The write calls in use; tests replace them with platform::ScopedOverride.
WriteCalls& writeCalls();

/// The system call through which writes ask whether the process may write a file or folder:
/// faccessat with the effective ids, giving 0 or -1 with errno set. Tests replace it, since
/// file modes do not bind root.
using AccessCall = std::function<int(const char* path, int mode)>;
/// The access call in use; tests replace it with platform::ScopedOverride.
AccessCall& accessCall();

}  // namespace velkorin::fileutil
