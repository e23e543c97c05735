// The lines of a text file as the line-based updaters of .strings tables and .stringsdict files
// edit them: split at line feeds (a carriage return stays with its line), joined back byte for
// byte, and the line end and indent new lines take.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velkorin::frameworks::apple {

/// The lines of `text` split at each line feed, without it; the text after the last line feed
/// (possibly empty) is the last line. A carriage return stays at the end of its line.
std::vector<std::string> SplitLines(std::string_view text);

/// The lines joined by line feeds, with a final line feed when `end_with_newline` and the joined
/// text does not end with one yet. The inverse of SplitLines.
std::string JoinLines(const std::vector<std::string>& lines, bool end_with_newline);

/// "\r" when the first line of `lines` that ends a line ends with a carriage return (CRLF),
/// else empty: the suffix new lines take.
std::string_view LineEndSuffix(const std::vector<std::string>& lines);

/// A replacement of the bytes [begin, end) of a text by `text` (an insertion when both are equal).
struct TextEdit {
  size_t begin = 0;
  size_t end = 0;
  std::string text{};
};

/// `text` with `edits` made, which must be sorted by `begin` and must not overlap.
std::string ApplyTextEdits(std::string_view text, const std::vector<TextEdit>& edits);

/// The blanks (spaces and tabs) that start `line`.
std::string LeadingWhitespace(std::string_view line);

}  // namespace velkorin::frameworks::apple
