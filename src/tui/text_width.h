// Column widths of terminal text: what a line occupies on screen once its escape sequences
// (colours, cursor moves) are left out and wide characters count twice.
#pragma once

#include <string>
#include <string_view>

namespace velkorin::tui {

/// Columns that the character `code_point` takes: 2 for East Asian wide and full-width
/// characters, 0 for combining marks, format and control characters, 1 otherwise.
int CharWidth(char32_t code_point);

/// Columns that one line of `text` takes; ANSI escape sequences take none, bytes that are not
/// UTF-8 count one column each.
size_t DisplayWidth(std::string_view text);

/// `text` without its ANSI escape sequences (CSI, OSC and two-byte ESC sequences).
std::string StripAnsi(std::string_view text);

/// Length of the escape sequence that starts at text[pos] (text[pos] is ESC); an unfinished
/// sequence runs to the end of `text`.
size_t EscapeSequenceLength(std::string_view text, size_t pos);

}  // namespace velkorin::tui
