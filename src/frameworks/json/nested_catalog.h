// Catalogs of nested JSON objects whose texts are known by flat keys (the member names from the
// root down joined with "."): i18next catalogs and the flat JSON catalogs of Flutter packages.
// Where each key's members stand comes from the source catalog (a member may hold "." in its
// name); the in-place edit of a target replaces texts inside their quotes and inserts new keys at
// the end of the deepest object on their path, and rewrites the file whole (keeping the text of
// every member it leaves alone) when its layout does not allow line edits.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "clierror/error.h"
#include "frameworks/json/flat.h"

namespace velkorin::frameworks {

/// Where each flat key of a catalog stands: the names of the members from the root down to its
/// text, joined with kKeyPathSeparator, so that a name holding "." stays one name (the member
/// "home.title" of "nav" is "nav" + separator + "home.title").
using JSONMemberPaths = std::unordered_map<std::string, std::string>;

/// The member paths of the texts of the catalog `text` (the first member that reads as a flat
/// key names it); empty when the text is no valid JSON.
JSONMemberPaths ReadJSONMemberPaths(std::string_view text);

/// The member paths of the texts of the catalog `text` that JSONMemberPath cannot tell from
/// their flat keys: those whose member names hold "." (the first member that reads as a flat
/// key names it; a key first read through names without dots is not listed). Empty when the
/// text is no valid JSON. Most catalogs have none, so this is what readers of many keys keep.
JSONMemberPaths ReadMemberPathsWithDots(std::string_view text);

/// The member path of `flat_key`: as `paths` has it, else its parts between dots.
std::string JSONMemberPath(const JSONMemberPaths& paths, std::string_view flat_key);

/// A member path as the flat key it reads as (its names joined with ".").
std::string DottedMemberPath(std::string_view member_path);

/// The warning line of a key left out: "Warning: skipping key "<skipped>" in <file>: it conflicts
/// with key "<other>" (a key cannot hold both a text and nested keys)" and a line break.
std::string ConflictingKeyWarning(std::string_view file, std::string_view skipped,
                                  std::string_view other);

/// Warns through platform::Warn with ConflictingKeyWarning.
void ReportConflictingJSONKey(std::string_view file, std::string_view skipped,
                              std::string_view other);

/// `values` (by flat key) by member path (from `paths`, else the key's parts between dots),
/// without the keys that cannot be placed beside the others: a key whose member path runs
/// through another key's text keeps the shorter key, and the deeper one is reported for `file`
/// and left out (its flat key added to `unplaced` when given).
std::map<std::string, std::string> PlaceableNestedValues(
    std::map<std::string, std::string> values, std::string_view file, const JSONMemberPaths& paths,
    std::vector<std::string>* unplaced = nullptr);

/// Reports and adds to `unplaced` the keys of `keys` that PlaceableNestedValues would leave out,
/// without their values.
void CheckNestedKeysPlaceable(const std::vector<std::string_view>& keys, std::string_view file,
                              const JSONMemberPaths& paths, std::vector<std::string>* unplaced);

/// A flat key in two parts, so that a reader of many keys need not make them: `name`, or for the
/// key of a plural form `name` "_" `form` (a form holds no dot).
struct FlatKeyParts {
  std::string_view name;
  std::string_view form;

  size_t size() const { return form.empty() ? name.size() : name.size() + 1 + form.size(); }
  /// The key's byte at `i`.
  char operator[](size_t i) const {
    return i < name.size() ? name[i] : i == name.size() ? '_' : form[i - name.size() - 1];
  }
  /// The key as one text.
  std::string Joined() const;
};

/// CheckNestedKeysPlaceable of `count` keys, the k-th of which is `key_at(k)`.
void CheckNestedKeysPlaceable(size_t count, const std::function<FlatKeyParts(size_t)>& key_at,
                              std::string_view file, const JSONMemberPaths& paths,
                              std::vector<std::string>* unplaced);

/// A fresh catalog of `values` (by member path, as PlaceableNestedValues gives them): nested
/// objects, members sorted by name, `indent` per level, no HTML escaping, no final line feed.
clierror::Result<std::string> WriteNestedJSON(const std::map<std::string, std::string>& values,
                                              std::string_view indent);

/// The order of new member names: by bytes, except that the plural forms of one key
/// ("count_zero" ... "count_other") follow the key itself in CLDR order (zero, one, two, few,
/// many, other).
struct MemberNameLess {
  bool operator()(std::string_view a, std::string_view b) const;
};

/// New members to insert below one existing object: a text, nested members, or (for a key that
/// is also a prefix) both, in which case only the members are written.
struct JSONNode {
  std::optional<std::string> value;
  std::map<std::string, JSONNode, MemberNameLess> children;
};

/// Places `value` at `segments` below `node`, making the nodes on the way; no segments: nothing.
void InsertJSONNode(JSONNode& node, const std::vector<std::string>& segments, std::string value);

/// The member lines of `node`'s children (keys in MemberNameLess order, a comma after every member
/// but the last), indented by `indentation` and one more `unit` per level; no line ends.
std::vector<std::string> RenderJSONNodeLines(const JSONNode& node, const std::string& indentation,
                                             const std::string& unit);

/// The texts `node` holds: 1 for a text without members, else the sum over its members.
int64_t CountJSONLeaves(const JSONNode& node);

/// The outcome of an edit: the new text, the texts replaced and inserted, and whether the file
/// had to be written whole.
struct NestedJSONEdit {
  std::string text;
  int64_t updated = 0;
  int64_t added = 0;
  bool rewritten = false;
  /// The flat keys of `pending` that were reported and left out.
  std::vector<std::string> unplaced;
};

/// Merges `pending` (texts by flat key) into the catalog `text` of `target`: a key the target
/// holds (wherever it stands) is replaced there, a new key goes where `paths` places it. Keys
/// that would need a text and nested keys at one path are reported and left out. The result is
/// valid JSON holding each name once per object. Errors: "failed to parse JSON object in
/// <target>..." for a text that is no valid JSON object, "cannot update <target>: two members of
/// the catalog read as key ..." when a key is ambiguous.
clierror::Result<NestedJSONEdit> EditNestedJSONCatalog(
    std::string_view text, const std::string& target,
    const std::map<std::string, std::string>& pending, const JSONMemberPaths& paths);

}  // namespace velkorin::frameworks
