#include "frameworks/json/nested_catalog.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <unordered_map>

#include "collections/position_table.h"
#include "frameworks/json/catalog_files.h"
#include "frameworks/json/flat.h"
#include "frameworks/json/lines.h"
#include "frameworks/json/parse.h"
#include "frameworks/json/plural_order.h"
#include "frameworks/json/writer.h"
#include "platform/strings.h"
#include "platform/warnings.h"

namespace velkorin::frameworks {

using nlohmann::ordered_json;

std::string ConflictingKeyWarning(std::string_view file, std::string_view skipped,
                                  std::string_view other) {
  return "Warning: skipping key " + platform::Quote(skipped) + " in " + std::string(file) +
         ": it conflicts with key " + platform::Quote(other) +
         " (a key cannot hold both a text and nested keys)\n";
}

void ReportConflictingJSONKey(std::string_view file, std::string_view skipped,
                              std::string_view other) {
  platform::Warn(ConflictingKeyWarning(file, skipped, other));
}

bool MemberNameLess::operator()(std::string_view a, std::string_view b) const {
  const PluralMemberRank x = SuffixedPluralMemberRank(a);
  const PluralMemberRank y = SuffixedPluralMemberRank(b);
  return std::pair(x.key, x.rank) < std::pair(y.key, y.rank);
}

namespace {

// Calls `fn(member path, place among the texts)` for each text of the catalog `text`, its member
// names joined with kKeyPathSeparator; whether the text is valid JSON.
template <typename Fn>
bool ForEachTextPath(std::string_view text, Fn fn) {
  size_t place = 0;
  return VisitFlatJSON(
             text,
             [&](std::string_view at, std::string_view, size_t, FlatJSONLeaf::Kind kind,
                 std::string_view) {
               if (kind == FlatJSONLeaf::Kind::kString) fn(at, place++);
               return true;
             },
             /*first_value_only=*/true, kKeyPathSeparator)
      .has_value();
}

}  // namespace

JSONMemberPaths ReadJSONMemberPaths(std::string_view text) {
  JSONMemberPaths paths;
  const bool valid = ForEachTextPath(
      text, [&](std::string_view at, size_t) { paths.try_emplace(DottedMemberPath(at), at); });
  if (!valid) paths.clear();
  return paths;
}

JSONMemberPaths ReadMemberPathsWithDots(std::string_view text) {
  // The texts whose names hold a dot, by flat key: the first one of each key, with its place.
  std::unordered_map<std::string, std::pair<std::string, size_t>> dotted;
  const bool valid = ForEachTextPath(text, [&](std::string_view at, size_t place) {
    if (at.find('.') != std::string_view::npos) {
      dotted.try_emplace(DottedMemberPath(at), std::string(at), place);
    }
  });
  if (!valid || dotted.empty()) return {};
  // A key whose plain path comes first keeps it (the plain path is what JSONMemberPath derives).
  ForEachTextPath(text, [&](std::string_view at, size_t place) {
    if (at.find('.') != std::string_view::npos) return;
    auto it = dotted.find(DottedMemberPath(at));
    if (it != dotted.end() && place < it->second.second) dotted.erase(it);
  });
  JSONMemberPaths paths;
  for (auto& [key, path] : dotted) paths.emplace(key, std::move(path.first));
  return paths;
}

std::string JSONMemberPath(const JSONMemberPaths& paths, std::string_view flat_key) {
  if (!paths.empty()) {
    if (auto it = paths.find(std::string(flat_key)); it != paths.end()) return it->second;
  }
  std::string path(flat_key);
  std::replace(path.begin(), path.end(), '.', kKeyPathSeparator);
  return path;
}

std::string DottedMemberPath(std::string_view member_path) {
  std::string dotted(member_path);
  std::replace(dotted.begin(), dotted.end(), kKeyPathSeparator, '.');
  return dotted;
}

std::string FlatKeyParts::Joined() const {
  if (form.empty()) return std::string(name);
  std::string key;
  key.reserve(size());
  key.append(name).append(1, '_').append(form);
  return key;
}

namespace {

// A flat key's member path, read a byte at a time: the path the catalog names for it, else the
// key with each dot a separator (read off the key's parts, never made).
struct KeyPath {
  FlatKeyParts key;
  // The path the catalog names for the key; null where it is the key's parts between dots.
  const std::string* named = nullptr;

  size_t size() const { return named != nullptr ? named->size() : key.size(); }
  unsigned char operator[](size_t i) const {
    if (named != nullptr) return static_cast<unsigned char>((*named)[i]);
    const char c = key[i];
    return c == '.' && i < key.name.size() ? kKeyPathSeparator : static_cast<unsigned char>(c);
  }
  std::string Path() const { return named != nullptr ? *named : JSONMemberPath({}, key.Joined()); }
  // Whether the first `n` bytes of the two paths are the same.
  bool SameStart(const KeyPath& other, size_t n) const {
    for (size_t i = 0; i < n; ++i) {
      if ((*this)[i] != other[i]) return false;
    }
    return true;
  }
  // Calls `fn(name, end)` for each name of the path in order, `end` being where it ends in the
  // path (a separator follows, but for the last). `scratch` holds the last name of a key of a
  // plural form, which is made of two parts.
  template <typename Fn>
  void ForEachName(Fn fn, std::string& scratch) const {
    const std::string_view path = named != nullptr ? std::string_view(*named) : key.name;
    const char separator = named != nullptr ? kKeyPathSeparator : '.';
    size_t start = 0;
    for (size_t at; (at = path.find(separator, start)) != std::string_view::npos; start = at + 1) {
      fn(path.substr(start, at - start), at);
    }
    if (named != nullptr || key.form.empty()) {
      fn(path.substr(start), path.size());
      return;
    }
    scratch.assign(path.substr(start)).append(1, '_').append(key.form);
    fn(std::string_view(scratch), key.size());
  }
};

// How each key of a list stands among the others, by member path. A key whose path runs through
// the member of another key's text cannot stand (a member holds a text or members, never both):
// it is blocked by the shortest such key, which stands itself. Of keys at one path the first in
// byte order stands there and the others are repeats. Every path is hashed once, name by name,
// into a table of the paths that have a key standing there, and each beginning of a path that
// ends before a separator is looked up there on the way: linear in the bytes of the keys.
class KeyPlacement {
 public:
  static constexpr uint32_t kStands = UINT32_MAX;
  static constexpr uint32_t kRepeat = UINT32_MAX - 1;

  KeyPlacement(size_t count, const std::function<FlatKeyParts(size_t)>& key_at,
               const JSONMemberPaths& paths)
      : key_at_(key_at), blocked_by_(count, kStands) {
    if (!paths.empty()) {
      named_.resize(count, nullptr);
      for (size_t i = 0; i < count; ++i) {
        if (auto it = paths.find(key_at(i).Joined()); it != paths.end()) named_[i] = &it->second;
      }
    }
    standing_.reserve(count);
    table_.Reserve(count);
    for (size_t i = 0; i < count; ++i) Insert(static_cast<uint32_t>(i));
    for (size_t i = 0; i < count; ++i) {
      if (blocked_by_[i] == kStands) blocked_by_[i] = BlockerOf(static_cast<uint32_t>(i));
    }
  }

  KeyPath PathOf(uint32_t i) const { return {key_at_(i), named_.empty() ? nullptr : named_[i]}; }
  bool Stands(uint32_t i) const { return blocked_by_[i] == kStands; }

  // Warns of the keys that cannot stand, in the order of their paths, naming for each the key
  // that blocks it, and adds them to `unplaced` when given.
  void ReportBlocked(std::string_view file, std::vector<std::string>* unplaced) const {
    std::vector<std::pair<std::string, uint32_t>> blocked;
    for (uint32_t i = 0; i < blocked_by_.size(); ++i) {
      if (blocked_by_[i] != kStands && blocked_by_[i] != kRepeat) {
        blocked.emplace_back(PathOf(i).Path(), i);
      }
    }
    std::sort(blocked.begin(), blocked.end());
    for (const auto& [path, i] : blocked) {
      ReportConflictingJSONKey(file, DottedMemberPath(path),
                               DottedMemberPath(PathOf(blocked_by_[i]).Path()));
      if (unplaced != nullptr) unplaced->push_back(key_at_(i).Joined());
    }
  }

 private:
  using PositionTable = collections::PositionTable;

  // The path in the table at the first `size` bytes of `path`, hashed `hash`, or kNone.
  uint32_t PathAt(const KeyPath& path, size_t size, uint64_t hash) const {
    return table_.Find(hash, [&](uint32_t at) {
      const KeyPath other = PathOf(standing_[at]);
      return other.size() == size && path.SameStart(other, size);
    });
  }

  // Puts key `i` in the table, unless a key at its path is there: of the two, the first in byte
  // order stands and the other is a repeat.
  void Insert(uint32_t i) {
    const KeyPath path = PathOf(i);
    uint64_t state = PositionTable::kHashStart;
    path.ForEachName(
        [&](std::string_view name, size_t) { state = PositionTable::ChainHash(state, name); },
        scratch_);
    const uint64_t hash = PositionTable::FinishHash(state);
    const uint32_t at = PathAt(path, path.size(), hash);
    if (at == PositionTable::kNone) {
      table_.Add(hash);
      standing_.push_back(i);
    } else if (path.key.Joined() < PathOf(standing_[at]).key.Joined()) {
      blocked_by_[standing_[at]] = kRepeat;
      standing_[at] = i;
    } else {
      blocked_by_[i] = kRepeat;
    }
  }

  // The shortest key whose path `i`'s path runs through, or kStands.
  uint32_t BlockerOf(uint32_t i) {
    const KeyPath path = PathOf(i);
    uint64_t state = PositionTable::kHashStart;
    uint32_t blocker = kStands;
    path.ForEachName(
        [&](std::string_view name, size_t end) {
          state = PositionTable::ChainHash(state, name);
          if (blocker != kStands || end >= path.size()) return;
          const uint32_t at = PathAt(path, end, PositionTable::FinishHash(state));
          if (at != PositionTable::kNone) blocker = standing_[at];
        },
        scratch_);
    return blocker;
  }

  const std::function<FlatKeyParts(size_t)>& key_at_;
  // By key, where the catalog names its path (empty when it names none).
  std::vector<const std::string*> named_;
  // By key: kStands, kRepeat, or the key whose text its path runs through.
  std::vector<uint32_t> blocked_by_;
  // The paths that have a key standing there, by place in the table: the key standing there.
  std::vector<uint32_t> standing_;
  PositionTable table_;
  // The last name of a key of a plural form, while it is hashed.
  std::string scratch_;
};

}  // namespace

std::map<std::string, std::string> PlaceableNestedValues(std::map<std::string, std::string> values,
                                                         std::string_view file,
                                                         const JSONMemberPaths& paths,
                                                         std::vector<std::string>* unplaced) {
  std::vector<std::string*> texts;
  std::vector<std::string_view> keys;
  texts.reserve(values.size());
  keys.reserve(values.size());
  for (auto& [key, value] : values) {
    keys.push_back(key);
    texts.push_back(&value);
  }
  const std::function<FlatKeyParts(size_t)> key_at = [&](size_t i) {
    return FlatKeyParts{keys[i], {}};
  };
  const KeyPlacement placement(keys.size(), key_at, paths);
  placement.ReportBlocked(file, unplaced);
  std::map<std::string, std::string> placeable;
  for (uint32_t i = 0; i < keys.size(); ++i) {
    if (placement.Stands(i)) placeable.emplace(placement.PathOf(i).Path(), std::move(*texts[i]));
  }
  return placeable;
}

void CheckNestedKeysPlaceable(const std::vector<std::string_view>& keys, std::string_view file,
                              const JSONMemberPaths& paths, std::vector<std::string>* unplaced) {
  CheckNestedKeysPlaceable(
      keys.size(),
      [&](size_t i) {
        return FlatKeyParts{keys[i], {}};
      },
      file, paths, unplaced);
}

void CheckNestedKeysPlaceable(size_t count, const std::function<FlatKeyParts(size_t)>& key_at,
                              std::string_view file, const JSONMemberPaths& paths,
                              std::vector<std::string>* unplaced) {
  KeyPlacement(count, key_at, paths).ReportBlocked(file, unplaced);
}

clierror::Result<std::string> WriteNestedJSON(const std::map<std::string, std::string>& values,
                                              std::string_view indent) {
  nlohmann::json root = nlohmann::json::object();
  for (const auto& [path, value] : values) {
    nlohmann::json* at = &root;
    size_t pos = 0;
    while (true) {
      const size_t sep = path.find(kKeyPathSeparator, pos);
      std::string name = path.substr(pos, sep == std::string::npos ? std::string::npos : sep - pos);
      if (sep == std::string::npos) {
        (*at)[name] = value;
        break;
      }
      nlohmann::json& next = (*at)[name];
      if (next.is_null()) next = nlohmann::json::object();
      if (!next.is_object()) break;  // a text in the way; PlaceableNestedValues rules it out
      at = &next;
      pos = sep + 1;
    }
  }
  return MarshalIndentJSONNoHTMLEscape(root, indent);
}

void InsertJSONNode(JSONNode& node, const std::vector<std::string>& segments, std::string value) {
  if (segments.empty()) return;
  JSONNode* at = &node;
  for (const std::string& segment : segments) at = &at->children[segment];
  at->value = std::move(value);
}

std::vector<std::string> RenderJSONNodeLines(const JSONNode& node, const std::string& indentation,
                                             const std::string& unit) {
  std::vector<std::string> lines;
  size_t k = 0;
  for (const auto& [key, child] : node.children) {
    // Keys go through the JSON string encoder, so any character gives valid JSON.
    if (child.value && child.children.empty()) {
      lines.push_back(indentation + QuoteJSONString(key) + ": " + QuoteJSONString(*child.value));
    } else {
      lines.push_back(indentation + QuoteJSONString(key) + ": {");
      std::vector<std::string> inner = RenderJSONNodeLines(child, indentation + unit, unit);
      lines.insert(lines.end(), std::make_move_iterator(inner.begin()),
                   std::make_move_iterator(inner.end()));
      lines.push_back(indentation + "}");
    }
    if (++k < node.children.size()) lines.back() += ',';
  }
  return lines;
}

int64_t CountJSONLeaves(const JSONNode& node) {
  if (node.value && node.children.empty()) return 1;
  int64_t sum = 0;
  for (const auto& [key, child] : node.children) sum += CountJSONLeaves(child);
  return sum;
}

namespace {

// The proper prefixes of the member path `path` ("a", "a" + separator + "b" for a.b.c),
// shortest first.
std::vector<std::string> PathPrefixes(const std::string& path) {
  std::vector<std::string> prefixes;
  for (size_t sep = path.find(kKeyPathSeparator); sep != std::string::npos;
       sep = path.find(kKeyPathSeparator, sep + 1)) {
    prefixes.push_back(path.substr(0, sep));
  }
  return prefixes;
}

std::vector<std::string> SplitPath(std::string_view path) {
  return platform::Split(path, kKeyPathSeparator);
}

std::string JoinMemberPath(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + kKeyPathSeparator + name;
}

clierror::Error Ambiguous(const std::string& target, const std::string& key) {
  return clierror::Plain("cannot update " + target + ": two members of the catalog read as key " +
                         platform::Quote(key));
}

// A key below the member path `path` in the view, to name in a warning (the smallest, for a
// stable text).
std::string SomeKeyBelow(const FlatJSON& view, const std::string& path) {
  const std::string prefix = path + kKeyPathSeparator;
  std::optional<std::string> best;
  for (const auto& [p, leaf] : view.paths) {
    if (leaf.kind != FlatJSONLeaf::Kind::kObject && p.starts_with(prefix) && (!best || p < *best)) {
      best = std::string(p);
    }
  }
  return DottedMemberPath(best ? *best : path);
}

// What one flat key of the target names: how many members read as it, the member path of one
// of them and its kind.
struct DottedMember {
  int count = 0;
  std::string_view path;
  FlatJSONLeaf::Kind kind = FlatJSONLeaf::Kind::kObject;
};

// The members of the view by the flat key each reads as.
std::unordered_map<std::string, DottedMember> ByFlatKey(const FlatJSON& view) {
  std::unordered_map<std::string, DottedMember> index;
  index.reserve(view.paths.size());
  for (const auto& [path, leaf] : view.paths) {
    DottedMember& member = index[DottedMemberPath(path)];
    member.count += leaf.count;
    member.path = path;
    member.kind = leaf.kind;
  }
  return index;
}

// A new key and where it goes: its member path, the deepest existing object on that path and
// the names below it.
struct NewKey {
  std::string path;
  std::string value;
  std::string parent;
  std::vector<std::string> below;
};

// The keys of the update sorted into values to replace (by the target's member path) and keys
// to insert; keys that cannot be placed (a text where the catalog has an object, or below a
// text) are reported and left out.
struct UpdatePlan {
  std::vector<std::pair<std::string, std::string>> replacements;
  std::vector<NewKey> additions;
  /// The flat keys left out.
  std::vector<std::string> unplaced;
};

// A new key goes where the source has it (`paths`): the member "home.title" of "nav" stays one
// member. A key the target holds already, wherever it stands, is replaced there.
clierror::Result<UpdatePlan> PlanUpdate(const std::map<std::string, std::string>& pending,
                                        const JSONMemberPaths& paths, const FlatJSON& view,
                                        const std::string& target) {
  UpdatePlan plan;
  const std::unordered_map<std::string, DottedMember> flat = ByFlatKey(view);
  std::unordered_map<std::string, bool> new_texts;
  for (const auto& [key, value] : pending) {
    if (auto it = flat.find(key); it != flat.end()) {
      if (it->second.count > 1) return clierror::Fail(Ambiguous(target, key));
      if (it->second.kind == FlatJSONLeaf::Kind::kObject) {
        ReportConflictingJSONKey(target, key, SomeKeyBelow(view, std::string(it->second.path)));
        plan.unplaced.push_back(key);
        continue;
      }
      plan.replacements.emplace_back(std::string(it->second.path), value);
      continue;
    }
    const std::string path = JSONMemberPath(paths, key);
    std::string parent;
    bool blocked = false;
    for (const std::string& prefix : PathPrefixes(path)) {
      if (auto it = view.paths.find(prefix); it != view.paths.end()) {
        if (it->second.count > 1) return clierror::Fail(Ambiguous(target, key));
        if (it->second.kind != FlatJSONLeaf::Kind::kObject) {
          ReportConflictingJSONKey(target, key, DottedMemberPath(prefix));
          blocked = true;
          break;
        }
        parent = prefix;
        continue;
      }
      if (new_texts.contains(prefix)) {
        ReportConflictingJSONKey(target, key, DottedMemberPath(prefix));
        blocked = true;
        break;
      }
    }
    if (blocked) {
      plan.unplaced.push_back(key);
      continue;
    }
    new_texts.emplace(path, true);
    std::vector<std::string> segments = SplitPath(path);
    const size_t depth = parent.empty() ? 0 : SplitPath(parent).size();
    plan.additions.push_back(NewKey{
        path, value, parent, std::vector<std::string>(segments.begin() + depth, segments.end())});
  }
  return plan;
}

// A text as the catalog holds it between its quotes: JSON escapes, no HTML escaping.
std::string EncodeInner(std::string_view value) {
  std::string quoted = QuoteJSONString(value);
  return quoted.substr(1, quoted.size() - 2);
}

// The view the updated catalog must have.
void ApplyPlanToView(const UpdatePlan& plan, FlatJSON& view) {
  for (const auto& [key, value] : plan.replacements) view.SetString(key, EncodeInner(value));
  for (const NewKey& add : plan.additions) {
    std::string path = add.parent;
    for (size_t k = 0; k + 1 < add.below.size(); ++k) {
      path = JoinMemberPath(path, add.below[k]);
      view.AddObject(path);
    }
    view.SetString(add.path, EncodeInner(add.value));
  }
}

// New members (name, text) that go straight into an existing object, by its member path.
using DirectAdditions =
    std::map<std::string, std::vector<std::pair<std::string, std::string>>, std::less<>>;

// The lines to insert before members of the line map: each new plural form of `direct` that has
// a later form of its key in its object (a one-line text there) goes just before the first such
// form, in CLDR order with the other new forms of that place. The forms placed so leave `direct`.
std::map<int, std::vector<std::string>> FormsBeforeLaterForms(const NestedJSONLines& map,
                                                              const std::vector<std::string>& lines,
                                                              DirectAdditions& direct) {
  std::map<int, std::vector<std::string>> before;
  if (direct.empty()) return before;
  // The texts of each object that takes new members, by line.
  std::map<std::string_view, std::vector<std::pair<int, std::string_view>>, std::less<>> written;
  for (const auto& [path, at] : map.values) {
    const size_t sep = path.rfind(kKeyPathSeparator);
    const std::string_view parent =
        sep == std::string::npos ? std::string_view() : std::string_view(path).substr(0, sep);
    auto d = direct.find(parent);
    if (d == direct.end()) continue;
    const size_t name_start = sep == std::string::npos ? 0 : sep + 1;
    written[d->first].emplace_back(at.line, std::string_view(path).substr(name_start));
  }
  for (auto& [parent, members] : written) {
    std::sort(members.begin(), members.end());
    std::vector<std::string_view> names;
    names.reserve(members.size());
    for (const auto& member : members) names.push_back(member.second);
    const PluralMemberPlaces places(names, SuffixedPluralMemberRank);
    auto& added = direct.find(parent)->second;
    std::stable_sort(added.begin(), added.end(), [](const auto& a, const auto& b) {
      return MemberNameLess()(a.first, b.first);
    });
    std::erase_if(added, [&](const std::pair<std::string, std::string>& add) {
      const std::optional<size_t> place = places.Before(add.first);
      if (!place) return false;
      const int line = members[*place].first;
      before[line].push_back(std::string(LeadingWhitespace(lines[static_cast<size_t>(line)])) +
                             QuoteJSONString(add.first) + ": " + QuoteJSONString(add.second) + ",");
      return true;
    });
  }
  return before;
}

// The in-place edit of the text as the line map sees it. No value when a value to replace is
// not where the line map can reach it; the caller then rewrites the file whole.
std::optional<std::string> EditLines(std::vector<std::string> lines, const NestedJSONLines& map,
                                     const UpdatePlan& plan, const JSONFileLayout& layout) {
  struct Replacement {
    JSONValueLocation at;
    std::string text;
  };
  std::vector<Replacement> replacements;
  replacements.reserve(plan.replacements.size());
  for (const auto& [key, value] : plan.replacements) {
    auto it = map.values.find(key);
    if (it == map.values.end()) return std::nullopt;
    replacements.push_back({it->second, EncodeInner(value)});
  }
  // Later spans of a line first, so that earlier offsets stay valid.
  std::sort(replacements.begin(), replacements.end(), [](const auto& a, const auto& b) {
    return a.at.line != b.at.line ? a.at.line < b.at.line : a.at.start > b.at.start;
  });
  for (const Replacement& r : replacements) {
    std::string& line = lines[r.at.line];
    if (r.at.end > line.size() || r.at.start > r.at.end) return std::nullopt;
    line.replace(r.at.start, r.at.end - r.at.start, r.text);
  }

  // New keys go below the deepest object on their path that the line map knows: a plural form
  // before a later form of its key there, any other key at the object's end.
  std::map<std::string, JSONNode> trees;
  DirectAdditions direct;
  for (const NewKey& add : plan.additions) {
    std::vector<std::string> segments = SplitPath(add.path);
    std::string parent;
    size_t used = 0;
    std::string prefix;
    for (size_t k = 0; k + 1 < segments.size(); ++k) {
      prefix = JoinMemberPath(prefix, segments[k]);
      if (!map.objects.contains(prefix)) break;
      parent = prefix;
      used = k + 1;
    }
    if (used + 1 == segments.size()) {
      direct[parent].emplace_back(std::move(segments.back()), add.value);
      continue;
    }
    InsertJSONNode(
        trees[parent],
        std::vector<std::string>(segments.begin() + static_cast<long>(used), segments.end()),
        add.value);
  }
  struct Insertion {
    int index;
    std::vector<std::string> lines;
    bool at_object_end = true;
  };
  std::vector<Insertion> insertions;
  for (auto& [index, block] : FormsBeforeLaterForms(map, lines, direct)) {
    insertions.push_back({index, std::move(block), false});
  }
  for (const auto& [parent, added] : direct) {
    for (const auto& [name, value] : added) InsertJSONNode(trees[parent], {name}, value);
  }
  for (const auto& [parent, tree] : trees) {
    auto it = map.objects.find(parent);
    if (it == map.objects.end()) return std::nullopt;
    const JSONObjectLocation& at = it->second;
    std::string indentation = at.indent.empty() ? at.key_indent + map.indent_unit : at.indent;
    std::vector<std::string> rendered = RenderJSONNodeLines(tree, indentation, map.indent_unit);
    if (!rendered.empty()) insertions.push_back({at.end, std::move(rendered)});
  }
  std::sort(insertions.begin(), insertions.end(), [](const auto& a, const auto& b) {
    return a.index != b.index ? a.index > b.index : a.lines.size() > b.lines.size();
  });
  LineEdits edits(std::move(lines));
  for (Insertion& insertion : insertions) {
    if (insertion.at_object_end) EnsureCommaBefore(edits.lines(), insertion.index);
    if (layout.crlf) {
      for (std::string& line : insertion.lines) line += '\r';
    }
    edits.InsertBefore(insertion.index, std::move(insertion.lines));
  }
  std::string text = edits.Render();
  if (layout.final_newline && !text.ends_with('\n')) text += '\n';
  return text;
}

ordered_json ToOrderedJSON(const JSONNode& node) {
  if (node.value && node.children.empty()) return *node.value;
  ordered_json object = ordered_json::object();
  for (const auto& [key, child] : node.children) object[key] = ToOrderedJSON(child);
  return object;
}

// A member of the decoded catalog and how deep it lies (the root is 0).
struct IndexedValue {
  ordered_json* value;
  int depth;
};

void IndexPaths(ordered_json& value, const std::string& path, int depth,
                std::unordered_map<std::string, IndexedValue>& index) {
  index.try_emplace(path, IndexedValue{&value, depth});
  if (!value.is_object()) return;
  for (auto member = value.begin(); member != value.end(); ++member) {
    IndexPaths(member.value(), JoinMemberPath(path, member.key()), depth + 1, index);
  }
}

// The catalog written whole from its decoded members and the plan, members in the file's order
// and new members after them (sorted), in the file's indent unit, line ends and final line feed.
clierror::Result<std::string> RewriteWhole(std::string_view text, const UpdatePlan& plan,
                                           const std::string& indent_unit,
                                           const JSONFileLayout& layout) {
  auto decoded = ParseOrderedJSON(text, JSONParseOptions{.reject_duplicate_keys = true});
  if (!decoded) return clierror::Fail(decoded.error());
  std::unordered_map<std::string, IndexedValue> index;
  IndexPaths(*decoded, "", 0, index);
  for (const auto& [key, value] : plan.replacements) *index.at(key).value = value;
  std::map<std::string, JSONNode> trees;
  for (const NewKey& add : plan.additions) InsertJSONNode(trees[add.parent], add.below, add.value);
  // Appending to an object may copy its members to new storage, which leaves pointers into them
  // behind; the deepest objects are therefore filled first, and an object only after everything
  // below it.
  std::vector<std::pair<IndexedValue, const JSONNode*>> targets;
  for (const auto& [parent, tree] : trees) targets.emplace_back(index.at(parent), &tree);
  std::stable_sort(targets.begin(), targets.end(),
                   [](const auto& a, const auto& b) { return a.first.depth > b.first.depth; });
  for (const auto& [at, tree] : targets) {
    // Placed without a lookup: the plan has made sure none of these names exists yet. A plural
    // form joins the forms of its key in CLDR order, the other names go at the end.
    std::vector<std::pair<std::string, ordered_json>> additions;
    additions.reserve(tree->children.size());
    for (const auto& [key, child] : tree->children)
      additions.emplace_back(key, ToOrderedJSON(child));
    InsertMembersInPluralOrder(*at.value, std::move(additions), SuffixedPluralMemberRank);
  }
  // Members the update leaves alone keep their text as written (numbers, escapes).
  const std::optional<RawJSONValue> original = ReadRawJSON(text);
  auto written = WriteJSON(*decoded, JSONWriteOptions{.indent = indent_unit,
                                                      .escape_html = false,
                                                      .original = original ? &*original : nullptr});
  if (!written) return clierror::Fail(written.error());
  return ApplyJSONFileLayout(*written, layout);
}

}  // namespace

clierror::Result<NestedJSONEdit> EditNestedJSONCatalog(
    std::string_view text, const std::string& target,
    const std::map<std::string, std::string>& pending, const JSONMemberPaths& paths) {
  const JSONFileLayout layout = DetectJSONFileLayout(text);
  std::vector<std::string> lines = SplitLines(text);
  const NestedJSONLines map = ParseNestedJSONLines(lines, kKeyPathSeparator);
  if (!map.objects.contains("")) {
    return clierror::Fail(clierror::Plain("failed to parse JSON object in " + target));
  }
  // A target that is not valid JSON (or names a member twice) cannot be edited into valid JSON;
  // it is refused and left as it is.
  auto scanned = ScanFlatJSON(text, kKeyPathSeparator);
  if (!scanned) {
    return clierror::Fail(
        clierror::Prefix("failed to parse JSON object in " + target, scanned.error()));
  }
  FlatJSON& view = *scanned;
  if (auto root = view.paths.find("");
      root == view.paths.end() || root->second.kind != FlatJSONLeaf::Kind::kObject) {
    return clierror::Fail(clierror::Plain("failed to parse JSON object in " + target +
                                          ": the top-level value is not an object"));
  }

  auto plan = PlanUpdate(pending, paths, view, target);
  if (!plan) return clierror::Fail(plan.error());
  NestedJSONEdit result;
  result.updated = static_cast<int64_t>(plan->replacements.size());
  result.added = static_cast<int64_t>(plan->additions.size());
  result.unplaced = plan->unplaced;
  ApplyPlanToView(*plan, view);

  // The line edits rely on pretty-printed JSON; they count only when the edited text decodes,
  // with no member named twice, to exactly the catalog the plan describes.
  if (std::optional<std::string> edited = EditLines(std::move(lines), map, *plan, layout)) {
    if (MatchesFlatJSON(*edited, view)) {
      result.text = std::move(*edited);
      return result;
    }
  }
  auto rewritten = RewriteWhole(text, *plan, map.indent_unit, layout);
  if (!rewritten) {
    return clierror::Fail(clierror::Prefix("failed to generate JSON", rewritten.error()));
  }
  if (auto st = CheckJSONBeforeWrite(*rewritten, target); !st) return clierror::Fail(st.error());
  result.text = std::move(*rewritten);
  result.rewritten = true;
  return result;
}

}  // namespace velkorin::frameworks
