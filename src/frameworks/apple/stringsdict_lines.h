// A .stringsdict file read as lines, for the updater that edits it line by line and for the
// reader where a file is no well-formed property list: where each root key's entry, its format
// string and its plural variables' dictionaries stand, with the XML text escapes and the format's
// variable references both need.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velkorin::frameworks::apple {

/// The names `format` refers to as %#@name@, in order of first appearance, each once.
std::vector<std::string> ExtractStringsDictFormatVariables(std::string_view format);

/// `text` with "&", "<" and ">" escaped for XML character data.
std::string EscapeXML(std::string_view text);

/// `text` with the five predefined XML entities replaced by their characters.
std::string UnescapeXML(std::string_view text);

/// Where one plural variable's dictionary stands in a file's lines (0-based line indices).
struct StringsDictVariableBlock {
  int64_t start = -1;
  int64_t end = -1;
  /// Form name to the line of its value ("<string>...</string>", or "<string/>").
  std::map<std::string, int64_t, std::less<>> form_string_lines{};
  /// Forms whose key was seen but whose value could not be placed on one line.
  std::vector<std::string> unplaced_forms{};
  std::string value_dict_indent{};
  std::string form_key_indent{};
  std::string form_string_indent{};
  std::string value_type{};
};

/// Where one root key's entry stands in a file's lines; the plural-variable fields name its first
/// plural variable.
struct StringsDictBlock {
  int64_t start = -1;
  int64_t end = 0;
  int64_t value_dict_start = -1;
  int64_t value_dict_end = -1;
  std::string plural_variable{};
  std::vector<std::string> plural_variables{};
  std::string format_string{};
  int64_t format_string_line = -1;
  /// The format key was seen (its value may still lie on no single line).
  bool has_format_key = false;
  std::string format_key_indent{};
  std::string format_value_indent{};
  std::string value_dict_indent{};
  std::string form_key_indent{};
  std::string form_string_indent{};
  std::map<std::string, int64_t, std::less<>> form_string_lines{};
  std::map<std::string, StringsDictVariableBlock, std::less<>> variable_blocks{};
};

/// The entries of `lines` by root key (a key that stands twice keeps its later entry).
std::map<std::string, StringsDictBlock, std::less<>> ParseStringsDictBlocks(
    const std::vector<std::string>& lines);

}  // namespace velkorin::frameworks::apple
