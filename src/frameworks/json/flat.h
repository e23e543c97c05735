// The flat view of a JSON object: every dotted path ("a.b.c", the root as "") with what it
// names, read in one pass over the text by a strict JSON scanner (no document is built). The
// i18next update plans its changes on the view of the target and checks an edited text against
// the view the plan describes before writing it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "clierror/error.h"
#include "collections/text_store.h"

namespace velkorin::frameworks {

/// What one dotted path names.
struct FlatJSONLeaf {
  enum class Kind { kObject, kString, kOther };
  Kind kind = Kind::kObject;
  /// A string's text between its quotes as written (escapes kept); the whole text of any other
  /// value that is no object (a number, true, false, null, an array); empty for an object.
  std::string_view raw;
  /// How many members read as this path (more than one only for keys holding ".").
  int count = 1;
  /// Used while matching a text against the view.
  mutable int seen = 0;
};

/// The flat view of a JSON text. `raw` texts and the paths point into the scanned text or into
/// the view's own storage, which stays in place when the view is moved.
struct FlatJSON {
  /// Path (keys decoded, joined with `separator`) to what it names; members of objects inside
  /// arrays are not listed (the array is one value).
  std::unordered_map<std::string_view, FlatJSONLeaf> paths;
  /// What joins the keys of a path: "." for the dotted paths of the readers, kKeyPathSeparator
  /// where a key holding "." must stay one key.
  char separator = '.';

  /// Sets `path` to a string whose text between the quotes is `raw` (both copied).
  void SetString(std::string_view path, std::string_view raw);
  /// Sets `path` to an object unless the path is listed already.
  void AddObject(std::string_view path);
  /// A copy of `text` in the view's storage.
  std::string_view Keep(std::string_view text) { return store_.Keep(text); }

 private:
  collections::TextStore store_;
};

/// Joins the member names of a path where each name must stay apart from the others: no key of
/// a catalog holds it in practice (one that does makes two paths read alike, which callers
/// see as a count above one, as with dotted paths).
inline constexpr char kKeyPathSeparator = '\0';

/// The flat view of `text`, which must be one valid JSON value (a UTF-8 byte order mark ahead
/// allowed) whose objects never name a member twice and nest at most 512 levels. Errors:
/// "invalid JSON at line L, column C: <reason>", "duplicate key %q in JSON object",
/// "JSON nesting deeper than 512 levels". The view points into `text`, which must outlive it.
/// Keys are joined with `separator`.
clierror::Result<FlatJSON> ScanFlatJSON(std::string_view text, char separator = '.');

/// Called for each path of the flat view in the order of the text (an object before its
/// members) with the member's own name (decoded; empty for the root) and the offset of the
/// name's opening quote in the text (0 for the root); false stops the scan.
using FlatJSONVisitor =
    std::function<bool(std::string_view path, std::string_view key, size_t key_offset,
                       FlatJSONLeaf::Kind kind, std::string_view raw)>;

/// Reads `text` as ScanFlatJSON does, calling `visit` on the way instead of building a view.
/// The paths passed are valid only during the call. A repeated name is found when its object
/// closes, after its members were visited. With `first_value_only`, whatever follows the first
/// value is not read. Errors as for ScanFlatJSON, or "stopped".
clierror::Status VisitFlatJSON(std::string_view text, const FlatJSONVisitor& visit,
                               bool first_value_only = false, char separator = '.');

/// Whether `text` is valid JSON (as for ScanFlatJSON) whose flat view is exactly `expected`
/// (the same paths, kinds, texts and counts; paths joined with its separator).
bool MatchesFlatJSON(std::string_view text, const FlatJSON& expected);

}  // namespace velkorin::frameworks
