// Backups of whole files for changes that must be undone as one: the content, mode and owner of
// each path are saved before the change writes it, and put back (or the file the change created
// removed) should the change fail.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "clierror/error.h"

namespace velkorin::fileutil {

/// The saved state of one path before a change wrote it.
struct FileBackup {
  /// Whether a file stood there (a symbolic link counts by the file it points to).
  bool exists = false;
  /// Its whole content.
  std::string data;
  /// Its permission bits.
  mode_t mode = 0;
  /// Its owner.
  uid_t owner = static_cast<uid_t>(-1);
  /// Its group.
  gid_t group = static_cast<gid_t>(-1);
};

/// The saved paths of one change; the first backup of a path wins.
using FileBackups = std::map<std::string, FileBackup>;

/// Saves each path not yet in `backups`, following symbolic links; a missing file (or a link
/// that points nowhere) is saved as missing. A folder at a path fails ("expected file but found
/// directory: <path>"), as does a file that cannot be read.
clierror::Status BackupFiles(const std::vector<std::string>& paths, FileBackups& backups);

/// Puts every backup back. A file that existed gets its content and mode again (through a
/// temporary file, its missing folders created; one that already holds both is left alone) and
/// its owner and group as far as the process may set them. A file that did not exist is
/// removed; a link that pointed nowhere stays, and the file it now points to goes. Folders the
/// change created stay. Goes on past a failure and reports every one ("<path>: <error>", joined
/// by "; ").
clierror::Status RestoreFiles(const FileBackups& backups);

}  // namespace velkorin::fileutil
