// Pieces of the i18next in-place update (I18nextHelper::UpdateStrings): the tree of new members
// inserted below one existing object, and its rendering as lines.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkorin::frameworks::i18next {

/// New members to insert below one existing object: a text, nested members, or (for a key that
/// is also a prefix) both, in which case only the members are written.
struct JSONNode {
  std::optional<std::string> value;
  std::map<std::string, JSONNode> children;
};

/// Places `value` at `segments` below `node`, making the nodes on the way; no segments: nothing.
void InsertJSONNode(JSONNode& node, const std::vector<std::string>& segments, std::string value);

/// The member lines of `node`'s children (keys in byte order, a comma after every member but
/// the last), indented by `indentation` and one more `unit` per level; no line ends.
std::vector<std::string> RenderJSONNodeLines(const JSONNode& node, const std::string& indentation,
                                             const std::string& unit);

/// The texts `node` holds: 1 for a text without members, else the sum over its members.
int64_t CountJSONLeaves(const JSONNode& node);

}  // namespace velkorin::frameworks::i18next
