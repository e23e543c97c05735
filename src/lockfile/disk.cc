// Reading the lockfile from disk with recovery of a damaged file, and saving it under the
// per-user sidecar lock with a merge of what another process saved meanwhile.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

#include "fileutil/fileutil.h"
#include "fileutil/paths.h"
#include "i18n/i18n.h"
#include "lockfile/internal.h"
#include "lockfile/lockfile.h"
#include "lockfile/sorted_entries.h"
#include "platform/syserror.h"
#include "platform/warnings.h"

namespace velkorin::lockfile {

namespace {

constexpr int kAttempts = 10;
constexpr std::chrono::milliseconds kFirstWait{1};
constexpr std::chrono::milliseconds kLongestWait{16};

// `path` joined to the working directory unless it is absolute, and cleaned.
clierror::Result<std::string> AbsolutePath(const std::string& path) {
  std::string absolute = path;
  if (absolute.empty() || absolute.front() != '/') {
    char buf[4096];
    if (::getcwd(buf, sizeof buf) == nullptr) {
      return clierror::Fail(clierror::Prefix("failed to resolve lockfile path",
                                             platform::SystemError("getwd", "", errno)));
    }
    absolute = std::string(buf) + "/" + absolute;
  }
  return fileutil::CleanPath(absolute);
}

// Runs `attempt` up to ten times while it fails with a retriable error, waiting on `clock` 1, 2,
// 4, 8, 16, 16 ... ms after each such failure (also after the last one).
template <typename T, typename Attempt>
clierror::Result<T> WithRetries(platform::Clock& clock, Attempt attempt) {
  std::chrono::milliseconds wait = kFirstWait;
  std::optional<clierror::Error> last;
  for (int i = 0; i < kAttempts; ++i) {
    clierror::Result<T> r = attempt();
    if (r) return r;
    if (!seams().is_retriable(r.error())) return r;
    last = r.error();
    clock.Sleep(platform::Context::Background(), wait);
    if (wait < kLongestWait) wait *= 2;
  }
  return clierror::Fail(*last);
}

clierror::Result<std::string> ReadRecoveryLockfile(const std::string& path,
                                                   platform::Clock& clock) {
  return WithRetries<std::string>(clock, [&] { return fileutil::ReadFile(path); });
}

// Moves the damaged file at `path` to a new exclusive name beside it; gives the new path.
clierror::Result<std::string> BackupMalformedLockfile(const std::string& path,
                                                      platform::Clock& clock) {
  const std::string dir = fileutil::RawDir(path);
  const std::string base(fileutil::RawBase(path));
  return WithRetries<std::string>(clock, [&]() -> clierror::Result<std::string> {
    std::string name = base + std::string(kBackupInfix) +
                       FormatUTC(clock.WallNow(), "%Y%m%dT%H%M%SZ") + "-" +
                       std::to_string(seams().random_uint32());
    std::string backup = fileutil::CleanPath(dir + "/" + name);
    int fd = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return clierror::Fail(platform::SystemError("open", backup, errno));
    if (::close(fd) != 0) return clierror::Fail(platform::SystemError("close", backup, errno));
    if (::rename(path.c_str(), backup.c_str()) == 0) return backup;
    const int err = errno;
    ::unlink(backup.c_str());
    return clierror::Fail(platform::SystemError("rename " + path, backup, err));
  });
}

// The text of the file at `path`; none when it is missing or empty.
clierror::Result<std::optional<std::string>> ReadDiskText(const std::string& path,
                                                          platform::Clock& clock) {
  clierror::Result<std::string> bytes = ReadRecoveryLockfile(path, clock);
  if (!bytes) {
    if (bytes.error().As<clierror::NotFoundDetail>() != nullptr) return std::nullopt;
    return clierror::Fail(bytes.error());
  }
  if (bytes->empty()) return std::nullopt;
  return std::optional<std::string>(std::move(*bytes));
}

// The record in `bytes`, the text of the file at `path`; a damaged file is moved aside.
clierror::Result<std::optional<Lockfile>> RecoverFromText(const std::string& path,
                                                          std::string_view bytes,
                                                          platform::Clock& clock) {
  clierror::Result<Lockfile> parsed = ParseLockfile(bytes, path);
  if (parsed) return std::optional<Lockfile>(std::move(*parsed));
  if (parsed.error().As<InvalidFormatDetail>() == nullptr) return clierror::Fail(parsed.error());
  clierror::Result<std::string> backup = BackupMalformedLockfile(path, clock);
  if (!backup) {
    if (backup.error().As<clierror::NotFoundDetail>() != nullptr) return std::nullopt;
    return clierror::Fail(backup.error());
  }
  platform::Warn(i18n::TWithData("lockfile.recovery.invalid_file_moved", {{"Backup", *backup}}) +
                 "\n");
  return std::nullopt;
}

// The parts of a text in the writer's layout around its "generated_at" line, and the time that
// line holds (unquoted); none for a text without that line.
struct TimeLineSplit {
  std::string_view before, after, time;
};
std::optional<TimeLineSplit> SplitAtTimeLine(std::string_view text) {
  constexpr std::string_view kTimeLine = "\ngenerated_at: ";
  const size_t start = text.find(kTimeLine);
  if (start == std::string_view::npos) return std::nullopt;
  const size_t value = start + kTimeLine.size();
  const size_t end = text.find('\n', value);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view time = text.substr(value, end - value);
  if (time.size() >= 2 && time.front() == '"' && time.back() == '"') {
    time = time.substr(1, time.size() - 2);
  }
  return TimeLineSplit{text.substr(0, start), text.substr(end), time};
}

// The pieces of a text in order, each a view that lasts until the next is asked for; none at
// the end of the text.
using NextPiece = std::function<std::optional<std::string_view>()>;

// Whether a text handed over piece by piece says what the text on disk says, in the same layout,
// apart from its time: then a save would change nothing but the time stamp. The text on disk
// comes piece by piece too, so neither is held whole.
class UnchangedButForTime {
 public:
  explicit UnchangedButForTime(NextPiece disk) : disk_(std::move(disk)) {}

  // Compares the next piece of the written text; false once the texts differ.
  bool Take(std::string_view piece) {
    if (!same_) return false;
    if (!past_time_) {
      // The time line is the second line: only the lines up to it are kept, to find it.
      written_head_.append(piece);
      const std::optional<TimeLineSplit> split = SplitAtTimeLine(written_head_);
      if (!split) return true;
      past_time_ = true;
      if (!ReadDiskHead() || split->before != disk_before_) return same_ = false;
      return Compare(split->after);
    }
    return Compare(piece);
  }

  // The time of the text on disk when the written text, handed over whole, said the same.
  std::optional<std::string> DiskTime() {
    if (!same_ || !past_time_ || !left_.empty()) return std::nullopt;
    while (std::optional<std::string_view> more = disk_()) {
      if (!more->empty()) return std::nullopt;
    }
    return disk_time_;
  }

 private:
  // Reads the text on disk up to its time line; false when it has none.
  bool ReadDiskHead() {
    std::optional<std::string_view> piece = disk_();
    if (!piece) return false;
    std::optional<TimeLineSplit> split = SplitAtTimeLine(*piece);
    // Mostly the first piece holds the line; else the pieces are joined until they do.
    if (!split) {
      disk_head_ = *piece;
      while (!(split = SplitAtTimeLine(disk_head_))) {
        piece = disk_();
        if (!piece) return false;
        disk_head_.append(*piece);
      }
    }
    disk_before_ = split->before;
    disk_time_ = split->time;
    left_ = split->after;
    return true;
  }

  bool Compare(std::string_view piece) {
    while (!piece.empty()) {
      if (left_.empty()) {
        std::optional<std::string_view> next = disk_();
        if (!next) return same_ = false;
        left_ = *next;
        continue;
      }
      const size_t n = std::min(piece.size(), left_.size());
      if (piece.substr(0, n) != left_.substr(0, n)) return same_ = false;
      piece.remove_prefix(n);
      left_.remove_prefix(n);
    }
    return true;
  }

  NextPiece disk_;
  std::string written_head_;
  // The pieces of the text on disk joined to find its time line, where the first lacks it.
  std::string disk_head_;
  std::string disk_before_;
  std::string disk_time_;
  // What is left to compare of the piece of the text on disk at hand.
  std::string_view left_;
  bool past_time_ = false;
  bool same_ = true;
};

// The pieces of the whole text `text`: the text itself.
NextPiece WholeText(std::string_view text) {
  return [text, given = false]() mutable -> std::optional<std::string_view> {
    if (given) return std::nullopt;
    given = true;
    return text;
  };
}

// The pieces of the file at `path` as it is read, 64 KiB at a time; none from the first failure
// to open or read it.
class FilePieces {
 public:
  explicit FilePieces(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), buffer_(size_t{64} << 10, '\0') {}
  FilePieces(const FilePieces&) = delete;
  FilePieces& operator=(const FilePieces&) = delete;
  ~FilePieces() {
    if (fd_ >= 0) ::close(fd_);
  }

  std::optional<std::string_view> Next() {
    if (fd_ < 0) return std::nullopt;
    ssize_t n;
    do {
      n = ::read(fd_, buffer_.data(), buffer_.size());
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return std::nullopt;
    return std::string_view(buffer_.data(), static_cast<size_t>(n));
  }

 private:
  int fd_;
  std::string buffer_;
};

// The time of the lockfile at `path` when it says, in the writer's layout, what `lockfile`
// would be written as but for the time: then it holds no entry that the record lacks either, and
// a save would change nothing. Read and written a piece at a time; none on any failure, for the
// save's usual road to handle.
std::optional<std::string> TimeOfUnchangedFile(const std::string& path, const Lockfile& lockfile,
                                               const SortedEntries& sorted) {
  FilePieces file(path);
  UnchangedButForTime unchanged([&file] { return file.Next(); });
  clierror::Result<bool> whole = WriteSortedInPieces(
      lockfile, sorted, [&](std::string_view piece) { return unchanged.Take(piece); });
  if (!whole || !*whole) return std::nullopt;
  return unchanged.DiskTime();
}

// Adds to `into` the entries of the file at `path` that it lacks, as RecoverDiskLockfile reads
// the file; whether it added any. A file in the writer's own layout is read for the missing
// entries alone, without a record of its own, which for a large lockfile is most of the time a
// save takes. Its keys come in natural order, so they are matched against `sorted` (the entries
// of `into` in that order) by one walk through both. The walk only says a key is held when it
// meets it, and the entries it calls missing are added only where the map lacks their keys, so
// it can cost time but never an entry.
clierror::Result<bool> MergeFromDisk(const std::string& path,
                                     const std::optional<std::string>& bytes, Lockfile& into,
                                     const SortedEntries& sorted, platform::Clock& clock) {
  if (!bytes) return false;
  const size_t before = into.entries.size();
  size_t next = 0;  // the first member of `sorted` not passed yet
  const HoldsKeyInOrder holds = [&](std::string_view key) {
    while (next < sorted.size()) {
      const std::string_view at = sorted.key(next);
      if (at == key) {
        ++next;
        return true;
      }
      if (!NaturalKeyLess(at, key)) return false;
      ++next;
    }
    return false;
  };
  if (auto missing = ReadEntriesMissingFrom(*bytes, holds)) {
    for (auto& [key, entry] : *missing) into.entries.try_emplace(std::move(key), std::move(entry));
    return into.entries.size() != before;
  }
  clierror::Result<std::optional<Lockfile>> disk = RecoverFromText(path, *bytes, clock);
  if (!disk) return clierror::Fail(disk.error());
  if (*disk) {
    for (auto& [key, entry] : (*disk)->entries) into.entries.try_emplace(key, std::move(entry));
  }
  return into.entries.size() != before;
}

// Warns, once per file and process, of entries whose hash is damaged: they count as absent.
// A file is known by its absolute path, so the same name in another folder is another file.
void WarnOfDamagedHashes(const std::string& path, const Lockfile& lockfile) {
  size_t damaged = 0;
  for (const auto& [key, entry] : lockfile.entries) damaged += !IsValidHash(entry.source_hash);
  if (damaged == 0) return;
  static std::mutex mutex;
  static std::set<std::string> warned;
  {
    std::lock_guard<std::mutex> guard(mutex);
    if (!warned.insert(AbsolutePath(path).value_or(path)).second) return;
  }
  platform::Warn(i18n::TWithData("lockfile.recovery.damaged_hashes",
                                 {{"Path", path}, {"Count", std::to_string(damaged)}}) +
                 "\n");
}

}  // namespace

clierror::Result<std::optional<Lockfile>> RecoverDiskLockfile(const std::string& path,
                                                              platform::Clock& clock) {
  clierror::Result<std::optional<std::string>> bytes = ReadDiskText(path, clock);
  if (!bytes) return clierror::Fail(bytes.error());
  if (!*bytes) return std::nullopt;
  clierror::Result<std::optional<Lockfile>> record = RecoverFromText(path, **bytes, clock);
  if (record && *record) WarnOfDamagedHashes(path, **record);
  return record;
}

clierror::Result<std::optional<Lockfile>> ReadDiskLockfile(const std::string& path,
                                                           platform::Clock& clock,
                                                           SourceFileLists lists) {
  clierror::Result<std::optional<std::string>> bytes = ReadDiskText(path, clock);
  if (!bytes) return clierror::Fail(bytes.error());
  if (!*bytes) return std::nullopt;
  clierror::Result<Lockfile> parsed = ParseLockfile(**bytes, path, lists);
  if (!parsed) return clierror::Fail(parsed.error());
  // The scan reads the lockfile this way only: its damaged hashes are warned of here.
  WarnOfDamagedHashes(path, *parsed);
  return std::optional<Lockfile>(std::move(*parsed));
}

clierror::Result<std::string> SaveLockSidecarPath(const std::string& path) {
  clierror::Result<std::string> absolute = AbsolutePath(path);
  if (!absolute) return clierror::Fail(absolute.error());
  clierror::Result<std::string> dir = fileutil::ConfigDir({"locks"});
  if (!dir) {
    return clierror::Fail(clierror::Prefix("failed to find the lock directory", dir.error()));
  }
  if (auto st = fileutil::MkdirAllSecure(*dir, 0700); !st) {
    return clierror::Fail(clierror::Prefix("failed to create lock directory " + *dir, st.error()));
  }
  return fileutil::CleanPath(*dir + "/" + HashString(*absolute) + ".lock");
}

clierror::Status SaveLockfile(const std::string& path, Lockfile& lockfile, platform::Clock& clock) {
  // A lockfile that is a link leading out of the project (a cloned repository's link to a file
  // in the home folder, even a dangling one) is never written through.
  if (auto inside = fileutil::EnsureWriteInside(path); !inside) {
    return clierror::Fail(clierror::Prefix(i18n::T("lockfile.error.write_failed"), inside.error()));
  }
  clierror::Result<std::string> sidecar = SaveLockSidecarPath(path);
  if (!sidecar) return clierror::Fail(sidecar.error());
  fileutil::FileLock lock(*sidecar);
  // Another run saving this project's lockfile holds the lock: a run that waits says so.
  auto say_waiting = [&path] {
    platform::Warn(i18n::TWithData("lockfile.info.waiting_for_lock", {{"Path", path}}) + "\n");
  };
  if (auto st = lock.Lock(say_waiting); !st) {
    return clierror::Fail(clierror::Prefix("failed to acquire lockfile lock", st.error()));
  }
  auto guarded = [&]() -> clierror::Status {
    std::optional<SortedEntries> sorted(SortEntries(lockfile.entries));
    // A save that changes no entry and no source file leaves the file, and its time, alone: a
    // committed lockfile stays committed after a run that changed nothing. That is found out
    // first, without either text held whole.
    if (std::optional<std::string> kept = TimeOfUnchangedFile(path, lockfile, *sorted)) {
      lockfile.generated_at = std::move(*kept);
      return {};
    }
    clierror::Result<std::optional<std::string>> disk = ReadDiskText(path, clock);
    if (!disk) {
      return clierror::Fail(clierror::Prefix(i18n::T("lockfile.error.merge_failed"), disk.error()));
    }
    clierror::Result<bool> merged = MergeFromDisk(path, *disk, lockfile, *sorted, clock);
    if (!merged) {
      return clierror::Fail(
          clierror::Prefix(i18n::T("lockfile.error.merge_failed"), merged.error()));
    }
    if (*merged) sorted.emplace(SortEntries(lockfile.entries));
    lockfile.generated_at = Timestamp(clock);
    if (*disk) {
      // What the file holds and the record lacked may make them say the same after all.
      UnchangedButForTime unchanged(WholeText(**disk));
      clierror::Result<bool> compared = WriteSortedInPieces(
          lockfile, *sorted, [&](std::string_view piece) { return unchanged.Take(piece); });
      if (!compared) {
        return clierror::Fail(
            clierror::Prefix(i18n::T("lockfile.error.serialize_failed"), compared.error()));
      }
      if (std::optional<std::string> kept = unchanged.DiskTime()) {
        lockfile.generated_at = std::move(*kept);
        return {};
      }
      disk->reset();  // not held beside the new text
    }
    clierror::Result<std::string> text = SerializeSorted(lockfile, *sorted);
    if (!text) {
      return clierror::Fail(
          clierror::Prefix(i18n::T("lockfile.error.serialize_failed"), text.error()));
    }
    if (auto st = fileutil::WriteFileSecure(path, *text, 0644); !st) {
      return clierror::Fail(clierror::Prefix(i18n::T("lockfile.error.write_failed"), st.error()));
    }
    return {};
  };
  clierror::Status saved = guarded();
  clierror::Status released = lock.Unlock();
  if (released) return saved;
  if (saved) return released;
  return clierror::Fail(*clierror::Join({saved.error(), released.error()}));
}

}  // namespace velkorin::lockfile
