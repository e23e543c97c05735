/*
 * Pins the reading, writing and updating of .strings tables, first on text in memory and then on
 * files in a temporary directory. The parameterized suites share one pattern: a case struct holds
 * an input and the expected result, a single TEST_P body makes the calls, and
 * INSTANTIATE_TEST_SUITE_P supplies the cases, whose name field becomes the test's suffix. Broken
 * input is compared with exact error texts, so a change of wording or of a line number shows here.
 * The file tests compare raw bytes before and after an update, which makes the encoding, the line
 * ends and the untouched text part of the expected result.
 */
#include "frameworks/apple/strings_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "frameworks/adapter_test_support.h"
#include "frameworks/apple/encoding.h"

namespace velkorin::frameworks::apple {
namespace {

using namespace std::string_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

struct ReadCase {
  const char* name;
  // Table text handed to the parser as it stands, already decoded; the line numbers in want count
  // its line feeds from 1.
  std::string text;
  // key, value, comment, line of every entry
  std::vector<std::tuple<std::string, std::string, std::string, int64_t>> want;
};

class StringsReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(StringsReadTest, ReadsPairsWithTheirComments) {
  // The text is passed in directly, so the path is only a label here, and the loop below checks
  // that it comes back as the file of each entry.
  auto entries = ParseStringsTable(GetParam().text, "en.lproj/L.strings");
  ASSERT_TRUE(entries.has_value()) << entries.error().Text();
  std::vector<std::tuple<std::string, std::string, std::string, int64_t>> got;
  for (const StringEntry& e : *entries) {
    EXPECT_EQ(e.file, "en.lproj/L.strings");
    EXPECT_EQ(e.array_index, -1);
    got.emplace_back(e.key, e.value, e.comment, e.line);
  }
  // Compared as one list, so a missing pair, an extra pair or a changed order fails as well as a
  // wrong field.
  EXPECT_EQ(got, GetParam().want);
}

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ReadCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
INSTANTIATE_TEST_SUITE_P(
    Tables, StringsReadTest,
    ::testing::Values(
        ReadCase{"CommentBeforePair",
                 "/* Greeting */\n\"hello\" = \"Hello\";\n",
                 {{"hello", "Hello", "Greeting", 2}}},
        ReadCase{"BlockComment",
                 "/*\n   first\n\n   second\n*/\n\"k\" = \"v\";",
                 {{"k", "v", "first\n\nsecond", 6}}},
        ReadCase{"EmptyValueClearsComment",
                 "/* c */\n\"empty\" = \"\";\n\"k\" = \"v\";\n",
                 {{"k", "v", "", 3}}},
        // The layouts a line reader misses: a comment after the pair, an unquoted key, a value
        // over two lines, blanks before the semicolon.
        ReadCase{
            "TrailingCommentUnquotedKeyAndValueOverLines",
            "\"a\" = \"v\"; // note\nb = \"v\";\n\"c\" = \"one\ntwo\";\n\"d\"=\"ok\" ;  \n",
            {{"a", "v", "", 1}, {"b", "v", "", 2}, {"c", "one\ntwo", "", 3}, {"d", "ok", "", 5}}},
        // A comment after a pair on its line is that pair's, not the next one's.
        ReadCase{"TwoPairsOnALine",
                 "\"a\" = \"1\"; \"b\" = \"2\"; /* about b */\n\"c\" = \"3\";",
                 {{"a", "1", "", 1}, {"b", "2", "", 1}, {"c", "3", "", 2}}},
        ReadCase{"Escapes",
                 R"("k\"q" = "a\"b\\c\n\U00e9\t\r\v";)",
                 {{"k\"q", "a\"b\\c\né\t\r\v", "", 1}}},
        ReadCase{"EscapedBackslashBeforeN", R"("k" = "a\\nb";)", {{"k", "a\\nb", "", 1}}},
        ReadCase{"SurrogatePairOctalAndSingleQuotes",
                 R"('k' = 'it\'s \351 \101 \UD83D\UDE00 "q"';)",
                 {{"k", "it's \xC3\x98 A \xF0\x9F\x98\x80 \"q\"", "", 1}}},
        ReadCase{"ShortFormAndUnquotedValue",
                 "\"Done\";\nurl = http://a.b/c-d_e:1;\n",
                 {{"Done", "Done", "", 1}, {"url", "http://a.b/c-d_e:1", "", 2}}},
        ReadCase{"CommentOnSameLineAndLastWins",
                 "/* old */\n// skipped\n/* new */ \"k\" = \"v\";\r\n\"x\" = \"y\";\r\n",
                 {{"k", "v", "new", 3}, {"x", "y", "", 4}}},
        ReadCase{"Empty", "", {}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// A table that must be refused, with the whole text of the error, line number included.
struct BrokenCase {
  const char* name;
  std::string text;
  std::string error;
};

class StringsBrokenTest : public ::testing::TestWithParam<BrokenCase> {};

// What Apple's parser refuses is an error naming the line, never a table read in part.
TEST_P(StringsBrokenTest, FailsNamingTheLine) {
  auto entries = ParseStringsTable(GetParam().text, "L.strings");
  ASSERT_FALSE(entries.has_value());
  // Exact equality, so the message must carry neither the path nor any other prefix at this level;
  // UpdateStringsFile adds its own around it.
  EXPECT_EQ(entries.error().Text(), GetParam().error);
}

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }
INSTANTIATE_TEST_SUITE_P(
    Tables, StringsBrokenTest,
    ::testing::Values(
        BrokenCase{"UnbalancedQuote", "\"a\" = \"1\";\n\"b\" = \"2;\n\"c\" = \"3\";\n",
                   "line 3: missing ';' after the value of \"b\""},
        BrokenCase{"UnclosedString", "\"a\" = \"1\";\n\"b\" = \"2;\n",
                   "line 2: string opened here is never closed"},
        BrokenCase{"MissingSemicolon", "\"a\" = \"1\"\n\"b\" = \"2\";\n",
                   "line 1: missing ';' after the value of \"a\""},
        BrokenCase{"MissingSemicolonBeforeComment",
                   "\"a\" = \"1\";\n\"b\" = \"2\"\n\n/* Next */\n\"c\" = \"3\";\n",
                   "line 2: missing ';' after the value of \"b\""},
        BrokenCase{"MissingEquals", "\"a\" \"1\";\n",
                   "line 1: expected '=' or ';' after the key \"a\""},
        BrokenCase{"MissingEqualsBeforeNextLine", "\"a\"\n\n\"1\";\n",
                   "line 1: expected '=' or ';' after the key \"a\""},
        BrokenCase{"Junk", "\"a\" = \"1\";\n@@\n", "line 2: unexpected \"@\", expected a key"},
        BrokenCase{"LoneSurrogate", "\n\"a\" = \"\\UD800x\";",
                   "line 2: \\U escape of an unpaired surrogate"},
        BrokenCase{"UnclosedComment", "\"a\" = \"1\";\n/* c\n",
                   "line 2: comment opened here is never closed"},
        BrokenCase{"NoStringValue", "\"a\" = { };", "line 1: a table's values must be strings"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

TEST(StringsEscapeTest, EscapingRoundTripsInEitherStyle) {
  for (const StringsEscapeStyle& style : {StringsEscapeStyle{}, StringsEscapeStyle{true, false}}) {
    // The first value is a backslash followed by the letter n, which must not come back as a line
    // feed. The others cover quotes and control characters, text outside ASCII up to a character
    // that needs a surrogate pair, and the bell.
    for (std::string value : {"a\\nb"s, "q\"\t\r\n\\"s, "plain é ✓ \xF0\x9F\x98\x80"s, "bell\a"s}) {
      // Parsing the escaped text back is the real check: the escaped form may differ between the
      // styles, but both must decode to the same value.
      auto table = ParseStringsText("\"k\" = \"" + EscapeStringsText(value, '"', style) + "\";");
      ASSERT_TRUE(table.has_value()) << value;
      EXPECT_EQ(table->pairs.at(0).value, value);
    }
  }
  EXPECT_EQ(EscapeStringsText("a\\nb"), "a\\\\nb");
  // U+1F600 lies above FFFF, so it takes two escapes: 1F600 less 10000 is F600, whose upper ten
  // bits (3D) give D83D and whose lower ten (200) give DE00.
  EXPECT_EQ(EscapeStringsText("é\xF0\x9F\x98\x80", '"', {.unicode_escapes = true}),
            "\\U00E9\\UD83D\\UDE00");
  // The second argument is the quote that will enclose the text. Inside single quotes an unescaped
  // apostrophe would end the string early.
  EXPECT_EQ(EscapeStringsText("it's", '\''), "it\\'s");
}

TEST(StringsPlaceholderTest, FindsEachPlaceholderOnce) {
  auto patterns = [](std::string_view text) {
    std::vector<std::string> out;
    for (const PlaceholderInfo& p : ExtractPlaceholders(text)) out.push_back(p.pattern);
    return out;
  };
  // The doubled percent sign stands for a literal one and must not be reported.
  EXPECT_EQ(patterns("%1$@ of %2$@ (%%)"), (std::vector<std::string>{"%1$@", "%2$@"}));
  EXPECT_EQ(patterns("%d %d %.2f"), (std::vector<std::string>{"%d", "%.2f"}));
  // These two pin where the pattern stops: %lld gives nothing at all, and %arg is taken as the
  // conversion %a followed by the plain letters rg.
  EXPECT_EQ(patterns("%lld"), std::vector<std::string>{});
  EXPECT_EQ(patterns("%arg"), std::vector<std::string>{"%a"});
}

TEST(StringsGenerateTest, SortsAndSeparatesPairs) {
  EXPECT_EQ(
      GenerateStringsFile({{.key = "b", .value = "B", .comment = "x"},
                           {.key = "a", .value = "A \"q\""},
                           {.key = "c", .value = "C", .comment = "one\ntwo */ end"}}),
      "\"a\" = \"A \\\"q\\\"\";\n\n/* x */\n\"b\" = \"B\";\n\n/*\n   one\n   two * / end\n*/\n"
      "\"c\" = \"C\";\n");
  EXPECT_EQ(GenerateStringsFile({}), "");
}

// One update: the text before, the entries merged into it, and the exact text and counts expected
// afterwards.
struct UpdateCase {
  const char* name;
  std::string before;
  std::vector<StringEntry> entries;
  std::string after;
  // Number of keys found in the table, not of entries or of changed bytes: two entries for one key
  // count once, and a key whose value stays the same still counts.
  int64_t updated;
  int64_t added;
};

class StringsUpdateTest : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(StringsUpdateTest, ChangesOnlyTheValuesConcerned) {
  const UpdateCase& c = GetParam();
  auto update = UpdateStringsText(c.before, c.entries);
  ASSERT_TRUE(update.has_value()) << update.error().Text();
  // The whole text is compared, so a byte changed outside the values concerned fails the case.
  EXPECT_EQ(update->text, c.after);
  EXPECT_EQ(update->updated, c.updated);
  EXPECT_EQ(update->added, c.added);
}

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }
// ReplaceAndAppendSorted passes k, b, a: k is replaced between its own odd blanks, then a and b
// are appended in key order at the two-space indent of the first pair. EmptyFile has no final
// newline to keep, so its result starts with a blank line and ends without one. In
// UnicodeEscapesFollowTheTable the new value of a equals the decoded old one, so its bytes stay
// while it still counts as updated, and n is escaped with lower-case digits as the table does.
INSTANTIATE_TEST_SUITE_P(
    Tables, StringsUpdateTest,
    ::testing::Values(
        UpdateCase{"ReplaceAndAppendSorted",
                   "/* keep */\n  \"k\"  =  \"old\"; // tail\n",
                   {{.key = "k", .value = "new \"q\""},
                    {.key = "b", .value = "B", .comment = "about b"},
                    {.key = "a", .value = "A"}},
                   "/* keep */\n  \"k\"  =  \"new \\\"q\\\"\"; // tail\n\n  \"a\" = \"A\";\n\n"
                   "  /* about b */\n  \"b\" = \"B\";\n",
                   1,
                   2},
        UpdateCase{"NoFinalNewlineKept",
                   "\"k\" = \"v\";",
                   {{.key = "n", .value = "N"}},
                   "\"k\" = \"v\";\n\n\"n\" = \"N\";",
                   0,
                   1},
        UpdateCase{"EmptyFile", "", {{.key = "n", .value = "N"}}, "\n\"n\" = \"N\";", 0, 1},
        UpdateCase{"PairAfterACommentIsReplacedInPlace",
                   "/* c */ \"k\" = \"v\"; \"m\" = \"w\";\n",
                   {{.key = "k", .value = "x"}},
                   "/* c */ \"k\" = \"x\"; \"m\" = \"w\";\n",
                   1,
                   0},
        UpdateCase{"LaterEntryOfAKeyWins",
                   "\"k\" = \"v\";\n",
                   {{.key = "k", .value = "1"}, {.key = "k", .value = "2"}},
                   "\"k\" = \"2\";\n",
                   1,
                   0},
        // Each value keeps its own form: unquoted where it can, the short form gains a value,
        // a single-quoted one escapes its quote.
        UpdateCase{"UnquotedShortFormAndSingleQuoted",
                   "k = v;\nn = v;\n\"s\";\n'q' = 'a';\n",
                   {{.key = "k", .value = "new value"},
                    {.key = "n", .value = "w2"},
                    {.key = "s", .value = "S"},
                    {.key = "q", .value = "it's"}},
                   "k = \"new value\";\nn = w2;\n\"s\" = \"S\";\n'q' = 'it\\'s';\n",
                   4,
                   0},
        UpdateCase{"ValueOverLinesReplacedWhereItStands",
                   "\"a\" = \"one\ntwo\"; // reviewed\n\"b\" = \"x\";\n",
                   {{.key = "b", .value = "y"}},
                   "\"a\" = \"one\ntwo\"; // reviewed\n\"b\" = \"y\";\n",
                   1,
                   0},
        // A table written with \U escapes gets them in new text too; a value that does not
        // change keeps its bytes.
        UpdateCase{"UnicodeEscapesFollowTheTable",
                   "\"a\" = \"caf\\U00e9\";\n",
                   {{.key = "a", .value = "café"}, {.key = "n", .value = "né ✓"}},
                   "\"a\" = \"caf\\U00e9\";\n\n\"n\" = \"n\\U00e9 \\U2713\";\n",
                   1,
                   1},
        UpdateCase{"CharactersFollowTheTable",
                   "\"a\" = \"café\";\n",
                   {{.key = "a", .value = "Café"}},
                   "\"a\" = \"Café\";\n",
                   1,
                   0},
        // New lines of a CRLF table end with CRLF too.
        UpdateCase{"CRLF",
                   "\"k\" = \"v\";\r\n",
                   {{.key = "k", .value = "x"}, {.key = "n", .value = "N"}},
                   "\"k\" = \"x\";\r\n\r\n\"n\" = \"N\";\r\n",
                   1,
                   1},
        UpdateCase{"CRLFWithoutFinalNewline",
                   "\"k\" = \"v\";\r\n\"m\" = \"w\";",
                   {{.key = "n", .value = "N"}},
                   "\"k\" = \"v\";\r\n\"m\" = \"w\";\r\n\r\n\"n\" = \"N\";",
                   0,
                   1}),
    [](const ::testing::TestParamInfo<UpdateCase>& info) { return info.param.name; });

TEST(StringsUpdateTest, AKeyWrittenThatStandsTwiceIsRefused) {
  const std::string text =
      "\"k\" = \"1\";\n\"other\" = \"a\";\n\"other\" = \"b\";\n\"k\" = \"2\";\n";
  auto refused = UpdateStringsText(text, {{.key = "k", .value = "x"}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(), "key \"k\" is defined twice (lines 1 and 4)");
  // A repeated key that is not written is Apple's business (the last one counts there).
  auto other = UpdateStringsText(text, {{.key = "n", .value = "N"}});
  ASSERT_TRUE(other.has_value());
  EXPECT_THAT(other->text, StartsWith(text));
}

// The tables of real projects, as source and as target: every pair is read, and an update that
// adds a key leaves every byte of the file before it as it was (encoding and line ends too).
struct LayoutCase {
  const char* name;
  std::string text;
  // How text, held here as UTF-8, is turned into the bytes of the file; kRaw is the variant that
  // keeps them without a byte-order mark.
  TextEncoding encoding;
  // Decoded keys and values in file order. The new key is appended at the end, so the list after
  // the update is this one plus one pair.
  std::vector<std::pair<std::string, std::string>> pairs;
};

class StringsLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(StringsLayoutTest, ReadsEveryPairAndKeepsReviewedValuesByteForByte) {
  const LayoutCase& c = GetParam();
  test_util::TempDir dir;
  const std::string bytes = EncodeLocalizationData(c.text, c.encoding);
  const std::string path = dir.Write("de.lproj/Localizable.strings", bytes);
  // Reads the file again at each call, so the same helper serves before and after the update.
  auto pairs_of = [&]() {
    std::vector<std::pair<std::string, std::string>> pairs;
    auto read = ExtractFromStringsFile(path);
    // EXPECT_TRUE with a separate test below, because ASSERT_TRUE leaves the function with a plain
    // return and this lambda has to return a list.
    EXPECT_TRUE(read.has_value()) << read.error().Text();
    if (read) {
      for (const StringEntry& e : *read) pairs.emplace_back(e.key, e.value);
    }
    return pairs;
  };
  EXPECT_EQ(pairs_of(), c.pairs);

  const std::vector<StringEntry> added = {{.key = "zz.new", .value = "Neu ✓"}};
  auto counts = UpdateStringsFile(path, added);
  ASSERT_TRUE(counts.has_value()) << counts.error().Text();
  EXPECT_EQ(counts->added, 1);
  const std::string after = test_util::ReadAll(path);
  // The old bytes must be an exact prefix of the new file. That covers the byte-order mark at the
  // front and also tables without a final newline, where the line end that separates the new pair
  // has to come after the old last byte.
  EXPECT_THAT(after, StartsWith(bytes));
  auto want = c.pairs;
  want.emplace_back("zz.new", "Neu ✓");
  EXPECT_EQ(pairs_of(), want);
  // The key is there now: a second update appends nothing.
  ASSERT_TRUE(UpdateStringsFile(path, added).has_value());
  EXPECT_EQ(test_util::ReadAll(path), after);
}

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
// The added value holds a character outside ASCII, so each case also shows that new text survives
// the encoding of the file, and in UnicodeEscapes the escape style of the table. ValueOverTwoLines
// combines UTF-16 with a line feed inside a value, which a reader that splits into lines first
// would cut in two.
INSTANTIATE_TEST_SUITE_P(
    Tables, StringsLayoutTest,
    ::testing::Values(
        LayoutCase{"CommentsAfterPairs",
                   "\"title\" = \"Posteingang\"; // reviewed\n\"sent\" = \"Gesendet\"; /* ok */\n",
                   TextEncoding::kRaw,
                   {{"title", "Posteingang"}, {"sent", "Gesendet"}}},
        LayoutCase{"TwoPairsOnALine",
                   "\"a\" = \"Eins\"; \"b\" = \"Zwei\";\n",
                   TextEncoding::kRaw,
                   {{"a", "Eins"}, {"b", "Zwei"}}},
        LayoutCase{"ValueOverTwoLines",
                   "\"Trackers\" = \"Трекеры\n\";\n\"Done\" = \"Готово\";\n",
                   TextEncoding::kUTF16LittleEndian,
                   {{"Trackers", "Трекеры\n"}, {"Done", "Готово"}}},
        LayoutCase{"UnquotedKey",
                   "title = \"Titel\";\nNSCameraUsageDescription = \"Kamera\";\n",
                   TextEncoding::kRaw,
                   {{"title", "Titel"}, {"NSCameraUsageDescription", "Kamera"}}},
        LayoutCase{"UnicodeEscapes",
                   "\"cafe\" = \"Caf\\U00E9\";\n",
                   TextEncoding::kRaw,
                   {{"cafe", "Café"}}},
        LayoutCase{"UTF16BigEndianWithBOM",
                   "/* T */\n\"t\" = \"Übersicht\";\n",
                   TextEncoding::kUTF16BigEndian,
                   {{"t", "Übersicht"}}},
        LayoutCase{"CRLF",
                   "/* T */\r\n\"t\" = \"Titel\";\r\n\"u\" = \"U\";",
                   TextEncoding::kUTF8WithBOM,
                   {{"t", "Titel"}, {"u", "U"}}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

TEST(StringsFileTest, UpdateKeepsEncodingAndMode) {
  test_util::TempDir dir;
  const std::string utf8 = "/* Title */\r\n\"title\" = \"Title\";\r\n";
  for (TextEncoding encoding :
       {TextEncoding::kUTF16LittleEndian, TextEncoding::kUTF16BigEndian, TextEncoding::kUTF8WithBOM,
        TextEncoding::kRaw, TextEncoding::kUTF16LittleEndianNoBOM}) {
    // The number of the encoding goes into the name, so that each pass has a file of its own.
    const std::string path = dir.Write("de.lproj/L" + std::to_string(int(encoding)) + ".strings",
                                       EncodeLocalizationData(utf8, encoding));
    ::chmod(path.c_str(), 0640);
    auto read = ExtractFromStringsFile(path);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ((*read)[0].comment, "Title");
    auto counts = UpdateStringsFile(path, {{.key = "title", .value = "Titel"}});
    ASSERT_TRUE(counts.has_value()) << counts.error().Text();
    // The expected bytes come from encoding the expected text the same way, so a lost byte-order
    // mark, a swapped byte order or a changed line end all show up here.
    EXPECT_EQ(test_util::ReadAll(path),
              EncodeLocalizationData("/* Title */\r\n\"title\" = \"Titel\";\r\n", encoding));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask leaves out the file type bits that stat reports. The mode 0640 differs from the
    // 0644 of a fresh file, so a rewrite that ignored the old mode would be noticed.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
  }
}

TEST(StringsFileTest, MissingFileIsWrittenFreshAndReadErrorsStayUnwrapped) {
  test_util::TempDir dir;
  // Only the directory is made; the table itself does not exist until the update writes it.
  const std::string path = dir.Mkdir("de.lproj") + "/L.strings";
  auto missing = ExtractFromStringsFile(path);
  ASSERT_FALSE(missing.has_value());
  // The detail must still be reachable through As, since a caller tells a missing file from other
  // read failures by it.
  EXPECT_NE(missing.error().As<clierror::NotFoundDetail>(), nullptr);
  auto counts = UpdateStringsFile(path, {{.key = "b", .value = "B"}, {.key = "a", .value = "A"}});
  ASSERT_TRUE(counts.has_value());
  EXPECT_EQ(counts->added, 2);
  // The entries were given as b, a; a fresh file is sorted and ends with a line feed.
  EXPECT_EQ(test_util::ReadAll(path), "\"a\" = \"A\";\n\n\"b\" = \"B\";\n");
}

// Bytes that are no text in the file's encoding fail with the line, source and target alike,
// and an update refuses them without touching the file.
TEST(StringsFileTest, BytesThatAreNoTextFailWithTheirLine) {
  test_util::TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"odd", "\xFF\xFE\"\0k\0\"\0"s + "\n\0="s,
       "line 2: UTF-16 text that ends in half a character"},
      {"surrogate", "\xFE\xFF\0\"\0k\0\"\0\n\xD8\x00"s, "line 2: unpaired UTF-16 surrogate"},
      {"junk", "\"k\" = \"v\";\n\"j\" = \"\xC3\x28\";\n"s, "line 2: invalid UTF-8"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.Write(std::string("de.lproj/") + c.name + ".strings", c.bytes);
    auto read = ExtractFromStringsFile(path);
    ASSERT_FALSE(read.has_value()) << c.name;
    EXPECT_THAT(read.error().Text(), StartsWith(c.error)) << c.name;
    auto updated = UpdateStringsFile(path, {{.key = "k", .value = "x"}});
    ASSERT_FALSE(updated.has_value()) << c.name;
    EXPECT_THAT(updated.error().Text(), StartsWith("failed to update " + path + ": line "));
    // The check without writing must refuse the same tables as the update itself.
    EXPECT_FALSE(CheckStringsFileUpdate(path, {{.key = "k", .value = "x"}}).has_value());
    EXPECT_EQ(test_util::ReadAll(path), c.bytes) << c.name;
  }
}

TEST(StringsFileTest, LongLinesAreRead) {
  // A single line of 9 MiB (9,437,184 characters), to show that no fixed line buffer limits the
  // reader.
  std::string text = "\"k\" = \"" + std::string(size_t{9} << 20, 'x') + "\";\n";
  auto entries = ParseStringsTable(text, "L.strings");
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(entries->at(0).value.size(), size_t{9} << 20);
}

}  // namespace
}  // namespace velkorin::frameworks::apple
