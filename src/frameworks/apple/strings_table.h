// Apple .strings tables: lines that pair a quoted key with a quoted value ("key" = "value";)
// under C-style comments. The reader turns a table into source entries (comments become the
// translator's comments); the writer makes a fresh table; the updater replaces the values of the
// keys concerned between their quotes and appends new keys, leaving every other byte, the
// encoding, the byte-order mark, the line ends and the final newline as they were.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"
#include "frameworks/adapter.h"

namespace velkorin::frameworks::apple {

/// The text of a quoted .strings token: \n, \t, \r, \" and \\ become their characters; any other
/// backslash pair (such as \U00e9) and a final lone backslash stay as written.
std::string UnescapeString(std::string_view text);

/// The quoted form of `text`: backslash, double quote, line feed, tab and carriage return escaped.
std::string EscapeString(std::string_view text);

/// The printf-style and object placeholders of `text` (%@, %1$@, %d, %.2f), each once, in order
/// of first appearance; "%%" is no placeholder.
std::vector<PlaceholderInfo> ExtractPlaceholders(std::string_view text);

/// The entries of the decoded table `text`, read as the file `path` (which fills `file`): one per
/// pair with a non-blank value, with its 1-based line and the comment before it. Fails only on a
/// line longer than 8 MiB.
clierror::Result<std::vector<StringEntry>> ParseStringsTable(std::string_view text,
                                                             const std::string& path);

/// The entries of the table file at `path` in any of its encodings. A read error is returned as
/// it is (a missing file carries a NotFoundDetail).
clierror::Result<std::vector<StringEntry>> ExtractFromStringsFile(const std::string& path);

/// Where a key-value pair stands on one line.
struct StringsKeyLine {
  /// The key, unescaped.
  std::string key{};
  /// Byte offsets of the value's text: just after its opening quote, and of its closing quote.
  size_t value_start = 0;
  size_t value_end = 0;
};

/// The pair on `line` when the line's first non-blank character opens a quoted key followed by
/// "=" and a quoted value; nothing after the value's closing quote is examined.
std::optional<StringsKeyLine> ParseStringsLine(std::string_view line);

/// The leading blanks of the first line holding a pair with a non-empty key; empty when none.
std::string DetectStringsIndent(const std::vector<std::string>& lines);

/// The lines of a new pair at `indent`: its comment ("/* c */", or a block for several lines),
/// then "key" = "value"; with both escaped.
std::vector<std::string> FormatStringsEntry(std::string_view indent, const StringEntry& entry);

/// A fresh table of `entries` sorted by key: each pair under its comment, a blank line between
/// pairs, a final line feed; no entries give an empty text.
std::string GenerateStringsFile(std::vector<StringEntry> entries);

/// An updated table and what changed in it.
struct StringsTextUpdate {
  std::string text{};
  int64_t updated = 0;
  int64_t added = 0;
};

/// `text` (decoded) with the value of every key of `entries` replaced on its first pair line and
/// the other keys appended in key order at the table's indent (a later entry of one key wins).
/// New lines take the table's line end (CRLF when its lines end so); the final newline, or its
/// absence, is kept.
StringsTextUpdate UpdateStringsText(std::string_view text, const std::vector<StringEntry>& entries);

/// What an update of a file did.
struct FileUpdateCounts {
  int64_t updated = 0;
  int64_t added = 0;
};

/// Merges `entries` into the table at `path`, written back in the encoding it was read in and
/// with its mode; a missing file is written fresh (UTF-8, 0644), every entry counting as added.
/// Write failures read "failed to write <path>: <cause>".
clierror::Result<FileUpdateCounts> UpdateStringsFile(const std::string& path,
                                                     const std::vector<StringEntry>& entries);

/// The mode bits of the file at `path`, for writing it back as it was.
clierror::Result<unsigned> FileMode(const std::string& path);

}  // namespace velkorin::frameworks::apple
