/*
 * Checks the line tools on literal JSON snippets, first each scanner and editor alone and then the
 * map that ParseNestedJSONLines builds from them. Expected positions are exact byte offsets and
 * line indices, so adding a space or a line to a snippet means recounting them. Most inputs go
 * through SplitLines, and the comma tests compare the text again after JoinLines, so a mistake in
 * either function shows up in other tests too.
 */
#include "frameworks/json/lines.h"

#include <gtest/gtest.h>

namespace velkorin::frameworks {
namespace {

TEST(JSONLinesTest, SplitKeepsCarriageReturnsAndJoinRestores) {
  const std::string text = "{\r\n  \"a\": \"b\"\r\n}\r\n";
  std::vector<std::string> lines = SplitLines(text);
  // The fourth, empty line comes from the final line feed; without it the joined text would lose
  // its last byte.
  EXPECT_EQ(lines, (std::vector<std::string>{"{\r", "  \"a\": \"b\"\r", "}\r", ""}));
  EXPECT_EQ(JoinLines(lines), text);
  EXPECT_TRUE(LinesUseCRLF(lines));
  EXPECT_FALSE(LinesUseCRLF(SplitLines("{\n}")));
  EXPECT_EQ(SplitLines(""), std::vector<std::string>{""});
}

TEST(JSONLinesTest, FindsStringValueSpans) {
  struct Case {
    std::string line;
    std::optional<JSONValueSpan> want;
  };
  // Wraps the span in an optional, so that the table can hold std::nullopt for lines without a
  // string value.
  auto span = [](size_t s, size_t e) { return std::optional<JSONValueSpan>(JSONValueSpan{s, e}); };
  // Raw strings keep backslashes as a file holds them. In the "ends\\" case the value starts at 8,
  // its two backslashes stand at 12 and 13, and the quote at 14 closes it because the run is even.
  // An empty value gives equal start and end, 8 and 8, which differs from having no span.
  const Case cases[] = {
      {R"(  "k": "v",)", span(8, 9)},      {R"(  "k": "say \"hi\"")", span(8, 18)},
      {R"(  "k": "ends\\")", span(8, 14)}, {R"(  "k": "",)", span(8, 8)},
      {R"(  "k":"v")", span(7, 8)},        {"\t\"k\":\t\"v\"\r", span(7, 8)},
      {R"(  "a:b": "v")", span(10, 11)},   {R"(  "a:": "v")", span(9, 10)},
      {R"(  "k": 12,)", std::nullopt},     {R"(  "k": true)", std::nullopt},
      {R"(  "k": null)", std::nullopt},    {R"(  "k": {)", std::nullopt},
      {R"(  "k": [)", std::nullopt},       {R"(  "k" "v")", std::nullopt},
      {R"(  "k": "open)", std::nullopt},   {R"(  "unterminated key)", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(FindJSONStringValueSpan(c.line), c.want) << c.line;
}

TEST(JSONLinesTest, QuotesAndEscapes) {
  EXPECT_FALSE(IsEscaped(R"(a")", 1));
  EXPECT_TRUE(IsEscaped(R"(a\")", 2));
  EXPECT_FALSE(IsEscaped(R"(a\\")", 3));
  EXPECT_TRUE(IsEscaped(R"(\\\")", 3));
  // The quote at 3 follows a single backslash and is passed over; the one at 6 is the first that
  // closes.
  EXPECT_EQ(FindClosingQuote(R"(ab\"cd"x)", 0), std::optional<size_t>(6));
  EXPECT_EQ(FindClosingQuote(R"(ab\")", 0), std::nullopt);
}

TEST(JSONLinesTest, CountsBracesOutsideStrings) {
  struct Case {
    std::string line;
    BraceCount want;
  };
  // Expected pairs are opening, then closing. In the fourth case the pair of backslashes lets the
  // next quote end the string, so both braces after it count; in the last one the escaped quotes
  // keep the brace inside.
  const Case cases[] = {
      {R"(  "k": "{not} {counted}",)", {0, 0}},
      {R"(  "app": {)", {1, 0}},
      {"    }}", {0, 2}},
      {R"(  "k": "a\\"}, "j": {)", {1, 1}},
      {R"(  "k": "say \"{\"")", {0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(CountJSONBraces(c.line), c.want) << c.line;
}

TEST(JSONLinesTest, DetectsIndentation) {
  EXPECT_EQ(DetectJSONIndentUnit(SplitLines("{\n    \"a\": \"b\"\n}")), "    ");
  // The member at two tabs comes later and does not matter: the first key line alone sets the
  // unit.
  EXPECT_EQ(DetectJSONIndentUnit(SplitLines("{\r\n\t\"a\": {\r\n\t\t\"b\": \"c\"\r\n\t}\r\n}")),
            "\t");
  // A key at column 0 gives the default of two spaces, not an empty unit.
  EXPECT_EQ(DetectJSONIndentUnit(SplitLines("{\n\"a\": \"b\"\n}")), "  ");
  EXPECT_EQ(DetectJSONIndentUnit(SplitLines("[1, 2]")), "  ");

  std::vector<std::string> lines = SplitLines("{\n\t\"a\": {\n\t\t\"b\": \"c\"\n\t}\n}");
  EXPECT_EQ(DetectObjectIndent(lines, 1, 3), "\t\t");
  EXPECT_EQ(DetectObjectIndent(lines, -5, 4), "\t") << "negative start counts as 0";
  EXPECT_EQ(DetectObjectIndent(lines, 2, 3), "") << "opening and closing lines are not used";
}

TEST(JSONLinesTest, EnsureCommaBefore) {
  struct Case {
    std::string text;
    int index;
    std::string want;
  };
  const Case cases[] = {
      {"{\n  \"a\": \"1\"\n}", 2, "{\n  \"a\": \"1\",\n}"},
      // Blank lines between are skipped and stay as they are.
      {"{\n  \"a\": \"1\"\n\n   \n}", 4, "{\n  \"a\": \"1\",\n\n   \n}"},
      // Already separated, or the first member of an object or array.
      {"{\n  \"a\": \"1\",\n}", 2, "{\n  \"a\": \"1\",\n}"},
      {"{\n}", 1, "{\n}"},
      {"[\n]", 1, "[\n]"},
      {"  \"a\": \"1\"", 0, "  \"a\": \"1\""},
      {"\n\n", 2, "\n\n"},
      // CRLF lines keep their carriage return at the end; trailing blanks stay before the comma.
      {"{\r\n  \"a\": \"1\"\r\n}\r\n", 2, "{\r\n  \"a\": \"1\",\r\n}\r\n"},
      {"{\n\t\"a\": \"1\"  \n}", 2, "{\n\t\"a\": \"1\"  ,\n}"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = SplitLines(c.text);
    EnsureCommaBefore(lines, c.index);
    // Comparing the whole joined text also catches a change to a line that should have stayed as
    // it was.
    EXPECT_EQ(JoinLines(lines), c.want) << c.text;
  }
}

TEST(JSONLinesTest, InsertLines) {
  std::vector<std::string> base = {"a", "b"};
  // Works on a fresh copy each time, so that one insertion does not shift the indices of the next.
  auto with = [&](int index) {
    std::vector<std::string> lines = base;
    InsertLines(lines, index, {"x", "y"});
    return lines;
  };
  EXPECT_EQ(with(0), (std::vector<std::string>{"x", "y", "a", "b"}));
  EXPECT_EQ(with(1), (std::vector<std::string>{"a", "x", "y", "b"}));
  EXPECT_EQ(with(2), (std::vector<std::string>{"a", "b", "x", "y"}));
  EXPECT_EQ(with(-1), (std::vector<std::string>{"a", "b", "x", "y"}));
  EXPECT_EQ(with(9), (std::vector<std::string>{"a", "b", "x", "y"}));
}

TEST(JSONLinesTest, ParsesTheNestedLineMap) {
  // Both line ends must give the same map: a carriage return sits at the end of its line, behind
  // every offset checked here.
  for (const std::string eol : {"\n", "\r\n"}) {
    std::string text;
    for (const char* line :
         {"{", "  \"app\": {", "    \"title\": \"T\",", "    \"menu\": {", "      \"open\": \"O\"",
          "    }", "  },", "  \"count_one\": \"C\"", "}"}) {
      text += line + eol;
    }
    NestedJSONLines map = ParseNestedJSONLines(SplitLines(text));
    // A wrong count ends the test here, ahead of the lookups with at(), which throws for a missing
    // path.
    ASSERT_EQ(map.values.size(), 3u) << "eol " << eol.size();
    EXPECT_EQ(map.values.at("app.title"), (JSONValueLocation{2, 14, 15}));
    EXPECT_EQ(map.values.at("app.menu.open"), (JSONValueLocation{4, 15, 16}));
    EXPECT_EQ(map.values.at("count_one"), (JSONValueLocation{7, 16, 17}));
    ASSERT_EQ(map.objects.size(), 3u);
    EXPECT_EQ(map.objects.at(""), (JSONObjectLocation{0, 8, "", "  ", false}));
    EXPECT_EQ(map.objects.at("app"), (JSONObjectLocation{1, 6, "  ", "    ", true}));
    EXPECT_EQ(map.objects.at("app.menu"), (JSONObjectLocation{3, 5, "    ", "      ", true}));
    EXPECT_EQ(map.indent_unit, "  ");
  }
}

TEST(JSONLinesTest, NestedLineMapEdgeCases) {
  // A key line without any brace opens no root, and EditNestedJSONCatalog refuses a text whose map
  // lacks "".
  EXPECT_TRUE(ParseNestedJSONLines(SplitLines("\"a\": \"b\"")).objects.empty());

  // An empty object written inline ends where it starts; a key holding a colon still opens it.
  NestedJSONLines inline_empty =
      ParseNestedJSONLines(SplitLines("{\n\t\"e\": {},\n\t\"a:b\": {\n\t\t\"k\": \"v\"\n\t}\n}"));
  EXPECT_EQ(inline_empty.objects.at("e").start, 1);
  EXPECT_EQ(inline_empty.objects.at("e").end, 1);
  EXPECT_EQ(inline_empty.objects.at("a:b"), (JSONObjectLocation{2, 4, "\t", "\t\t", true}));
  EXPECT_EQ(inline_empty.values.at("a:b.k").line, 3);
  EXPECT_EQ(inline_empty.indent_unit, "\t");

  // A root written on a single first line ends on the last line.
  NestedJSONLines one_line = ParseNestedJSONLines(SplitLines("{\"a\": \"b\"}\n"));
  EXPECT_EQ(one_line.objects.at("").end, 1);
}

}  // namespace
}  // namespace velkorin::frameworks
