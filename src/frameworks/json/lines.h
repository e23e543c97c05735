// Line-level tools of the in-place JSON updaters (Flutter, go-i18n, i18next). They never parse a
// file as a whole: they look at one line at a time and rely on the layout of pretty-printed JSON
// (one member per line, nested objects opened at the end of their key's line and closed on a
// line of their own, no object inside an array). Every other line of a file stays byte for byte.
//
// A line list is the text split at every "\n": a carriage return stays at the end of its line,
// and a text ending with "\n" gives a last, empty line. All positions are byte offsets within a
// line; all line indices count from 0. None of the tools fails: absence is an empty optional,
// an empty string or a missing map entry.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velkorin::frameworks {

/// `text` split at every line feed; joining with "\n" gives the text back.
std::vector<std::string> SplitLines(std::string_view text);

/// `lines` joined with "\n".
std::string JoinLines(const std::vector<std::string>& lines);

/// Whether the file's lines end with "\r\n": true when its first line ends with "\r". New lines
/// an updater inserts into such a file end with "\r" too.
bool LinesUseCRLF(const std::vector<std::string>& lines);

/// The run of spaces and tabs at the start of `line` (possibly empty).
std::string_view LeadingWhitespace(std::string_view line);

/// A key line: optional white space, a double-quoted key without a double quote in it, optional
/// white space and ":". `key` is taken as written (escapes not decoded); `after_colon` is the
/// offset just after the colon.
struct JSONKeyLine {
  std::string key;
  size_t after_colon = 0;
};

/// The key line `line` is, or none.
std::optional<JSONKeyLine> MatchJSONKeyLine(std::string_view line);

/// Inserts `block` before the line at `index`; an index below 0 or above the list's length
/// appends it at the end.
void InsertLines(std::vector<std::string>& lines, int index, const std::vector<std::string>& block);

/// Whether the run of backslashes immediately before byte `offset` of `line` has odd length.
bool IsEscaped(std::string_view line, size_t offset);

/// The offset of the first double quote at or after `start` that IsEscaped does not mark.
std::optional<size_t> FindClosingQuote(std::string_view line, size_t start);

/// Where a one-line string value stands in its line: from the first byte after the opening quote
/// up to, not including, the closing quote.
struct JSONValueSpan {
  size_t start = 0;
  size_t end = 0;
  bool operator==(const JSONValueSpan&) const = default;
};

/// The span of the string value of the member on `line`, or none when the line holds no colon
/// after its key, its value is no string (number, true, false, null, object, array) or the
/// string is not terminated. A colon inside the key is never taken as the name separator.
std::optional<JSONValueSpan> FindJSONStringValueSpan(std::string_view line);

/// The numbers of opening and of closing braces of `line` outside string literals.
struct BraceCount {
  int opening = 0;
  int closing = 0;
  bool operator==(const BraceCount&) const = default;
};
BraceCount CountJSONBraces(std::string_view line);

/// The indentation of the first key line of the file, or two spaces when it is empty or the file
/// has no key line.
std::string DetectJSONIndentUnit(const std::vector<std::string>& lines);

/// The indentation of the first key line strictly between lines `start` and `end` (a negative
/// start counts as 0), possibly empty; empty when there is none.
std::string DetectObjectIndent(const std::vector<std::string>& lines, int start, int end);

/// Appends "," to the nearest non-blank line above `index` unless that line (trimmed) ends with
/// ",", "{" or "[". The comma goes after the line's trailing white space but before a final
/// carriage return, so a CRLF file keeps its line ends. Blank lines stay as they are.
void EnsureCommaBefore(std::vector<std::string>& lines, int index);

/// Where a one-line string value stands: its line and its span.
struct JSONValueLocation {
  int line = 0;
  size_t start = 0;
  size_t end = 0;
  bool operator==(const JSONValueLocation&) const = default;
};

/// Where an object stands: the lines of its opening and closing braces, the indentation of its
/// opening line (empty for the root), that of its first member line (empty without members),
/// and whether a key opened it (false for the root).
struct JSONObjectLocation {
  int start = 0;
  int end = 0;
  std::string key_indent;
  std::string indent;
  bool has_path = false;
  bool operator==(const JSONObjectLocation&) const = default;
};

/// The line map of a nested JSON object: dotted path ("a.b.c"; a root member's path is its key)
/// to each one-line string value and to each object (the root under ""), and the indent unit.
struct NestedJSONLines {
  std::unordered_map<std::string, JSONValueLocation> values;
  std::unordered_map<std::string, JSONObjectLocation> objects;
  std::string indent_unit;
};

/// Builds the line map of `lines`, the keys of a path joined with `separator`. The objects map
/// holds "" only when the text has an object.
NestedJSONLines ParseNestedJSONLines(const std::vector<std::string>& lines, char separator = '.');

}  // namespace velkorin::frameworks
