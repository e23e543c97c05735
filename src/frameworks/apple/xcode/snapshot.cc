/*
 * Records the state of an Xcode project's files before an update and puts it back on rollback.
 * Take walks the project's roots and notes metadata only; a file's content is copied when one of
 * the spill calls names it, which has to happen before the file is first written, because Restore
 * can only bring back what was copied. The registry shares one snapshot among the updates of a
 * project and counts its users, and Prepare hands each update a rollback and a release. Registry
 * and snapshot have separate locks, and the registry lets go of its own before it asks a snapshot
 * to do file work.
 */
#include "frameworks/apple/xcode/snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <vector>

#include "fileutil/fileutil.h"
#include "frameworks/apple/xcode/fingerprints.h"
#include "frameworks/apple/xcode/tools.h"
#include "frameworks/apple/xcode/xliff.h"
#include "frameworks/file_probes.h"
#include "platform/strings.h"

namespace velkorin::frameworks::apple::xcode {
namespace {

// Reads errno, so it must run directly after the failing call and before any cleanup that could
// change it. A result looks like "open a.strings: No such file or directory".
std::string Errno(std::string_view what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// Starts at the parent, so the path's own name does not count. "App/en.lproj/Localizable.strings"
// matches on the first step; "App/Base/Localizable.strings" climbs through "App" to "." and fails.
bool InsideLproj(std::string_view path) {
  for (std::string current = DirName(path);;) {
    if (current.empty() || current == "." || current == "/") return false;
    if (BaseName(current).ends_with(".lproj")) return true;
    std::string parent = DirName(current);
    // Ends the climb for a path that is its own parent, which would otherwise loop forever.
    if (parent == current) return false;
    current = std::move(parent);
  }
}

FileTime ModTime(const struct stat& info) {
  return FileTime(std::chrono::duration_cast<FileTime::duration>(
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

// Every file below `root` a snapshot looks at: project and workspace bundles are entered, other
// folders the adapter's skip rule rejects are not.
void WalkSnapshotRoot(const std::string& root, const std::function<bool(const WalkEntry&)>& file) {
  // Once `file` has returned false, this flag refuses the remaining entries, so `file` is not
  // called again.
  bool stop = false;
  WalkTree(root, [&](const WalkEntry& entry) {
    if (stop) return false;
    if (entry.is_dir) {
      // The root is entered whatever its name, since the skip rule is meant for the folders below
      // it.
      if (entry.is_root) return true;
      // Bundles are tested before the skip rule because project.pbxproj and
      // contents.xcworkspacedata lie inside them.
      return entry.name.ends_with(".xcodeproj") || entry.name.ends_with(".xcworkspace") ||
             !ShouldSkipDirectory(entry.name);
    }
    if (!file(entry)) stop = true;
    return false;
  });
}

// Copies `from` into the new file `to` (mode 0600), streaming.
clierror::Status CopyFileContent(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return clierror::Fail(clierror::Plain(Errno("open", from)));
  // The copy does not keep the original's mode; that is held in the file's record and applied when
  // Restore writes it back.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    std::string why = Errno("open", to);
    ::close(in);
    return clierror::Fail(clierror::Plain(why));
  }
  std::optional<std::string> failure;
  char buffer[64 * 1024];
  while (!failure) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = Errno("read", from);
      break;
    }
    if (n == 0) break;
    // A write may take fewer bytes than offered. If 40000 of 65536 go out, `done` becomes 40000
    // and the next call offers the other 25536.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        failure = Errno("write", to);
        // This leaves only the inner loop; the outer one ends because `failure` is now set.
        break;
      }
      done += w;
    }
  }
  // Closing can report a write error that came late, so it counts as a failure too, but an earlier
  // cause is kept.
  if (::close(out) != 0 && !failure) failure = Errno("close", to);
  ::close(in);
  // A partial copy is deleted, so it can never be mistaken for the file's content.
  if (failure) {
    ::unlink(to.c_str());
    return clierror::Fail(clierror::Plain(*failure));
  }
  return {};
}

}  // namespace

// CaptureRoot and Restore both filter with this, so a concerned file without a record can be
// treated as new. Tables count by their place: "en.lproj/Main.strings" does, "Config/Main.strings"
// does not.
bool IsSnapshotConcerned(std::string_view path) {
  const std::string base = BaseName(path);
  if (base == "project.pbxproj" || base == "contents.xcworkspacedata" ||
      base.ends_with(".xcstrings")) {
    return true;
  }
  return (base.ends_with(".strings") || base.ends_with(".stringsdict")) && InsideLproj(path);
}

// The registry's map is keyed by this, so paths with the same canonical part share one snapshot.
std::string XcodeSnapshotScopeID(std::string_view project_path) {
  return "ios-xcode:" + CanonicalIOSProjectKeyPart(project_path);
}

clierror::Result<std::shared_ptr<XcodeSnapshot>> XcodeSnapshot::Take(const XcodeProject& project) {
  // The constructor is private, which rules out std::make_shared.
  std::shared_ptr<XcodeSnapshot> snapshot(new XcodeSnapshot(project));
  clierror::Result<std::string> dir = MakeTempDir("velkorin-ios-snapshot-*");
  if (!dir) return clierror::Fail(clierror::Prefix("create snapshot tempdir", dir.error()));
  snapshot->spill_dir_ = *dir;
  // Cut to whole seconds, because some file systems store coarse times. With a start at 10.7 s
  // kept as 10, a file made at 10.9 s but stamped 10 still counts as new in Restore.
  snapshot->start_time_ =
      std::chrono::time_point_cast<std::chrono::seconds>(FileTime::clock::now());
  for (const std::string& root : FingerprintProjectRoots(project)) {
    if (auto captured = snapshot->CaptureRoot(root); !captured) {
      snapshot->Release();
      return clierror::Fail(captured.error());
    }
  }
  return snapshot;
}

// Covers a snapshot dropped without an explicit release; after an earlier one this does nothing.
XcodeSnapshot::~XcodeSnapshot() { Release(); }

clierror::Status XcodeSnapshot::CaptureRoot(const std::string& root) {
  // The callback can only answer true or false, so the error is carried out through this variable.
  std::optional<clierror::Error> failure;
  std::lock_guard lock(mu_);
  WalkSnapshotRoot(root, [&](const WalkEntry& entry) {
    if (!IsSnapshotConcerned(entry.path)) return true;
    struct stat info {};
    if (::stat(entry.path.c_str(), &info) != 0) {
      failure = clierror::Plain(Errno("stat", entry.path));
      return false;
    }
    // The cleaned path is the key that later lookups use, and a file reached from two roots is
    // recorded once. The mask keeps the permission bits alone: 0100644 becomes 0644.
    files_[CleanPath(entry.path)] = RecordedFile{.mod_time = ModTime(info),
                                                 .size = static_cast<int64_t>(info.st_size),
                                                 .mode = static_cast<mode_t>(info.st_mode & 0777)};
    return true;
  });
  if (failure) return clierror::Fail(*failure);
  return {};
}

// The caller holds mu_ and passes an entry of files_.
clierror::Status XcodeSnapshot::SpillLocked(const std::string& path, RecordedFile& file) {
  if (spill_dir_.empty()) return clierror::Fail(clierror::Plain("snapshot already released"));
  // A running number names the copies "0.bin", "1.bin" and so on, so tables with the same base
  // name in different .lproj folders do not collide.
  const std::string copy = spill_dir_ + "/" + std::to_string(spill_seq_++) + ".bin";
  if (auto copied = CopyFileContent(path, copy); !copied) return copied;
  // Set only after the whole copy succeeded, so a non-empty spill path means complete content and
  // a failed save can be tried again.
  file.spill_path = copy;
  return {};
}

clierror::Status XcodeSnapshot::EnsureSpilled(const std::string& path) {
  std::lock_guard lock(mu_);
  auto it = files_.find(CleanPath(path));
  // A second save must not happen: by then the file may have been changed, and the copy would lose
  // the original content. Both cases succeed even after a release, since that check comes later,
  // in SpillLocked.
  if (it == files_.end() || !it->second.spill_path.empty()) return {};
  return SpillLocked(it->first, it->second);
}

clierror::Status XcodeSnapshot::EnsureAllSpilled() {
  std::lock_guard lock(mu_);
  // Copies made before a failure are kept. A recorded file that was deleted before it was saved
  // fails here when it is opened.
  for (auto& [path, file] : files_) {
    if (!file.spill_path.empty()) continue;
    if (auto spilled = SpillLocked(path, file); !spilled) return spilled;
  }
  return {};
}

clierror::Status XcodeSnapshot::Restore() {
  // `recorded` holds all known paths, so files that were never copied are still spared from
  // deletion; `saved` holds just those with content to write back.
  std::set<std::string> recorded;
  std::vector<std::pair<std::string, RecordedFile>> saved;
  {
    std::lock_guard lock(mu_);
    for (const auto& [path, file] : files_) {
      recorded.insert(path);
      if (!file.spill_path.empty()) saved.emplace_back(path, file);
    }
  }
  std::vector<std::string> problems;
  for (const std::string& root : FingerprintProjectRoots(project_)) {
    WalkSnapshotRoot(root, [&](const WalkEntry& entry) {
      const std::string path = CleanPath(entry.path);
      if (!IsSnapshotConcerned(path) || recorded.contains(path)) return true;
      struct stat info {};
      // An unrecorded file whose time lies before the start is left alone, as is one that cannot
      // be examined.
      if (::stat(path.c_str(), &info) != 0 || ModTime(info) < start_time_) return true;
      // A file already gone is the wanted result, so ENOENT is no problem. Other failures are
      // noted and the walk goes on.
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        problems.push_back("delete " + path + ": " + std::strerror(errno));
      }
      return true;
    });
  }
  {
    // The copies are read under the lock, so a concurrent release cannot remove them meanwhile.
    std::lock_guard lock(mu_);
    for (const auto& [path, file] : saved) {
      const std::string dir = DirName(path);
      // The folder may have vanished along with its file, so it is made again before the write.
      if (auto made = fileutil::MkdirAllSecure(dir, 0755); !made) {
        problems.push_back("mkdir " + dir + ": " + made.error().Text());
        continue;
      }
      clierror::Result<std::string> content = fileutil::ReadFile(file.spill_path);
      if (!content) {
        problems.push_back("read spill " + file.spill_path + ": " + content.error().Text());
        continue;
      }
      if (auto written = fileutil::WriteFileSecure(path, *content, file.mode); !written) {
        problems.push_back("restore " + path + ": " + written.error().Text());
      }
    }
    // The copies go even when problems were collected, so the same snapshot cannot restore a
    // second time.
    ReleaseLocked();
  }
  if (!problems.empty()) return clierror::Fail(clierror::Plain(platform::Join(problems, "; ")));
  return {};
}

// The caller holds mu_. An empty spill_dir_ marks the snapshot as released, which makes repeated
// calls harmless and SpillLocked refuse new copies.
void XcodeSnapshot::ReleaseLocked() {
  if (spill_dir_.empty()) return;
  RemoveTree(spill_dir_);
  spill_dir_.clear();
}

void XcodeSnapshot::Release() {
  std::lock_guard lock(mu_);
  ReleaseLocked();
}

// ---- The active snapshots ----

std::shared_ptr<XcodeSnapshot> SnapshotRegistry::ActiveFor(const XcodeProject& project) {
  std::lock_guard lock(mu_);
  // The returned pointer keeps the object alive but is not counted as a user, so a handle's
  // release or rollback can still end the snapshot meanwhile.
  auto it = active_.find(XcodeSnapshotScopeID(project.path));
  return it == active_.end() ? nullptr : it->second.snapshot;
}

clierror::Status SnapshotRegistry::EnsureSpilledInAll(const std::string& path) {
  std::vector<std::shared_ptr<XcodeSnapshot>> active;
  {
    std::lock_guard lock(mu_);
    // The pointers are copied so that file copying runs without the registry lock, and each
    // snapshot stays alive even if its entry is erased.
    for (const auto& [scope, entry] : active_) active.push_back(entry.snapshot);
  }
  for (const std::shared_ptr<XcodeSnapshot>& snapshot : active) {
    if (auto saved = snapshot->EnsureSpilled(path); !saved) return saved;
  }
  return {};
}

clierror::Status SnapshotRegistry::EnsureSpilled(const std::string& scope_id,
                                                 const std::string& path) {
  std::shared_ptr<XcodeSnapshot> snapshot;
  {
    std::lock_guard lock(mu_);
    if (auto it = active_.find(scope_id); it != active_.end()) snapshot = it->second.snapshot;
  }
  if (!snapshot) return {};
  return snapshot->EnsureSpilled(path);
}

void SnapshotRegistry::DropUser(const std::string& scope_id,
                                const std::shared_ptr<XcodeSnapshot>& snapshot, bool restore,
                                clierror::Status* restored) {
  // The decision is made under the lock and the file work follows outside it. With two users, the
  // first release lowers the count to 1 and stops there; the second reaches 0, erases the entry
  // and releases the snapshot.
  bool last = false;
  {
    std::lock_guard lock(mu_);
    auto it = active_.find(scope_id);
    // Only the snapshot this handle shares is touched: a later one under the scope stays.
    if (it != active_.end() && it->second.snapshot == snapshot) {
      // A rollback ends the snapshot for every holder: it is restored and released.
      if (--it->second.users == 0 || restore) {
        // With the entry gone, the next Prepare for this project takes a fresh snapshot.
        active_.erase(it);
        last = true;
      }
    }
  }
  if (restore) {
    clierror::Status status = snapshot->Restore();
    if (restored != nullptr) *restored = status;
  } else if (last) {
    snapshot->Release();
  }
}

clierror::Result<std::optional<PreparedUpdate>> SnapshotRegistry::Prepare(
    const std::string& source_path) {
  std::optional<XcodeProject> project = ProjectFromPath(source_path);
  // An empty optional is a success: the path is no Xcode project and needs no rollback.
  if (!project) return std::optional<PreparedUpdate>{};
  const std::string scope_id = XcodeSnapshotScopeID(project->path);
  std::shared_ptr<XcodeSnapshot> snapshot;
  {
    std::lock_guard lock(mu_);
    if (auto it = active_.find(scope_id); it != active_.end()) {
      // Counted under the same lock as the lookup, so no other handle can end the snapshot in
      // between.
      ++it->second.users;
      snapshot = it->second.snapshot;
    }
  }
  if (!snapshot) {
    clierror::Result<std::shared_ptr<XcodeSnapshot>> taken = XcodeSnapshot::Take(*project);
    if (!taken) {
      return clierror::Fail(
          clierror::Prefix("snapshot " + project->path + " for rollback", taken.error()));
    }
    std::lock_guard lock(mu_);
    // The lock was free while the snapshot was taken, so another caller may have filled the entry.
    // A new entry starts with a null pointer and 0 users; if the entry is already filled, the
    // snapshot taken here is dropped and its destructor removes its folder.
    Active& active = active_[scope_id];
    if (!active.snapshot) active.snapshot = *taken;  // else one taken meanwhile is shared
    ++active.users;
    snapshot = active.snapshot;
  }
  // Each handle gives up its share once, whichever of its two ends is called.
  auto done = std::make_shared<std::once_flag>();
  PreparedUpdate update{.scope_id = scope_id};
  // Both ends hold the snapshot by shared pointer but the registry by plain pointer, so the
  // registry must outlive the handles.
  update.rollback = [this, scope_id, snapshot, done]() -> clierror::Status {
    clierror::Status restored{};
    // If either end has run before, the call is skipped and the default status is returned, not
    // the earlier outcome.
    std::call_once(*done, [&] { DropUser(scope_id, snapshot, true, &restored); });
    return restored;
  };
  update.release = [this, scope_id, snapshot, done] {
    std::call_once(*done, [&] { DropUser(scope_id, snapshot, false, nullptr); });
  };
  return std::optional<PreparedUpdate>(std::move(update));
}

}  // namespace velkorin::frameworks::apple::xcode
