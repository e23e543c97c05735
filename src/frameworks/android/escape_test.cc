#include "frameworks/android/escape.h"

#include <gtest/gtest.h>

#include <string>

#include "frameworks/android/xml_text.h"

namespace velkorin::frameworks::android {
namespace {

std::string Nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<b>";
  s += "x";
  for (int i = 0; i < depth; ++i) s += "</b>";
  return s;
}

TEST(AndroidEscapeTest, FormatValueTable) {
  struct Case {
    std::string value;
    std::string want;
  };
  const Case cases[] = {
      {"Don't say \"no\"\nTom & <Jerry>", R"(Don\'t say \"no\"\nTom &amp; &lt;Jerry&gt;)"},
      {"Don't", R"(Don\'t)"},
      // A value is display text, escaped once: a backslash in it is a backslash, never the
      // start of an escape ("C:\new" is no line break).
      {R"(Don\'t)", R"(Don\\\'t)"},
      {R"(Dir C:\new \t \u0041 end\)", R"(Dir C:\\new \\t \\u0041 end\\)"},
      {R"(<b>Path</b> C:\temp)", R"(<b>Path</b> C:\\temp)"},
      {"?Ready", R"(\?Ready)"},
      {"Ready?", "Ready?"},
      {"@home", R"(\@home)"},
      {"tab\there \\ back", R"(tab\there \\ back)"},
      {"<b>Bold</b> and <i>italic</i>", "<b>Bold</b> and <i>italic</i>"},
      {"<b>?x</b>", R"(<b>\?x</b>)"},
      {"<p>x</p>", "&lt;p&gt;x&lt;/p&gt;"},
      {"<b>open", "&lt;b&gt;open"},
      {"</b>", "&lt;/b&gt;"},
      {R"(<xliff:g id="n" example='5'>%d</xliff:g> files)",
       R"(<xliff:g id="n" example="5">%d</xliff:g> files)"},
      {R"(<a href="x?a=1&b=2">link</a>)", R"(<a href="x?a=1&amp;b=2">link</a>)"},
      // An attribute holds attribute text as the reader keeps it: its references stay as
      // written (not "&amp;amp;"), while bare "&", "<" and quotes are escaped.
      {R"(<a href="x?a=1&amp;b=2">link</a>)", R"(<a href="x?a=1&amp;b=2">link</a>)"},
      {R"(<a title="&quot;Go&quot; &lt;now&gt; &#233; &#x41;">x</a>)",
       R"(<a title="&quot;Go&quot; &lt;now&gt; &#233; &#x41;">x</a>)"},
      {R"(<a title='say "hi" & <b>'>x</a>)",
       R"(<a title="say &quot;hi&quot; &amp; &lt;b&gt;">x</a>)"},
      {R"(<a href="?q=&unknown;&#0;">x</a>)", R"(<a href="?q=&amp;unknown;&amp;#0;">x</a>)"},
      {"<br />line", "<br/>line"},
      {"<annotation  font = 'title' >T</annotation>", R"(<annotation font="title">T</annotation>)"},
      {"<b>x</b >", "<b>x</b >"},
      {Nested(101), Nested(100).replace(300, 1, "&lt;b&gt;x&lt;/b&gt;")},
      {"", ""},
      // Service text that would not be well-formed XML is escaped instead of kept as markup.
      {"<font size=12 color='red'>x</font>", "&lt;font size=12 color=\\'red\\'&gt;x&lt;/font&gt;"},
      {"<b disabled>x</b>", "&lt;b disabled&gt;x&lt;/b&gt;"},
      {R"(<b a="1" a="2">x</b>)", R"(&lt;b a=\"1\" a=\"2\"&gt;x&lt;/b&gt;)"},
      {R"(<b foo:x="1">x</b>)", R"(&lt;b foo:x=\"1\"&gt;x&lt;/b&gt;)"},
      {"<b>x</b foo>", "<b>x</b>"},
      // Android collapses and trims unquoted white space (a carriage return counts): such a
      // value is written in double quotes.
      {"cr\rlf", "\"cr&#13;lf\""},
      {"  padded  ", "\"  padded  \""},
      {"a  b", "\"a  b\""},
      {"<b>x</b> ", "\"<b>x</b> \""},
      {"one space\nline", "one space\\nline"},
      // Text that reads like a reference is text (the reader gives none for a reference).
      {"@string/app_name", "\\@string/app_name"},
      {"?attr/colorPrimary", "\\?attr/colorPrimary"},
      {"?Ready?", "\\?Ready?"},
      {"@home, not @here", "\\@home, not @here"},
      {"Café – naïve", "Café – naïve"},
      {"a\xEF\xBF\xBE", "a\\uFFFE"},
      {std::string("ctl\x01\x1f") + "\xff", "ctl\\u0001\\u001F\xEF\xBF\xBD"},
      {"<a title=\"two\nlines\">x</a>", "<a title=\"two&#10;lines\">x</a>"},
      // A value holding closed CDATA sections is raw XML: sections, references and kept tags
      // stay as written, stray markup and bare "&" are escaped.
      {"<![CDATA[<b>Start</b> & go]]>", "<![CDATA[<b>Start</b> & go]]>"},
      {"Tap <b>here</b> <![CDATA[<i>now</i>]]> &amp; \\'",
       "Tap <b>here</b> <![CDATA[<i>now</i>]]> &amp; \\'"},
      {"<![CDATA[x]]></string><string name=\"evil\">y</string>",
       "<![CDATA[x]]>&lt;/string>&lt;string name=\"evil\">y&lt;/string>"},
      {"<![CDATA[a]]> & ]]> <p>", "<![CDATA[a]]> &amp; ]]&gt; &lt;p>"},
      {"<b><![CDATA[</b>]]></b>", "<b><![CDATA[</b>]]></b>"},
      // Its comments stay comments (one that is not well-formed is text).
      {"<![CDATA[<b>x</b>]]><!-- note --> tail", "<![CDATA[<b>x</b>]]><!-- note --> tail"},
      {"<b><!-- </b> --></b><![CDATA[y]]>", "<b><!-- </b> --></b><![CDATA[y]]>"},
      {"<![CDATA[y]]><!-- a -- b -->", "<![CDATA[y]]>&lt;!-- a -- b -->"},
      // A "<" outside quotes ends a tag that has not ended yet.
      {R"(See <a href="https://x.test/">a<b/c</a> now)",
       R"(See <a href="https://x.test/">a&lt;b/c</a> now)"},
      // An unclosed CDATA section is plain text.
      {"<![CDATA[never closed", "&lt;![CDATA[never closed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatValue(StringEntry{.value = c.value}), c.want) << c.value;
  }
}

// The tags of a translation are written as the source's value wrote them: all as text when the
// source wrote no markup; else the n-th tag of a text as the source's n-th tag of that text
// (beyond the source's count as its last), and a tag the source does not hold as markup.
TEST(AndroidEscapeTest, TagsAreWrittenAsTheSourceWroteThem) {
  using Tag = TagSplit::Tag;
  const TagSplit all_text;
  const TagSplit mixed{.tags = {Tag{"<b>", false}, Tag{"</b>", false}, Tag{"<i>", true},
                                Tag{"</i>", true}, Tag{"<b>", true}, Tag{"</b>", true}},
                       .any_markup = true};
  struct Case {
    const TagSplit* split;
    std::string value;
    std::string want;
  };
  const Case cases[] = {
      {&all_text, "Tap <b>here</b> & <i>go</i>",
       "Tap &lt;b&gt;here&lt;/b&gt; &amp; &lt;i&gt;go&lt;/i&gt;"},
      {nullptr, "Tap <b>here</b>", "Tap <b>here</b>"},
      {&mixed, "<b>x</b> <i>y</i> <b>z</b>", "&lt;b&gt;x&lt;/b&gt; <i>y</i> <b>z</b>"},
      // Reordered by the translator: still the first "<b>" is text, the second markup.
      {&mixed, "<i>y</i> <b>x</b> <b>z</b>", "<i>y</i> &lt;b&gt;x&lt;/b&gt; <b>z</b>"},
      // A text "<b>" between markup "<b>" and its "</b>" does not balance it.
      {&mixed, "<i><b>x</i> <b>z</b></b>", "<i>&lt;b&gt;x</i> <b>z&lt;/b&gt;</b>"},
      {&mixed, "<b>1</b> <b>2</b> <b>3</b> <u>4</u>",
       "&lt;b&gt;1&lt;/b&gt; <b>2</b> <b>3</b> <u>4</u>"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatValueText(c.value, c.split).text, c.want) << c.value;
}

TEST(AndroidEscapeTest, ReportsKeptXliffTags) {
  EXPECT_TRUE(FormatValueText(R"(<xliff:g id="n">%d</xliff:g>)").uses_xliff);
  EXPECT_TRUE(FormatValueText(R"(<![CDATA[x]]><xliff:g id="n">%d</xliff:g>)").uses_xliff);
  EXPECT_FALSE(FormatValueText("<xliff:g id=n>%d</xliff:g>").uses_xliff);
  EXPECT_FALSE(FormatValueText("<![CDATA[<xliff:g>%d</xliff:g>]]>").uses_xliff);
}

TEST(AndroidEscapeTest, TagParsing) {
  auto tag = ParseAndroidTagStart(R"(<a href=">">x)", 0);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->end, 12u);
  EXPECT_EQ(tag->name, "a");
  EXPECT_FALSE(ParseAndroidTagStart("<a href='x>", 0));
  EXPECT_FALSE(ParseAndroidTagStart("<b/c</a>", 0));
  EXPECT_EQ(ParseAndroidTagStart("<a title='<'>", 0)->end, 13u);
  EXPECT_FALSE(ParseAndroidTagStart("<!-- x -->", 0));
  EXPECT_FALSE(ParseAndroidTagStart("<1a>", 0));
  EXPECT_TRUE(ParseAndroidTagStart("</b/>", 0)->closing);
  EXPECT_TRUE(ParseAndroidTagStart("<br/>", 0)->self_closing);
  EXPECT_EQ(FindAndroidMatchingCloseTag("<b>x</b>y</b>", 3, "b"), 4u);
  EXPECT_EQ(FindAndroidMatchingCloseTag("<b>x</b></b>", 0, "b"), 8u);
  EXPECT_EQ(FindAndroidMatchingCloseTag("x<br/>", 0, "br"), std::string_view::npos);
}

TEST(AndroidEscapeTest, QuoteAttribute) {
  EXPECT_EQ(*QuoteAttribute("a\"b&c<d>"), "\"a&quot;b&amp;c&lt;d&gt;\"");
  EXPECT_EQ(*QuoteAttribute("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
  EXPECT_FALSE(QuoteAttribute("bad\x01").has_value());
  // White space an XML reader would turn into spaces is written as references, between runs
  // copied as they are; a byte that is not UTF-8 cannot be written at all.
  EXPECT_EQ(*QuoteAttribute("a\tb\nc\rd e\x7f"), "\"a&#9;b&#10;c&#13;d e\x7f\"");
  EXPECT_EQ(*QuoteAttribute("&&"), "\"&amp;&amp;\"");
  EXPECT_FALSE(QuoteAttribute("caf\xc3").has_value());
  EXPECT_FALSE(QuoteAttribute("\xef\xbf\xbe").has_value());  // U+FFFE is no XML character
}

// XML text is the characters XML allows, wherever in a run of ASCII the one it does not allow
// stands.
TEST(AndroidEscapeTest, XMLText) {
  const struct {
    std::string_view text;
    bool want;
  } kCases[] = {
      {"", true},
      {"plain words\tand\r\nlines\x7f", true},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80 \xef\xbf\xbd", true},
      {"\x01", false},
      {"seven b\x0b", false},
      {"seventeen letters\x1f and more", false},
      {"caf\xc3", false},
      {"0123456789abcdef\xed\xa0\x80", false},  // a surrogate
      {"\xef\xbf\xbe", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(IsXMLText(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace velkorin::frameworks::android
