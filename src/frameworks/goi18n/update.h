// The line-preserving update of go-i18n message files: the line ranges of the messages of a file
// written in the usual layout (the array's brackets and every message's braces on lines of their
// own, one member per line), and the edits that replace texts inside their quotes and insert new
// plural forms and messages as new lines. GoI18nAdapter::UpdateStrings checks the edited text
// against the file's decoded messages and rewrites the file whole when the edits fall short.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "clierror/error.h"
#include "frameworks/adapter.h"
#include "frameworks/goi18n/adapter.h"
#include "frameworks/json/catalog_files.h"
#include "frameworks/json/lines.h"

namespace velkorin::frameworks::goi18n {

/// The line range of one message object of a file.
struct GoI18nBlock {
  /// The message id: the text between the quotes of its "id" member, escapes decoded; empty
  /// when none was found.
  std::string id;
  /// The line of the "id" member; -1 when none was found.
  int id_line = -1;
  /// The lines of the object's opening and closing braces.
  int start = 0;
  int end = 0;
  /// Leading white space of the first line, and of the first key line inside the object.
  std::string entry_indent;
  std::string field_indent;
  /// The line of a string "translation" member (-1 when none) and its text's span.
  int translation_line = -1;
  size_t translation_value_start = 0;
  size_t translation_value_end = 0;
  /// Whether the "translation" line, trimmed, ends with ",".
  bool translation_line_has_comma = false;
  /// The lines where a plural "translation" object opens and closes; 0 when there is none.
  int translation_object_start = 0;
  int translation_object_end = 0;
  /// The span of each form's string value inside the plural object.
  std::map<std::string, JSONValueLocation> plural_lines;
  /// Leading white space of the first form line found.
  std::string plural_indent;
};

/// The messages of `lines` by id; a later message with the same id replaces an earlier one,
/// a message without an id is left out.
std::unordered_map<std::string, GoI18nBlock> ParseGoI18nBlocks(
    const std::vector<std::string>& lines);

/// Values replaced in place and values inserted.
struct GoI18nEditCounts {
  int64_t updated = 0;
  int64_t added = 0;
};

/// Writes `entries` (one key's) into the message `block`: texts are replaced inside their
/// quotes, a missing form is inserted before the first later form of the plural object (in
/// CLDR order) or else before its closing line, and a string translation given plural forms
/// becomes a plural object. The non-empty members of `added_delimiters` (may be null) are
/// inserted after the "id" line as "leftDelim" and "rightDelim". New lines end with "\r" when
/// `crlf`. Fails with "missing translation field for <id>" for a message without a translation.
clierror::Result<GoI18nEditCounts> ApplyGoI18nBlockUpdate(
    LineEdits& edits, const GoI18nBlock& block, const std::vector<StringEntry>& entries, bool crlf,
    const GoI18nDelimiters* added_delimiters = nullptr);

/// The lines of a new message (without line ends) and the number of values it holds. Empty
/// indents become two, four and six spaces. `delimiters` (may be null) are written after the id.
clierror::Result<std::vector<std::string>> BuildGoI18nEntryLines(
    const std::string& id, const std::vector<StringEntry>& entries, std::string entry_indent,
    std::string field_indent, std::string plural_indent, int64_t& added,
    const GoI18nDelimiters* delimiters = nullptr);

/// The index of the last line that contains "]" anywhere, or -1.
int FindJSONArrayEnd(const std::vector<std::string>& lines);

/// The indent unit: `field_indent` without `entry_indent` when it starts with it and is longer,
/// otherwise two spaces.
std::string InferIndentUnit(std::string_view entry_indent, std::string_view field_indent);

}  // namespace velkorin::frameworks::goi18n
