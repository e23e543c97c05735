// The grammar of Apple .strings tables as Apple's property-list parser reads them (the
// old-style "strings" dialect): pairs of a key and a value, each quoted ("..." or '...') or
// unquoted (letters, digits and _ $ / : . -), "key" = "value"; or the short "key"; whose value is
// the key, with any white space and /* */ and // comments between every two tokens, several
// pairs on a line and quoted strings over several lines. Quoted strings take the escapes \" \\,
// \n \t \r \a \b \f \v, a backslash before a line break, \ooo (one to three octal digits, a
// NeXTSTEP character) and \U#### (up to four hex digits, one UTF-16 unit; two make a surrogate
// pair); a backslash before any other character stands for that character.
//
// The parser reads decoded text (UTF-8) into the pairs with where each of their tokens stands,
// so that an update can replace a value where it is and leave every other byte alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"

namespace velkorin::frameworks::apple {

/// One key-value pair of a table and where it stands (byte offsets in the decoded text).
struct StringsPair {
  std::string key{};
  std::string value{};
  /// Offsets of the key's token and of the value's (quotes included). The short form "key";
  /// has no value token of its own: both spans are the key's.
  size_t key_begin = 0;
  size_t key_end = 0;
  size_t value_begin = 0;
  size_t value_end = 0;
  /// Whether the pair is the short form "key";.
  bool short_form = false;
  /// The value token's quote ('"' or '\''), or 0 for an unquoted value.
  char value_quote = 0;
  /// The 1-based line of the key.
  int64_t line = 0;
  /// The block comment before the pair (its lines trimmed), empty when none: the last one since
  /// the pair before, unless it began on that pair's line after it.
  std::string comment{};
};

/// How a table writes characters beyond ASCII: as \U escapes (with lower-case hex digits or
/// not), or as themselves.
struct StringsEscapeStyle {
  bool unicode_escapes = false;
  bool lower_case_hex = false;
};

/// A parsed table: its pairs in file order (a key may stand more than once; Apple takes the
/// last) and its style.
struct StringsTable {
  std::vector<StringsPair> pairs{};
  StringsEscapeStyle style{};
};

/// The pairs of the decoded table `text`. A text Apple's parser refuses is an error naming the
/// line: "line 4: missing ';' after the value of "title"", an unclosed string or comment, a
/// character no token may start with, an escape of an unpaired surrogate.
clierror::Result<StringsTable> ParseStringsText(std::string_view text);

/// Whether `text` can stand unquoted as a value (letters, digits and _ $ / : . -; not empty).
bool IsUnquotedStringsToken(std::string_view text);

/// The text of a quoted token for `text` between `quote` characters: the backslash, the quote,
/// line feed, tab, carriage return and other control characters escaped, characters beyond
/// ASCII as \U escapes when `style` says so.
std::string EscapeStringsText(std::string_view text, char quote = '"',
                              const StringsEscapeStyle& style = {});

}  // namespace velkorin::frameworks::apple
