#include "frameworks/android/values.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <random>

#include "frameworks/adapter_helpers.h"
#include "frameworks/android/tables.h"

namespace velkorin::frameworks::android {
namespace {

TEST(AndroidValuesTest, ValueFromInnerXMLUndoesEntitiesQuotesAndEscapes) {
  struct Case {
    const char* inner;
    const char* want;
  };
  const Case cases[] = {
      // Entities are undone once, "&amp;" last; then the backslash escapes.
      {R"(It\'s &amp;lt;b&amp;gt;)", "It's &lt;b&gt;"},
      {"  \xc2\xa0padded\t\n ", "padded"},
      // An escape Android does not know loses its backslash, as does a backslash that ends a run
      // of text; "\u" without four digits (which Android refuses) keeps it.
      {R"(\u0041\u00\x)", R"(A\u00x)"},
      {R"(a\sb 100\% Error \Oops \é)", "asb 100% Error Oops é"},
      {R"(a\  b \ c)", "a  b  c"},
      {R"(trailing\)", "trailing"},
      {R"(a\<b>x\</b>)", "a<b>x</b>"},
      {R"(Dir C:\\new)", R"(Dir C:\new)"},
      {R"(\"q\" \? \@ \\ \n\t)", "\"q\" ? @ \\ \n\t"},
      {R"(\uD800)", "\xEF\xBF\xBD"},
      // Numeric character references are decoded, a reference behind "&amp;" is not.
      {"Loading&#8230; &#xA0;&#160;", "Loading\xE2\x80\xA6 \xC2\xA0\xC2\xA0"},
      {"&amp;#8230; &unknown; &#xZZ;", "&#8230; &unknown; &#xZZ;"},
      // Android's double-quote quoting: enclosing quotes go, the inside stays literal.
      {R"("It's a long way")", "It's a long way"},
      {R"("  spaced  ")", "  spaced  "},
      {"&quot;entity quoted&quot;", "entity quoted"},
      {R"("line\nbreak")", "line\nbreak"},
      // Every unescaped quote is quoting, wherever it stands; outside quotes white space runs
      // collapse to one space.
      {R"("a" and "b")", "a and b"},
      {R"("Hello" world)", "Hello world"},
      {R"("escaped end\")", R"(escaped end")"},
      {R"(\"kept\")", R"("kept")"},
      {"\"", ""},
      {"first line\n    wrapped  \t here", "first line wrapped here"},
      {R"(a " b  " c)", "a  b   c"},
      {R"(a\n  b \u0020 )", "a\n b \x20"},
      {"<b>x </b> y <i> z</i>", "<b>x</b> y <i> z</i>"},
      // Comments are no part of the value; an escaped surrogate pair is its one character.
      {"a <!-- note --> b<!--x-->", "a b"},
      {R"(\uD83D\uDE00 \uDE00)", "\xF0\x9F\x98\x80 \xEF\xBF\xBD"},
      // Inline markup stays; CDATA keeps everything as written.
      {"Read <b>terms</b> &amp; more", "Read <b>terms</b> & more"},
      {"<![CDATA[<b>x</b> &amp; \\n]]>", "<![CDATA[<b>x</b> &amp; \\n]]>"},
      // Line breaks as an XML reader gives them: CR LF and CR as LF, "&#13;" a CR.
      {"\"one\r\ntwo\rthree&#13;\"", "one\ntwo\nthree\r"},
      {"<![CDATA[a\r\nb]]>", "<![CDATA[a\nb]]>"},
  };
  for (const Case& c : cases) EXPECT_EQ(ValueFromInnerXML(c.inner), c.want) << c.inner;
}

// Text read in runs reads as the same text read a character at a time: an empty comment between
// every two characters (never inside an escape, an entity or a UTF-8 sequence) makes each
// character a run of its own, with the quoting and white space carried from run to run.
TEST(AndroidValuesTest, TextReadsAsItsCharactersOneByOne) {
  const char* const pieces[] = {"a",    "b",   " ",    " ",     "\"",       "\t",      "\n",
                                "\r\n", "\\n", "\\\"", "&amp;", "\xC3\xA9", "\\u0020", "%"};
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    // Both ends are plain, as the ends of a value are trimmed before it is read.
    std::string whole = "[", apart = "[";
    for (size_t n = random() % 12; n > 0; --n) {
      const char* piece = pieces[random() % std::size(pieces)];
      whole += piece;
      apart += "<!-- -->";
      apart += piece;
    }
    whole += ']';
    apart += "<!-- -->]";
    ASSERT_EQ(ValueFromInnerXML(whole), ValueFromInnerXML(apart)) << whole;
  }
}

TEST(AndroidValuesTest, ReferencesAndTagsWrittenAsText) {
  const std::pair<const char*, bool> references[] = {
      {"@string/app_name", true},
      {" @android:string/ok ", true},
      {"@null", true},
      {"?attr/colorPrimary", true},
      {"?colorPrimary", true},
      {"?android:textColor", true},
      {"@+id/x", true},
      {"&#64;string/x", true},
      {"\\@string/x", false},
      {"@home", false},
      {"Call @string/x", false},
      {"@string/x <b>y</b>", false},
      {"?Ready to go", false},
      {"@String/x", false},
      {"", false},
  };
  for (const auto& [inner, want] : references)
    EXPECT_EQ(IsResourceReferenceXML(inner), want) << inner;

  // Tags written as text are told from markup, each where it stands in the value.
  EXPECT_FALSE(TagSplitOf("1 &lt; 2 &lt;b"));
  EXPECT_FALSE(TagSplitOf("<b>x</b>"));
  EXPECT_FALSE(TagSplitOf("<![CDATA[x]]>&lt;b&gt;"));
  auto all_text = TagSplitOf("Tap &lt;b&gt;here&lt;/b&gt;");
  ASSERT_TRUE(all_text);
  EXPECT_FALSE(all_text->any_markup);
  EXPECT_TRUE(all_text->tags.empty());
  auto mixed = TagSplitOf(R"(See <a href="x">a&lt;b/c &lt;i>y</a>)");
  ASSERT_TRUE(mixed);
  ASSERT_EQ(mixed->tags.size(), 3u);
  EXPECT_EQ(mixed->tags[0].text, R"(<a href="x">)");
  EXPECT_TRUE(mixed->tags[0].markup);
  EXPECT_EQ(mixed->tags[1].text, "<i>");
  EXPECT_FALSE(mixed->tags[1].markup);
  EXPECT_EQ(mixed->tags[2].text, "</a>");
  EXPECT_TRUE(mixed->tags[2].markup);
}

TEST(AndroidValuesTest, BlankValuesAreToldAsTheDecodedValueTellsThem) {
  const char* const inners[] = {
      "",
      " \t\n ",
      "x",
      " x ",
      "&amp;",
      "&#32;",
      "&#160; &#xA0;",
      "&#8230;",
      "&nbsp;",
      "\"  \"",
      "\"\"",
      "\" x \"",
      "\"",
      "\\n\\t",
      "\\u0020\\u00A0",
      "\\u0041",
      "\\",
      "\\ ",
      "\\@",
      "<b> </b>",
      "<![CDATA[ ]]>",
      "\xc2\xa0",
      "\xc2\xa0x",
      "\xe3\x80\x80",
      "\xff",
      "&quot; &quot;",
      "&#34;&#34;",
      "&#92;n",
      "\\&#117;0020",
      "%1$s",
      "<!-- c -->",
      "<!-- c --> x",
      "\" \" \" \"",
  };
  for (const char* inner : inners) {
    EXPECT_EQ(ValueFromInnerXMLIsBlank(inner), TrimUnicodeSpace(ValueFromInnerXML(inner)).empty())
        << inner;
  }
}

TEST(AndroidValuesTest, Placeholders) {
  using P = PlaceholderInfo;
  struct Case {
    const char* value;
    std::vector<P> want;
  };
  const Case cases[] = {
      {"%1$s of %2$d (100%%)", {P{.pattern = "%1$s"}, P{.pattern = "%2$d"}}},
      {"%s and %s", {P{.pattern = "%s"}}},
      {R"(<xliff:g id="count" example="5">%d</xliff:g> files, %d left)",
       {P{.pattern = "%d", .example = "5", .id = "count"}}},
      {R"(<xliff:g id="a"> </xliff:g><xliff:g>{name}</xliff:g> %.2f)",
       {P{.pattern = "{name}"}, P{.pattern = "%.2f"}}},
      {"no placeholders", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtractAndroidPlaceholders(c.value), c.want) << c.value;
}

// The printf placeholders of a value are the matches of the table's pattern, each once, "%%"
// left out; a walk over many short texts of the characters that matter compares the two.
TEST(AndroidValuesTest, PrintfPlaceholdersAreThoseOfThePattern) {
  auto by_pattern = [](std::string_view value) {
    std::vector<PlaceholderInfo> want;
    re2::StringPiece text(value.data(), value.size());
    re2::StringPiece match;
    size_t pos = 0;
    while (pos < text.size() && Tables().android_printf_pattern.Match(text, pos, text.size(),
                                                                      RE2::UNANCHORED, &match, 1)) {
      std::string pattern(match.data(), match.size());
      pos = static_cast<size_t>(match.data() - text.data()) + std::max<size_t>(match.size(), 1);
      if (pattern == "%%") continue;
      if (std::none_of(want.begin(), want.end(),
                       [&](const PlaceholderInfo& p) { return p.pattern == pattern; })) {
        want.push_back(PlaceholderInfo{.pattern = pattern});
      }
    }
    return want;
  };
  const std::string_view alphabet[] = {"%", "1", "0", "$", ".",  "-",    " ",        "#",  ",",
                                       "(", "d", "s", "z", "%%", "\xc3", "\xd9\xa1", "12$"};
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    std::string value;
    for (size_t n = random() % 9; n > 0; --n) value += alphabet[random() % std::size(alphabet)];
    EXPECT_EQ(ExtractAndroidPlaceholders(value), by_pattern(value)) << value;
  }
  // Past the first few patterns the listed ones are still given once.
  std::string many;
  for (int i = 0; i < 40; ++i) many += "%" + std::to_string(i % 25 + 1) + "$s ";
  EXPECT_EQ(ExtractAndroidPlaceholders(many), by_pattern(many));
  EXPECT_EQ(ExtractAndroidPlaceholders(many).size(), 25u);
}

TEST(AndroidValuesTest, ToAndroidLocale) {
  const std::pair<const char*, const char*> cases[] = {
      {"de", "de"},           {"en-GB", "en-rGB"},     {"sr-Latn", "b+sr+Latn"},
      {"es-419", "b+es+419"}, {"es-41a", "es-r41a"},   {"zh-Hans-CN", "b+zh+Hans+CN"},
      {"pt-BR", "pt-rBR"},    {"zh-Hans", "b+zh+Hans"}};
  for (const auto& [code, want] : cases) EXPECT_EQ(ToAndroidLocale(code), want) << code;
}

}  // namespace
}  // namespace velkorin::frameworks::android
