// Writing the lockfile through the project's YAML writer: block style, four spaces per level,
// keys of "source_files" and "entries" in natural order.
#include <algorithm>
#include <cstdint>

#include "lockfile/internal.h"
#include "lockfile/lockfile.h"
#include "lockfile/sorted_entries.h"
#include "yaml/writer.h"

namespace velkorin::lockfile {

namespace {

// The text written piece by piece is handed over in pieces of about this many bytes.
constexpr size_t kPieceBytes = size_t{64} << 10;

// Writes the lockfile into `w`, calling `piece_done(w)` after each line that ends a key of a
// source file's list or an entry; a false answer stops the writing. Gives whether it was written
// to its end.
template <typename PieceDone>
bool WriteSorted(const Lockfile& lockfile, const SortedEntries& entries, const SortedFiles& files,
                 yaml::Writer& w, PieceDone piece_done) {
  w.BeginMapping();
  w.IntegerEntry("version", lockfile.version);
  w.StringEntry("generated_at", lockfile.generated_at);
  if (files.size() != 0) {
    w.Key("source_files");
    w.BeginMapping();
    for (size_t i = 0; i < files.size(); ++i) {
      w.Key(files.key(i));
      w.BeginSequence();
      for (std::string_view key : files.value(i)) {
        w.String(key);
        if (!piece_done(w)) return false;
      }
      w.EndSequence();
    }
    w.EndMapping();
  }
  w.Key("entries");
  w.BeginMapping();
  for (size_t i = 0; i < entries.size(); ++i) {
    w.Key(entries.key(i));
    w.BeginMapping();
    w.StringEntry("source_hash", entries.text(i));
    w.EndMapping();
    if (!piece_done(w)) return false;
  }
  w.EndMapping();
  w.EndMapping();
  return true;
}

SortedFiles SortedSourceFiles(const Lockfile& lockfile) {
  return SortedFiles(
      lockfile.source_files, [](const KeyList&) { return std::string_view(); },
      AppendNaturalSortKey);
}

}  // namespace

clierror::Result<std::string> SerializeLockfile(const Lockfile& lockfile) {
  return SerializeSorted(lockfile, SortEntries(lockfile.entries));
}

clierror::Result<std::string> SerializeSorted(const Lockfile& lockfile,
                                              const SortedEntries& entries) {
  const SortedFiles files = SortedSourceFiles(lockfile);
  // The text is allocated once: the fixed parts of the lines come to about 30 bytes per entry,
  // and each key a source file lists stands on a line of its own ("        - " and a line feed).
  size_t listed = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    listed += files.value(i).bytes() + 12 * files.value(i).size();
  }
  yaml::Writer w(4);
  w.Reserve(128 + files.written_size() + 8 * files.size() + listed + entries.written_size() +
            30 * entries.size());
  WriteSorted(lockfile, entries, files, w, [](const yaml::Writer&) { return true; });
  return w.Finish();
}

clierror::Result<bool> WriteSortedInPieces(const Lockfile& lockfile, const SortedEntries& entries,
                                           const std::function<bool(std::string_view)>& piece) {
  const SortedFiles files = SortedSourceFiles(lockfile);
  yaml::Writer w(4);
  w.Reserve(kPieceBytes + 4096);
  const bool whole = WriteSorted(lockfile, entries, files, w, [&](yaml::Writer& at) {
    return at.written_size() < kPieceBytes || at.HandOver(piece);
  });
  if (!whole) return false;
  clierror::Result<std::string> rest = w.Finish();
  if (!rest) return clierror::Fail(rest.error());
  return piece(*rest);
}

}  // namespace velkorin::lockfile
