/*
 * Pins down how PO text becomes translation strings, mostly from small in-memory texts and from
 * temporary files where a path matters. It works upwards: escapes and quoted tokens first, then
 * ParseRawPOEntries, which keeps the header as an entry, then ParsePOFile, which drops the header,
 * splits a plural message into its forms and puts the msgctxt into the key.
 * ExtractTargetTranslations comes near the end, with its warnings captured so that their exact
 * text can be compared. Expected line numbers count from 1 within each sample, so an edit to a
 * sample can move them.
 */
#include "frameworks/gettext/reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "fileutil/fileutil.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/adapter_test_support.h"
#include "frameworks/gettext/placeholders.h"
#include "frameworks/gettext/strings.h"
#include "frameworks/gettext/tables.h"
#include "frameworks/startup.h"

namespace velkorin::frameworks::gettext {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Collects the warnings of the gettext adapter for one test.
using WarningCapture = test_util::CapturedWarnings;

TEST(PoStringsTest, DecodesTheEscapesMsgfmtReads) {
  struct Case {
    std::string_view content;
    std::string_view decoded;
  };
  // The octal row gives its expected text an explicit length of 6, because a string_view made from
  // the literal alone would end at the NUL. It also shows the limit of three digits: \1012 is
  // \101, the letter A, followed by a plain 2.
  const Case cases[] = {
      {R"(a\nb\tc)", "a\nb\tc"},
      {R"(A\r)", "A\r"},
      {R"(\"q\" \\)", "\"q\" \\"},
      {R"(\a\b\f\v)", "\a\b\f\v"},
      {R"(\\n)", "\\n"},  // an escaped backslash, then the letter n
      {R"(\101|\1012|\0)", std::string_view("A|A2|\0", 6)},
      {R"(\x41|\x4142|\x7e)", "A|B|~"},  // every hex digit is read, the low byte kept
      {R"(\q \x)", R"(\q \x)"},          // unknown escapes stay as written
      {R"(end\)", R"(end\)"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodePOEscapes(c.content), c.decoded) << c.content;
  }
}

TEST(PoStringsTest, TokensAndEscapingRoundTrip) {
  EXPECT_EQ(ExtractQuotedString("  \"abc\" \r"), "abc");
  // Without a closing quote the token is not treated as quoted at all, so nothing is stripped. A
  // lone quote, tested next, is both first and last byte and must not count as a pair.
  EXPECT_EQ(ExtractQuotedString("\"abc"), "\"abc") << "an unterminated token keeps its quote";
  EXPECT_EQ(ExtractQuotedString("\""), "\"");
  EXPECT_EQ(ExtractQuotedString("\"\""), "");
  EXPECT_EQ(EscapePOContent("A\r"), R"(A\r)");
  EXPECT_EQ(EscapePOContent("t\tq\"b\\\n\a\b\f\v\x01"), "t\\tq\\\"b\\\\\\n\\a\\b\\f\\v\x01");
  // Holds each byte value from 1 to 255 once, so a byte that is escaped one way and decoded
  // another breaks the comparison. Bytes from 0x80 up are not valid UTF-8 in this order, which
  // shows that both directions work on bytes and not on characters.
  std::string every_byte;
  for (int c = 1; c < 256; ++c) every_byte.push_back(static_cast<char>(c));
  EXPECT_EQ(DecodePOEscapes(EscapePOContent(every_byte)), every_byte);

  EXPECT_EQ(FormatPOString("Hello"), "\"Hello\"");
  // A value with a line feed starts with an empty quoted string and then has one quoted line per
  // piece. In the next case the text ends at its line feed, and no empty piece may follow it.
  EXPECT_EQ(FormatPOString("a\nb"), "\"\"\n\"a\\n\"\n\"b\"");
  EXPECT_EQ(FormatPOString("a\n"), "\"\"\n\"a\\n\"");
  EXPECT_EQ(FormatPOString("tab\there\r"), "\"tab\\there\\r\"");
  // The prefix keeps the space before the quote, so a caller that compares prefixes has to allow
  // for it.
  auto [prefix, value] = SplitPOLine("msgstr[1] \"x\\ty\"");
  EXPECT_EQ(prefix, "msgstr[1] ");
  EXPECT_EQ(value, "x\ty");
  EXPECT_EQ(SplitPOLine("msgstr").first, "msgstr");
}

constexpr std::string_view kTemplate = R"(# Translations template.
msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"

#. Shown on the menu
#: lib/app_web/menu.ex:12
#, elixir-format
msgctxt "menu"
msgid "Open"
msgstr ""

# translator note
#. first line
#. second line
msgid ""
"%{count} file "
"selected"
msgid_plural "%{count} files selected"
msgstr[0] ""
msgstr[1] ""

#~ msgid "Gone"
#~ msgstr "Weg"

#| msgid "Old"
  msgid "Indented is no msgid line"
msgid "Tab\there \"quoted\" A\r"
msgstr ""
)";

TEST(PoReaderTest, ReadsContextsPluralsCommentsAndContinuations) {
  auto entries = ParseRawPOEntries(kTemplate);
  // The streamed text is evaluated only when the assertion fails, so error() is not called on a
  // result that holds a value. ASSERT is used here and for the size because the lines below index
  // into the entries.
  ASSERT_TRUE(entries.has_value()) << entries.error().Text();
  ASSERT_EQ(entries->size(), 4u);
  const PoEntry& header = (*entries)[0];
  EXPECT_EQ(header.msgid, "");
  EXPECT_EQ(header.msgstr, "Content-Type: text/plain; charset=UTF-8\n");
  EXPECT_EQ(header.line, 2);

  const PoEntry& open = (*entries)[1];
  EXPECT_EQ(open.msgctxt, "menu");
  EXPECT_EQ(open.msgid, "Open");
  EXPECT_THAT(open.extracted_comments, ElementsAre("Shown on the menu"));
  EXPECT_THAT(open.references, ElementsAre("lib/app_web/menu.ex:12"));
  EXPECT_THAT(open.flags, ElementsAre("elixir-format"));
  EXPECT_EQ(open.line, 9) << "the first msgctxt or msgid line";

  const PoEntry& files = (*entries)[2];
  EXPECT_EQ(files.msgid, "%{count} file selected");
  EXPECT_EQ(files.msgid_plural, "%{count} files selected");
  // Empty slots are kept at this level; leaving out blank translations is the work of
  // ExtractTargetTranslations.
  EXPECT_THAT(files.msgstr_plural, ElementsAre("", ""));
  EXPECT_THAT(files.translator_comments, ElementsAre("translator note"));
  EXPECT_THAT(files.extracted_comments, ElementsAre("first line", "second line"));

  // Obsolete and previous-string lines contribute nothing; an indented msgid is not read.
  const PoEntry& tab = (*entries)[3];
  EXPECT_EQ(tab.msgid, "Tab\there \"quoted\" A\r");
  EXPECT_THAT(tab.extracted_comments, IsEmpty());

  auto strings = ParsePOFile(kTemplate, "priv/gettext/default.pot");
  ASSERT_TRUE(strings.has_value());
  // Four again, but not the same four as the raw entries: the header is gone and the plural
  // message counts twice, giving Open, the one and other forms, and the message with the tab.
  ASSERT_EQ(strings->size(), 4u) << "the header gives no string";
  EXPECT_EQ((*strings)[0].key, "__vk_ctx__:bWVudQ:T3Blbg");
  EXPECT_EQ((*strings)[0].comment, "Shown on the menu");
  EXPECT_EQ((*strings)[0].file, "priv/gettext/default.pot");
  EXPECT_EQ((*strings)[0].line, 9);
  EXPECT_EQ((*strings)[0].array_index, -1);
  const StringEntry& one = (*strings)[1];
  const StringEntry& other = (*strings)[2];
  EXPECT_EQ(UniqueID(one), "%{count} file selected.one");
  EXPECT_EQ(UniqueID(other), "%{count} file selected.other");
  // The msgstr slots of the template are empty, so the values come from the source text: msgid for
  // one and msgid_plural for other. Both forms carry the same plural_source, which ties them to
  // one message.
  EXPECT_EQ(one.value, "%{count} file selected");
  EXPECT_EQ(other.value, "%{count} files selected");
  EXPECT_EQ(one.plural_source, "%{count} files selected");
  EXPECT_EQ(other.plural_source, "%{count} files selected");
  EXPECT_EQ(one.comment, "first line\nsecond line");
  EXPECT_THAT(one.placeholders, ElementsAre(PlaceholderInfo{.pattern = "%{count}", .id = "count"}));
  EXPECT_EQ((*strings)[3].key, "Tab\there \"quoted\" A\r");
}

TEST(PoReaderTest, EntriesWithoutABlankLineStayApart) {
  constexpr std::string_view text =
      "msgid \"a\"\nmsgstr \"A\"\n#, fuzzy\nmsgid \"b\"\nmsgstr \"B\"\nmsgctxt \"c\"\n"
      "msgid \"b\"\nmsgstr[0] \"C\"\n#~ msgid \"old\"\n#~ msgstr \"x\"\nmsgid \"d\"\nmsgstr \"D\"";
  auto entries = ParseRawPOEntries(text);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 4u);
  EXPECT_EQ((*entries)[0].msgid, "a");
  EXPECT_THAT((*entries)[0].flags, IsEmpty()) << "the flag belongs to the entry after it";
  EXPECT_EQ((*entries)[1].msgid, "b");
  EXPECT_TRUE((*entries)[1].IsFuzzy());
  EXPECT_EQ((*entries)[2].msgctxt, "c");
  EXPECT_THAT((*entries)[2].msgstr_plural, ElementsAre("C"));
  EXPECT_EQ((*entries)[3].msgid, "d");
  EXPECT_EQ((*entries)[3].msgstr, "D");
  EXPECT_EQ((*entries)[3].line, 11);
}

TEST(PoReaderTest, FlagsAreSplitAtCommasAndTrimmed) {
  struct Case {
    std::string_view line;
    bool fuzzy;
  };
  // A flag counts only as a whole item between commas, with white space around it ignored. This is
  // why fuzzy-ish is not fuzzy, while the item in the fourth row is, despite the spaces on both
  // sides of it.
  const Case cases[] = {{"#, fuzzy", true},
                        {"#, fuzzy, elixir-format", true},
                        {"#, fuzzy,elixir-format", true},
                        {"#,elixir-format , fuzzy ", true},
                        {"#, fuzzy-ish", false},
                        {"#, elixir-format", false}};
  for (const Case& c : cases) {
    std::string text = std::string(c.line) + "\nmsgid \"a\"\nmsgstr \"A\"\n";
    auto entries = ParseRawPOEntries(text);
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].IsFuzzy(), c.fuzzy) << c.line;
  }
}

TEST(PoReaderTest, LineEndsAndLimits) {
  // The sample has a continuation line and a blank line, because with CRLF the first ends in a
  // carriage return after its closing quote and the second is not empty but holds a lone carriage
  // return. Neither may leak into a value or join two entries.
  const std::string lf = "msgid \"a\"\nmsgstr \"\"\n\"x\"\n\nmsgid \"b\"\nmsgstr \"B\"\n";
  std::string crlf;
  for (char c : lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  auto from_lf = ParsePOFile(lf, "f.po");
  auto from_crlf = ParsePOFile(crlf, "f.po");
  ASSERT_TRUE(from_lf.has_value() && from_crlf.has_value());
  EXPECT_EQ(*from_lf, *from_crlf);

  // No line is too long: a value the writer puts on one line is read back whole.
  const std::string longest = "msgid \"" + std::string(200000, 'a') + "\"";
  auto long_line = ParseRawPOEntries("\n" + longest + "\nmsgstr \"\"\n");
  ASSERT_TRUE(long_line.has_value()) << long_line.error().Text();
  EXPECT_EQ((*long_line)[0].msgid.size(), 200000u);
  // This text is a single msgid line: neither a missing msgstr nor a missing final line feed is an
  // error.
  EXPECT_TRUE(ParseRawPOEntries(longest).has_value()) << "a last line without a line feed";
}

TEST(PoReaderTest, SlotNumbersAreBounded) {
  auto read = [](std::string_view slot_line) {
    return ParseRawPOEntries("msgid \"a\"\nmsgid_plural \"as\"\n" + std::string(slot_line) + "\n");
  };
  auto ok = read("msgstr[31] \"last\"");
  ASSERT_TRUE(ok.has_value());
  // Writing slot 31 alone makes the list 32 long, so an entry's position in the list is its slot
  // number even when lower slots were not given.
  EXPECT_EQ((*ok)[0].msgstr_plural.size(), 32u);
  EXPECT_EQ((*ok)[0].msgstr_plural[31], "last");
  // An index that is no number falls back to slot 0, whereas a number out of range is an error. So
  // -1 below is refused and x is accepted.
  auto unreadable = read("msgstr[x] \"zero\"");
  ASSERT_TRUE(unreadable.has_value());
  EXPECT_THAT((*unreadable)[0].msgstr_plural, ElementsAre("zero"));
  // Covers the first number past the upper bound, one below zero, and one with 23 digits that does
  // not fit in 64 bits and must not wrap round into the valid range.
  for (std::string_view bad :
       {"msgstr[32] \"x\"", "msgstr[-1] \"x\"", "msgstr[99999999999999999999999] \"x\""}) {
    auto failed = read(bad);
    ASSERT_FALSE(failed.has_value()) << bad;
    EXPECT_THAT(failed.error().Text(), HasSubstr("line 3: msgstr["));
    EXPECT_THAT(failed.error().Text(), HasSubstr("outside the plural slots 0 to 31"));
  }
}

TEST(PoReaderTest, KeysCarryTheContext) {
  EXPECT_EQ(EncodePhoenixKey("", "Open"), "Open");
  const std::string key = EncodePhoenixKey("menu", "Open");
  EXPECT_EQ(key, "__vk_ctx__:bWVudQ:T3Blbg");
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(DecodePhoenixKey(key), Pair("menu", "Open"));
  // The other accepted spelling joins context and msgid with a NUL byte. The length is 4 + 1 + 4 =
  // 9 and has to be given, since the literal would otherwise end after "menu".
  EXPECT_EQ(DecodePhoenixKey(std::string("menu\0Open", 9)), Pair("menu", "Open"));
  EXPECT_EQ(DecodePhoenixKey("Open"), Pair("", "Open"));
  // A key that starts with the marker but does not decode is taken whole as a msgid without
  // context. Here the second part is absent, and in the next line * is not a digit of the
  // alphabet.
  EXPECT_EQ(DecodePhoenixKey("__vk_ctx__:bWVudQ"), Pair("", "__vk_ctx__:bWVudQ"));
  EXPECT_EQ(DecodePhoenixKey("__vk_ctx__:b*:T3Blbg"), Pair("", "__vk_ctx__:b*:T3Blbg"));
  // Every byte survives the round trip, including "-" and "_" digits of the URL-safe alphabet.
  const std::string context = "\xff\xfe>?";
  const std::string msgid = "a\nb\xfb";
  EXPECT_EQ(DecodePhoenixKey(EncodePhoenixKey(context, msgid)), Pair(context, msgid));
  // The bytes ff fe 3e split into the six-bit digits 63, 63, 56 and 62, written __4-, and the last
  // byte 3f gives 15 and 48, written Pw. No = padding is added. The digits may contain underscores
  // but no colon, so the colon can separate the parts.
  EXPECT_EQ(EncodePhoenixKey(context, "x"), "__vk_ctx__:__4-Pw:eA");
}

// No msgid is spelled like another message's key: one that begins with the context marker or
// holds a NUL byte takes the marker form itself, with an empty context. Keys of messages with a
// context, and of every other msgid, are those lockfiles written before hold.
TEST(PoReaderTest, NoMsgidIsSpelledLikeAnotherMessagesKey) {
  using Pair = std::pair<std::string, std::string>;
  const std::string context_key = EncodePhoenixKey("menu", "Open");
  struct Case {
    std::string msgid;
    std::string key;
  };
  // With an empty context nothing stands between the two colons, so these keys differ from the key
  // of any message that has a context. The marker includes its colon and both trailing
  // underscores: __vk_ctx_:x lacks one underscore and is left as it is.
  const Case cases[] = {
      {context_key, "__vk_ctx__::X192a19jdHhfXzpiV1Z1ZFE6VDNCbGJn"},
      {"__vk_ctx__:", "__vk_ctx__::X192a19jdHhfXzo"},
      {"__vk_ctx__:bWVudQ", "__vk_ctx__::X192a19jdHhfXzpiV1Z1ZFE"},
      {std::string("menu\0Open", 9), "__vk_ctx__::bWVudQBPcGVu"},
      {"__vk_ctx_:x", "__vk_ctx_:x"},  // not the marker: the msgid itself
      {"Open", "Open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string key = EncodePhoenixKey("", c.msgid);
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(DecodePhoenixKey(key), Pair("", c.msgid));
    // Matters most for the first case, whose msgid is spelled exactly like the key of "Open" in
    // the context "menu".
    EXPECT_NE(key, context_key);
  }
  EXPECT_EQ(context_key, "__vk_ctx__:bWVudQ:T3Blbg") << "the stored form of context keys";

  // Both messages of a template come out apart, each decoding to its own message.
  auto strings = ParsePOFile("msgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"\"\n\nmsgid \"" +
                                 context_key + "\"\nmsgstr \"\"\n",
                             "default.pot");
  ASSERT_TRUE(strings.has_value()) << strings.error().Text();
  ASSERT_EQ(strings->size(), 2u);
  EXPECT_EQ(DecodePhoenixKey((*strings)[0].key), Pair("menu", "Open"));
  EXPECT_EQ(DecodePhoenixKey((*strings)[1].key), Pair("", context_key));
  // Only the key is encoded. The value stays the msgid as written, since that is the text to
  // translate.
  EXPECT_EQ((*strings)[1].value, context_key);
}

// A message defined twice is refused as msgfmt refuses it, naming the lines of both
// definitions (its msgctxt or msgid line).
TEST(PoReaderTest, ATemplateWithAMessageDefinedTwiceIsRefused) {
  struct Case {
    std::string name;
    std::string text;
    std::string error;  // "" when the text is read
  };
  const std::string header = "msgid \"\"\nmsgstr \"\"\n\n";
  const Case cases[] = {
      {"same msgid", header + "msgid \"a\"\nmsgstr \"\"\n\n#: x.ex:1\nmsgid \"a\"\nmsgstr \"\"\n",
       "line 8: duplicate message definition: msgid \"a\" (first defined at line 4)"},
      {"same context and msgid",
       header + "msgctxt \"c\"\nmsgid \"a\"\nmsgstr \"\"\n\nmsgid \"b\"\nmsgstr \"\"\n\n"
                "msgctxt \"c\"\nmsgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"\"\n",
       "line 11: duplicate message definition: msgctxt \"c\" msgid \"a\" (first defined at line "
       "4)"},
      {"the same msgid in two contexts",
       header +
           "msgctxt \"c\"\nmsgid \"a\"\nmsgstr \"\"\n\nmsgctxt \"d\"\nmsgid \"a\"\nmsgstr \"\"\n",
       ""},
      // msgfmt refuses this one too; the obsolete entries of a template are not read at all.
      {"an obsolete copy", header + "msgid \"a\"\nmsgstr \"\"\n\n#~ msgid \"a\"\n#~ msgstr \"\"\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto strings = ParsePOFile(c.text, "default.pot");
    if (c.error.empty()) {
      EXPECT_TRUE(strings.has_value()) << strings.error().Text();
    } else {
      ASSERT_FALSE(strings.has_value());
      EXPECT_EQ(strings.error().Text(), c.error);
    }
  }
}

TEST(PoReaderTest, Placeholders) {
  // The named placeholders come first and the printf ones after them, each group in order of first
  // appearance, and a repeated spelling is listed once. A printf placeholder has an empty id.
  EXPECT_THAT(ExtractPOPlaceholders("%{name} has %d of %{name} and %s, %d"),
              ElementsAre(PlaceholderInfo{.pattern = "%{name}", .id = "name"},
                          PlaceholderInfo{.pattern = "%d"}, PlaceholderInfo{.pattern = "%s"}));
  EXPECT_THAT(ExtractPOPlaceholders("100%, {count}"), IsEmpty());
}

// The placeholders are found without the patterns they are defined by; both must agree on the
// corners of the printf syntax and of named placeholders.
TEST(PoReaderTest, PlaceholdersAgreeWithTheirPatterns) {
  // A plain reference version to compare with: one pass over the text for each pattern, named
  // before printf, with one set of seen spellings shared by both passes.
  auto by_patterns = [](std::string_view text) {
    std::vector<PlaceholderInfo> out;
    std::set<std::string> seen;
    auto each = [&](const RE2& re, bool named) {
      re2::StringPiece input(text.data(), text.size()), groups[2];
      size_t pos = 0;
      while (pos <= text.size() && re.Match(input, pos, text.size(), RE2::UNANCHORED, groups, 2)) {
        const std::string whole(groups[0].data(), groups[0].size());
        if (seen.insert(whole).second) {
          out.push_back({.pattern = whole,
                         .id = named ? std::string(groups[1].data(), groups[1].size()) : ""});
        }
        // The groups are views into `text`, so the pointer difference is the offset of the match.
        // The search goes on after its end, which keeps matches of one pattern from overlapping.
        pos = static_cast<size_t>(groups[0].data() - text.data()) + groups[0].size();
      }
    };
    each(Tables().po_named_placeholder_pattern, true);
    each(frameworks::Tables().printf_placeholder_pattern, false);
    return out;
  };
  // Forty rounds give 20 distinct printf placeholders and 25 distinct named ones, 45 in all with
  // repeats of both kinds, to try the removal of duplicates on a longer list.
  std::string many;
  for (int i = 0; i < 40; ++i)
    many += "%" + std::to_string(i % 20) + "d %{v" + std::to_string(i % 25) + "} ";
  for (std::string_view text : std::initializer_list<std::string_view>{
           "%00.5d %-+# 0x %5-d %.f %1.2.3d %%d %", "%{} %{a}} %{a%d} %{\n} %{x", "%{ü} %5.s é%c",
           "%{a}%{a}%d%d%{b}", "% d%+.3e%#o%lu%ld", std::string_view(many)}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ExtractPOPlaceholders(text), by_patterns(text));
  }
}

TEST(PoReaderTest, TargetTranslationsSkipFuzzyBlankAndHeader) {
  test_util::TempDir dir;
  // Each message stands for one rule: a fuzzy one, one with only spaces as its value, one with a
  // context, and a plural with an empty slot 1 and a slot 4 beyond the three forms that the header
  // declares.
  const std::string path = dir.Write("ru.po", R"(msgid ""
msgstr ""
"Language: ru\n"
"Plural-Forms: nplurals=3; plural=(n%10==1 && n%100 != 11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10||n%100>=20) ? 1 : 2);\n"

msgid "Hello"
msgstr "Привет"

#, fuzzy,elixir-format
msgid "Unreviewed"
msgstr "Не проверено"

msgid "Blank"
msgstr "  "

msgctxt "menu"
msgid "Open"
msgstr "Открыть"

msgid "%{count} file"
msgid_plural "%{count} files"
msgstr[0] "%{count} файл"
msgstr[1] ""
msgstr[2] "%{count} файлов"
msgstr[4] " %{count} extra"
)");
  WarningCapture warnings;
  auto strings = ExtractTargetTranslations(path, "ru");
  ASSERT_TRUE(strings.has_value()) << strings.error().Text();
  std::vector<std::string> ids;
  for (const StringEntry& e : *strings) ids.push_back(UniqueID(e));
  // The fuzzy and the blank message are missing, and so is the empty slot 1. Slots 0 and 2 become
  // one and many, while slot 4 has no plural category in Russian and is kept under a made-up tag
  // instead of being lost.
  EXPECT_THAT(ids, ElementsAre("Hello", "__vk_ctx__:bWVudQ:T3Blbg", "%{count} file.one",
                               "%{count} file.many", "%{count} file._unknown_slot_4"));
  EXPECT_EQ(strings->back().value, " %{count} extra") << "values are not trimmed";
  EXPECT_EQ(strings->back().plural_source, "%{count} files");
  EXPECT_TRUE(strings->front().file.empty());
  EXPECT_THAT(warnings.lines,
              ElementsAre("Warning: " + path +
                          " has msgstr slot(s) outside the canonical table for \"ru\"; "
                          "preserving under synthetic tags\n"));

  // The scan reads a target's keys without its strings: the same keys as from its strings.
  const std::string spaced =
      dir.Write("pl.po",
                "msgid \"\"\nmsgstr \"Plural-Forms: nplurals=3; plural=n;\\n\"\n\n"
                "msgid \"nbsp\"\nmsgstr \"\u00a0\"\n\nmsgid \"a\"\nmsgstr \"A\"\n");
  // Gathers the keys of each file in both ways and compares the whole sets, so a rule for fuzzy,
  // blank or plural entries that is applied on one side only shows up as a difference.
  for (const auto& [file, language] : {std::pair{path, "ru"}, {spaced, "pl"}}) {
    ExistingKeys from_strings;
    ASSERT_TRUE(CollectExistingKeysFromFile(
        file, [&](const std::string& p) { return ExtractTargetTranslations(p, language); },
        from_strings));
    auto text = fileutil::ReadFile(file);
    ASSERT_TRUE(text);
    ExistingKeys keys;
    ASSERT_TRUE(AddTargetTranslationKeys(*text, file, language, nullptr, keys));
    EXPECT_EQ(keys, from_strings) << file;
    // The value is a single U+00A0. It is white space in Unicode though not in ASCII, so the
    // message counts as untranslated.
    EXPECT_FALSE(keys.contains("nbsp"));
  }

  // The extractions above may have added lines, and the next check compares the complete list.
  warnings.lines.clear();
  const std::string bare = dir.Write("de.po", "msgid \"a\"\nmsgstr \"A\"\n");
  ASSERT_TRUE(ExtractTargetTranslations(bare, "de").has_value());
  EXPECT_THAT(warnings.lines,
              ElementsAre("Warning: " + bare +
                          " has no Plural-Forms header; assuming GNU default (nplurals=2)\n"));

  auto missing = ExtractTargetTranslations(dir.Path("none.po"), "de");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().As<clierror::NotFoundDetail>(), nullptr);
}

TEST(PoReaderTest, NPluralsFromTheHeader) {
  EXPECT_EQ(NPluralsFromHeaderText("Language: ru\nPlural-Forms: nplurals=3; plural=n;\n"), 3);
  // A count of 0 is passed over and the search goes on to the next Plural-Forms line, where the
  // digits end at the x. In the case after it, nplurals=2 stands outside a Plural-Forms line and
  // is ignored.
  EXPECT_EQ(NPluralsFromHeaderText("Plural-Forms: nplurals=0;\nPlural-Forms: nplurals=12x"), 12);
  EXPECT_EQ(NPluralsFromHeaderText("nplurals=2\nPlural-Forms: none"), std::nullopt);
  EXPECT_EQ(NPluralsFromHeaderText(""), std::nullopt);
}

}  // namespace
}  // namespace velkorin::frameworks::gettext
