/*
 * Exercises the flat JSON scanner from three sides: what a view lists, which texts are refused and
 * with what message, and when a text matches a view. Each test scans literal texts with
 * ScanFlatJSON; the first compares the view through Lines, the last hands it to MatchesFlatJSON
 * before and after changing it with SetString.
 */
#include "frameworks/json/flat.h"

#include <gtest/gtest.h>

#include <map>

namespace velkorin::frameworks {
namespace {

// The view as "path=kind:raw(count)" lines in path order, for comparisons that print well.
std::map<std::string, std::string> Lines(const FlatJSON& view) {
  // The view's hash map has no fixed order and its keys are borrowed text, so both are copied into
  // a sorted map that owns them.
  std::map<std::string, std::string> out;
  for (const auto& [path, leaf] : view.paths) {
    const char* kind = leaf.kind == FlatJSONLeaf::Kind::kObject   ? "object"
                       : leaf.kind == FlatJSONLeaf::Kind::kString ? "string"
                                                                  : "other";
    out[std::string(path)] =
        std::string(kind) + ":" + std::string(leaf.raw) + "(" + std::to_string(leaf.count) + ")";
  }
  return out;
}

TEST(FlatJSONTest, ListsEveryPathOutsideArrays) {
  auto view = ScanFlatJSON(
      "\xef\xbb\xbf { \"a\": {\"b\": \"x\\\"y\", \"n\": -1.5e+3, \"e\": {}},\n"
      "\"l\": [1, {\"in\": \"array\"}, [true]], \"a.b\": \"dotted\", \"k\\u0041\": null }\r\n");
  ASSERT_TRUE(view.has_value()) << view.error().Text();
  EXPECT_EQ(Lines(*view), (std::map<std::string, std::string>{
                              {"", "object:(1)"},
                              {"a", "object:(1)"},
                              {"a.b", "string:x\\\"y(2)"},
                              {"a.n", "other:-1.5e+3(1)"},
                              {"a.e", "object:(1)"},
                              {"l", "other:[1, {\"in\": \"array\"}, [true]](1)"},
                              {"kA", "other:null(1)"},
                          }));
}

TEST(FlatJSONTest, RefusesWhatAStandardParserRefuses) {
  struct Case {
    std::string text;
    std::string want;
  };
  // Columns count bytes from 1, so the stray x at offset 9 is column 10. The duplicate and nesting
  // errors carry no position. The 600 brackets fail on opening level 513, before a closing one is
  // read.
  const Case cases[] = {
      {"{\n  \"a\": \"x\",\n}", "invalid JSON at line 3, column 1: "},
      {R"({"a": 1, "a": 2})", "duplicate key \"a\" in JSON object"},
      {R"({"a": 1, "\u0061": 2})", "duplicate key \"a\" in JSON object"},
      {R"([{"k": 1, "k": 2}])", "duplicate key \"k\" in JSON object"},
      {"{\"a\": \"tab\there\"}", "invalid JSON at line 1, column 11: control character"},
      {R"({"a": "\x"})", "invalid JSON at line 1, column 8: invalid escape"},
      {R"({"a": "\u12G4"})", "invalid JSON at line 1, column 8: invalid \\u escape"},
      {"{\"a\": \"\xff\"}", "invalid JSON at line 1, column 8: invalid UTF-8"},
      {R"({"a": 01})", "invalid JSON at line 1, column 8: "},
      {R"({"a": 1.})", "invalid JSON at line 1, column 9: invalid number"},
      {R"({"a": tru})", "invalid JSON at line 1, column 7: invalid literal"},
      {R"({"a": 1} x)", "invalid JSON at line 1, column 10: text after the top-level value"},
      {R"({"a" 1})", "invalid JSON at line 1, column 6: expected ':'"},
      {"", "invalid JSON at line 1, column 1: unexpected end of input"},
      {"{\"a\": \"open", "invalid JSON at line 1, column 12: unterminated string"},
      {std::string(600, '[') + std::string(600, ']'), "JSON nesting deeper than 512 levels"},
  };
  for (const Case& c : cases) {
    auto view = ScanFlatJSON(c.text);
    ASSERT_FALSE(view.has_value()) << c.text;
    // Only the start is compared, so a case may stop after the position and leave the reason open.
    EXPECT_TRUE(view.error().Text().starts_with(c.want)) << c.text << ": " << view.error().Text();
  }
}

TEST(FlatJSONTest, MatchesOnlyTheSameView) {
  // Kept in a named string because the view points into it for the rest of the test.
  const std::string original = "{\n  \"a\": {\n    \"b\": \"x\"\n  },\n  \"n\": [1]\n}\n";
  auto view = ScanFlatJSON(original);
  ASSERT_TRUE(view.has_value());
  EXPECT_TRUE(MatchesFlatJSON(R"({"n":[1],"a":{"b":"x"}})", *view));
  EXPECT_FALSE(MatchesFlatJSON(R"({"n":[1],"a":{"b":"y"}})", *view));
  // An array is compared as written, so one added space inside it is a difference, while the
  // spacing around members is not.
  EXPECT_FALSE(MatchesFlatJSON(R"({"n":[ 1],"a":{"b":"x"}})", *view));
  EXPECT_FALSE(MatchesFlatJSON(R"({"n":[1],"a":{"b":"x"},"c":"new"})", *view));
  // Every path here is expected, but only 3 of the 4 (root, a, a.b, n) turn up, so the final total
  // fails.
  EXPECT_FALSE(MatchesFlatJSON(R"({"n":[1],"a":{}})", *view));
  // All 4 paths match before the trailing comma breaks the syntax; the scan must also finish.
  EXPECT_FALSE(MatchesFlatJSON(R"({"n":[1],"a":{"b":"x"},})", *view));
  // Raises the expected total to 5. The object a is listed already, so only the new member is
  // needed.
  view->SetString("a.c", "new");
  EXPECT_TRUE(MatchesFlatJSON(R"({"n":[1],"a":{"b":"x","c":"new"}})", *view));
  EXPECT_TRUE(MatchesFlatJSON(R"({"n":[1],"a":{"c":"new","b":"x"}})", *view));
}

}  // namespace
}  // namespace velkorin::frameworks
