#include "frameworks/json/nested_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "frameworks/adapter_test_support.h"

namespace velkorin::frameworks {
namespace {

// The member paths kept for a catalog are only those its flat keys do not tell; with them,
// JSONMemberPath places every text of the catalog where the full list of its paths does.
TEST(JSONMemberPathsTest, OnlyNamesWithDotsAreKeptAndEveryKeyIsPlacedAlike) {
  const std::string sep(1, kKeyPathSeparator);
  struct Case {
    const char* catalog;
    JSONMemberPaths kept;
  };
  const Case cases[] = {
      {"{}", {}},
      {R"({"a": {"b": "x"}, "c": "y"})", {}},
      {R"({"nav": {"home.title": "H", "home": "h"}})",
       {{"nav.home.title", "nav" + sep + "home.title"}}},
      // The first member that reads as a key names it.
      {R"({"a": {"b": "plain"}, "a.b": "dotted"})", {}},
      {R"({"a.b": "dotted", "a": {"b": "plain"}})", {{"a.b", "a.b"}}},
      {R"({"x.y": {"z": "1"}, "x": {"y.z": "2"}})", {{"x.y.z", "x.y" + sep + "z"}}},
      {R"({"a": {"b": "x"})", {}},  // no valid JSON
  };
  for (const Case& c : cases) {
    const JSONMemberPaths kept = ReadMemberPathsWithDots(c.catalog);
    EXPECT_EQ(kept, c.kept) << c.catalog;
    for (const auto& [key, path] : ReadJSONMemberPaths(c.catalog)) {
      EXPECT_EQ(JSONMemberPath(kept, key), path) << c.catalog << ": " << key;
    }
  }
}

// A key whose path runs through another key's text is left out with a warning naming the
// shorter key, whatever comes between them in byte order; the check on the keys alone leaves
// out what the placement of the values does, in the same order.
TEST(JSONMemberPathsTest, KeysBelowATextAreLeftOutAlikeWithAndWithoutValues) {
  const std::vector<std::string> keys = {"a.b.c", "a", "a!", "a.b", "a-b.c", "b.c", "b", "a"};
  std::map<std::string, std::string> values;
  for (const std::string& k : keys) values[k] = "text of " + k;
  std::vector<std::string> with_values, keys_only;
  std::vector<std::string> warnings_with_values;
  std::map<std::string, std::string> placed;
  {
    test_util::CapturedWarnings warnings;
    placed = PlaceableNestedValues(values, "t.json", {}, &with_values);
    warnings_with_values = warnings.lines;
  }
  test_util::CapturedWarnings warnings;
  CheckNestedKeysPlaceable({keys.begin(), keys.end()}, "t.json", {}, &keys_only);
  const std::vector<std::string> left_out = {"a.b", "a.b.c", "b.c"};
  EXPECT_EQ(with_values, left_out);
  EXPECT_EQ(keys_only, left_out);
  EXPECT_EQ(warnings.lines, warnings_with_values);
  EXPECT_EQ(warnings.lines,
            (std::vector<std::string>{ConflictingKeyWarning("t.json", "a.b", "a"),
                                      ConflictingKeyWarning("t.json", "a.b.c", "a"),
                                      ConflictingKeyWarning("t.json", "b.c", "b")}));
  const std::string sep(1, kKeyPathSeparator);
  EXPECT_EQ(placed, (std::map<std::string, std::string>{{"a", "text of a"},
                                                        {"a!", "text of a!"},
                                                        {"a-b" + sep + "c", "text of a-b.c"},
                                                        {"b", "text of b"}}));
}

// A key the source names with one member holding a dot stands at that member: beside a text at
// the path its parts between dots would give, where without the name it would be left out.
TEST(JSONMemberPathsTest, ANamedPathStandsBesideTheTextItsDotsWouldRunThrough) {
  const std::vector<std::string_view> keys = {"a.b", "a"};
  const JSONMemberPaths named = {{"a.b", "a.b"}};
  std::vector<std::string> unplaced;
  {
    test_util::CapturedWarnings warnings;
    CheckNestedKeysPlaceable(keys, "t.json", named, &unplaced);
    EXPECT_TRUE(warnings.lines.empty());
  }
  EXPECT_TRUE(unplaced.empty());
  test_util::CapturedWarnings warnings;
  CheckNestedKeysPlaceable(keys, "t.json", {}, &unplaced);
  EXPECT_EQ(unplaced, std::vector<std::string>{"a.b"});
}

// The placement of many small random key sets (repeats, empty names, names holding dots, keys of
// plural forms handed in two parts) against its rule read plainly: of keys at one path the first
// in byte order stands; a standing key whose path runs through another standing key's text is
// left out, naming the shortest such key.
TEST(JSONMemberPathsTest, RandomKeySetsArePlacedByTheRule) {
  const char sep = kKeyPathSeparator;
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> owned;
    // Each key as a name and the plural form it ends in ("" for none), as readers hand them.
    std::vector<std::pair<std::string, std::string>> parts;
    JSONMemberPaths named;
    for (int k = 0; k < 1 + static_cast<int>(rng() % 24); ++k) {
      std::string name;
      for (size_t n = rng() % 6; n > 0; --n) name += "ab.."[rng() % 4];
      const std::string form = rng() % 4 == 0 ? "one" : "";
      const std::string key = form.empty() ? name : name + "_" + form;
      parts.emplace_back(name, form);
      owned.push_back(key);
      if (key.find('.') != std::string::npos && rng() % 3 == 0) {
        std::string path = key;
        for (char& c : path) {
          if (c == '.' && rng() % 2 == 0) c = sep;
        }
        named.try_emplace(key, path);
      }
    }
    auto path_of = [&](const std::string& key) { return JSONMemberPath(named, key); };
    // The rule, plainly: each path's first key in byte order, then each one's shortest blocker.
    std::map<std::string, std::string> key_at_path;
    for (const std::string& key : owned) {
      auto [it, added] = key_at_path.try_emplace(path_of(key), key);
      if (!added && key < it->second) it->second = key;
    }
    std::vector<std::string> want_unplaced, want_warnings;
    std::map<std::string, std::string> want_placed;
    for (const auto& [path, key] : key_at_path) {
      std::optional<std::string> blocker;
      for (const auto& [other, other_key] : key_at_path) {
        if (other.size() < path.size() && path.starts_with(other) && path[other.size()] == sep &&
            (!blocker || other.size() < path_of(*blocker).size())) {
          blocker = other_key;
        }
      }
      if (!blocker) {
        want_placed.emplace(path, "text of " + key);
        continue;
      }
      want_unplaced.push_back(key);
      want_warnings.push_back(ConflictingKeyWarning("t.json", DottedMemberPath(path),
                                                    DottedMemberPath(path_of(*blocker))));
    }

    std::vector<std::string> unplaced;
    test_util::CapturedWarnings warnings;
    CheckNestedKeysPlaceable({owned.begin(), owned.end()}, "t.json", named, &unplaced);
    EXPECT_EQ(unplaced, want_unplaced) << "round " << round;
    EXPECT_EQ(warnings.lines, want_warnings) << "round " << round;
    std::vector<std::string> unplaced_by_parts;
    {
      test_util::CapturedWarnings by_parts;
      CheckNestedKeysPlaceable(
          parts.size(),
          [&](size_t i) {
            return FlatKeyParts{parts[i].first, parts[i].second};
          },
          "t.json", named, &unplaced_by_parts);
      EXPECT_EQ(by_parts.lines, want_warnings) << "round " << round;
    }
    EXPECT_EQ(unplaced_by_parts, want_unplaced) << "round " << round;
    std::map<std::string, std::string> values;
    for (const std::string& key : owned) values[key] = "text of " + key;
    std::vector<std::string> left_out;
    EXPECT_EQ(PlaceableNestedValues(values, "t.json", named, &left_out), want_placed)
        << "round " << round;
    EXPECT_EQ(left_out, want_unplaced) << "round " << round;
  }
}

}  // namespace
}  // namespace velkorin::frameworks
