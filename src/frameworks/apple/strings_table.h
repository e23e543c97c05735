// Apple .strings tables (the grammar of strings_parser.h). The reader turns a table into source
// entries (block comments become the translator's comments); the writer makes a fresh table; the
// updater replaces the values of the keys concerned where they stand and appends new keys,
// leaving every other byte, the encoding, the byte-order mark, the line ends and the final
// newline as they were, and writing characters the way the table already does (\U escapes or
// the characters themselves).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"
#include "frameworks/adapter.h"
#include "frameworks/apple/strings_parser.h"

namespace velkorin::frameworks::apple {

/// The printf-style and object placeholders of `text` (%@, %1$@, %d, %.2f), each once, in order
/// of first appearance; "%%" is no placeholder.
std::vector<PlaceholderInfo> ExtractPlaceholders(std::string_view text);

/// The entries of the decoded table `text`, read as the file `path` (which fills `file`): one per
/// pair with a non-blank value, with its 1-based line and the comment before it. A text Apple's
/// parser refuses is an error naming the line (ParseStringsText).
clierror::Result<std::vector<StringEntry>> ParseStringsTable(std::string_view text,
                                                             const std::string& path);

/// The entries of the table file at `path` in any of its encodings. A read error is returned as
/// it is (a missing file carries a NotFoundDetail); text that is no table, or not in one of the
/// encodings, is an error naming the line.
clierror::Result<std::vector<StringEntry>> ExtractFromStringsFile(const std::string& path);

/// The lines of a new pair at `indent`: its comment ("/* c */", or a block for several lines),
/// then "key" = "value"; with both escaped in `style`.
std::vector<std::string> FormatStringsEntry(std::string_view indent, const StringEntry& entry,
                                            const StringsEscapeStyle& style = {});

/// A fresh table of `entries` sorted by key: each pair under its comment, a blank line between
/// pairs, a final line feed; no entries give an empty text.
std::string GenerateStringsFile(std::vector<StringEntry> entries);

/// An updated table and what changed in it.
struct StringsTextUpdate {
  std::string text{};
  int64_t updated = 0;
  int64_t added = 0;
};

/// `text` (decoded) with the value of every key of `entries` replaced where it stands (a later
/// entry of one key wins; a value that does not change keeps its bytes) and the other keys
/// appended in key order at the indent of the table's first pair. New lines take the table's
/// line end (CRLF when its lines end so); the final newline, or its absence, is kept. Fails when
/// the text is no table, or when it defines a key of `entries` twice (an edit could reach only
/// one of the definitions).
clierror::Result<StringsTextUpdate> UpdateStringsText(std::string_view text,
                                                      const std::vector<StringEntry>& entries);

/// What an update of a file did.
struct FileUpdateCounts {
  int64_t updated = 0;
  int64_t added = 0;
  /// Ids of the entries the update had no place for.
  std::vector<std::string> unplaced{};
};

/// Merges `entries` into the table at `path`, written back in the encoding it was read in and
/// with its mode; a missing file is written fresh (UTF-8, 0644), every entry counting as added.
/// Failures read "failed to update <path>: <cause>" and "failed to write <path>: <cause>".
clierror::Result<FileUpdateCounts> UpdateStringsFile(const std::string& path,
                                                     const std::vector<StringEntry>& entries);

/// What UpdateStringsFile would refuse the table at `path` with, without writing (a missing file
/// is none).
clierror::Status CheckStringsFileUpdate(const std::string& path,
                                        const std::vector<StringEntry>& entries);

/// The mode bits of the file at `path`, for writing it back as it was.
clierror::Result<unsigned> FileMode(const std::string& path);

}  // namespace velkorin::frameworks::apple
