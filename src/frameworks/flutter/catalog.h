// Text-level views of a Flutter catalog (a JSON object of members) shared by its reader and its
// in-place update: where the root object's own members stand in the file's lines, and the
// members of the root object as written (names and values cut from the text verbatim).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkorin::frameworks::flutter {

/// Where the root object stands in a catalog's lines: the lines of its opening and closing
/// braces, -1 when not found (the first value is no object, or it never closes).
struct FlutterCatalogRoot {
  int open = -1;
  int close = -1;
};

/// Called for each line that starts with a key of the root object itself (not of a nested
/// value), with the line's index and the key (escapes decoded).
using RootKeyLineVisitor = std::function<void(int line, std::string key)>;

/// Scans `lines` (a text split at "\n") up to the line where the first root object closes and
/// reports its key lines. Only members whose key starts a line inside the root object are seen,
/// so a nested member such as "description" of a metadata object never passes for a catalog
/// key. Lines are assumed to hold valid JSON: strings never continue onto the next line.
FlutterCatalogRoot ScanFlutterCatalogLines(const std::vector<std::string_view>& lines,
                                           const RootKeyLineVisitor& visit);

/// `text` split at every "\n", as views into it (a "\r" stays at the end of its line).
std::vector<std::string_view> SplitLineViews(std::string_view text);

/// One member of a root object as written.
struct JSONRootMember {
  /// The name, escapes decoded.
  std::string name;
  /// The name's string literal as written, quotes included.
  std::string_view raw_name;
  /// The value's text as written (possibly several lines).
  std::string_view raw_value;
};

/// The members of the object that `text` holds (a byte order mark and white space around it
/// allowed), in the order written, duplicates included. `text` must already be known to be
/// valid JSON; none when its value is no object.
std::optional<std::vector<JSONRootMember>> SplitJSONRootMembers(std::string_view text);

/// `s` as a JSON string reads back after the writers encode it: every byte that is not part of
/// valid UTF-8 becomes U+FFFD. Valid text is returned unchanged.
std::string SanitizeUtf8ForJSON(std::string_view s);

}  // namespace velkorin::frameworks::flutter
