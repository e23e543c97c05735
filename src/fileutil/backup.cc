// Saving files before a change and putting them back after a failed one.
#include "fileutil/backup.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "fileutil/fileutil.h"
#include "platform/strings.h"
#include "platform/syserror.h"

namespace velkorin::fileutil {

using clierror::Fail;
using platform::SystemError;

namespace {

constexpr mode_t kPermissionBits = 0777;

// Whether the path already holds exactly what the backup saved; such a file needs no rewrite
// (and a read-only one could not be rewritten anyway).
bool AlreadyRestored(const std::string& path, const FileBackup& backup) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if ((st.st_mode & kPermissionBits) != backup.mode) return false;
  if (static_cast<size_t>(st.st_size) != backup.data.size()) return false;
  auto current = ReadFile(path);
  return current && *current == backup.data;
}

// Gives the file its saved owner and group back, as far as the process may: only a privileged
// one may give a file away, but an ordinary user may set a group they belong to.
void RestoreOwner(const std::string& path, const FileBackup& backup) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return;
  if (st.st_uid == backup.owner && st.st_gid == backup.group) return;
  if (::chown(path.c_str(), backup.owner, backup.group) != 0) {
    (void)::chown(path.c_str(), static_cast<uid_t>(-1), backup.group);
  }
}

clierror::Status RestoreFile(const std::string& path, const FileBackup& backup) {
  if (AlreadyRestored(path, backup)) {
    RestoreOwner(path, backup);
    return {};
  }
  // Only missing folders are created; existing ones keep their mode.
  if (path.find('/') != std::string::npos) {
    if (auto made = MkdirAllSecure(RawDir(path), kSharedDirMode); !made) return made;
  }
  if (auto st = WriteFileSecure(path, backup.data, backup.mode); !st) return st;
  RestoreOwner(path, backup);
  // A rewritten file keeps the mode the change left and a recreated one gets the umask's: put
  // back the one it had.
  struct stat now;
  if (::stat(path.c_str(), &now) == 0 && (now.st_mode & kPermissionBits) != backup.mode &&
      ::chmod(path.c_str(), backup.mode) != 0) {
    return Fail(SystemError("chmod", path, errno));
  }
  return {};
}

// Removes the file a change created at `path`. A symbolic link that pointed nowhere before the
// change stays: the file it now points to is what the change created.
clierror::Status RemoveCreatedFile(const std::string& path) {
  std::string location = path;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return {};  // still dangling: nothing was created
    location = real;
    std::free(real);
  }
  if (::unlink(location.c_str()) != 0 && errno != ENOENT) {
    return Fail(SystemError("remove", location, errno));
  }
  return {};
}

}  // namespace

clierror::Status BackupFiles(const std::vector<std::string>& paths, FileBackups& backups) {
  for (const std::string& path : paths) {
    if (backups.contains(path)) continue;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) {
        backups.emplace(path, FileBackup{});
        continue;
      }
      return Fail(SystemError("stat", path, errno));
    }
    if (S_ISDIR(st.st_mode)) {
      return Fail(clierror::Plain("expected file but found directory: " + path));
    }
    auto data = ReadFile(path);
    if (!data) return Fail(data.error());
    backups.emplace(path, FileBackup{.exists = true,
                                     .data = std::move(*data),
                                     .mode = static_cast<mode_t>(st.st_mode & kPermissionBits),
                                     .owner = st.st_uid,
                                     .group = st.st_gid});
  }
  return {};
}

clierror::Status RestoreFiles(const FileBackups& backups) {
  std::vector<std::string> notes;
  for (const auto& [path, backup] : backups) {
    auto st = backup.exists ? RestoreFile(path, backup) : RemoveCreatedFile(path);
    if (!st) notes.push_back(path + ": " + st.error().Text());
  }
  if (notes.empty()) return {};
  return Fail(clierror::Plain(platform::Join(notes, "; ")));
}

}  // namespace velkorin::fileutil
