// Shared pieces of the go-i18n and i18next JSON adapters: the reader's "first JSON value" rule,
// the line edits an in-place update collects before it renders the file once, the layout of a
// file that is rewritten whole (line ends, final line feed, byte order mark), the final check
// that a text about to be written is valid JSON without duplicate keys, and the write that
// keeps a target's permission bits.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"
#include "frameworks/line_edits.h"

namespace velkorin::frameworks {

/// The part of `text` that holds its first JSON value (leading white space and a UTF-8 byte
/// order mark included), so that whatever follows it is never examined. A text whose first
/// value never ends is returned whole, so the parser reports where it breaks.
std::string_view FirstJSONValue(std::string_view text);

/// How a file's bytes are laid out around its JSON text.
struct JSONFileLayout {
  /// Lines end with "\r\n" (the first line ends with "\r").
  bool crlf = false;
  /// The text ends with a line feed.
  bool final_newline = false;
  /// The text starts with a UTF-8 byte order mark.
  bool bom = false;
};

/// The layout of `text`.
JSONFileLayout DetectJSONFileLayout(std::string_view text);

/// `json_text` (line feeds only, no final line feed) given the line ends, final line feed and
/// byte order mark of `layout`.
std::string ApplyJSONFileLayout(std::string_view json_text, const JSONFileLayout& layout);

/// Succeeds when `text` is one valid JSON value whose objects never name a member twice;
/// otherwise "refusing to write <path>: the result is not valid JSON: <reason>". Every JSON
/// text an adapter writes passes through it.
clierror::Status CheckJSONBeforeWrite(std::string_view text, const std::string& path);

/// Writes `text` to `path` with WriteFileSecure, keeping the permission bits the file has now
/// (a failed status query is returned unchanged); failure: "failed to write <path>: <cause>".
clierror::Status WriteKeepingMode(const std::string& path, std::string_view text);

/// Edits of a line list collected first and rendered once (see line_edits.h); a later block
/// inserted before a line goes before the earlier ones.
using LineEdits = BasicLineEdits<std::string, InsertOrder::kLatestFirst>;

/// `line` with "\r" appended when `crlf` is set: new lines of a CRLF file end like its others.
std::string WithLineEnd(std::string line, bool crlf);

/// The ways the JSON adapters refuse a target before writing it: its real location must lie in
/// `project_root` (empty: the working directory) and it must not be the source file itself.
clierror::Status CheckTargetPath(const std::string& target, const std::string& source,
                                 const std::string& project_root);

}  // namespace velkorin::frameworks
