#include "frameworks/apple/strings_table.h"

#include <gtest/gtest.h>

#include "frameworks/apple/encoding.h"
#include "frameworks/test_util.h"

namespace velkorin::frameworks::apple {
namespace {

using namespace std::string_literals;

struct ReadCase {
  const char* name;
  std::string text;
  // key, value, comment, line of every entry
  std::vector<std::tuple<std::string, std::string, std::string, int64_t>> want;
};

class StringsReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(StringsReadTest, ReadsPairsWithTheirComments) {
  auto entries = ParseStringsTable(GetParam().text, "en.lproj/L.strings");
  ASSERT_TRUE(entries.has_value());
  std::vector<std::tuple<std::string, std::string, std::string, int64_t>> got;
  for (const StringEntry& e : *entries) {
    EXPECT_EQ(e.file, "en.lproj/L.strings");
    EXPECT_EQ(e.array_index, -1);
    got.emplace_back(e.key, e.value, e.comment, e.line);
  }
  EXPECT_EQ(got, GetParam().want);
}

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
        ReadCase{"UnreadableLines",
                 "\"a\" = \"v\"; // note\nb = \"v\";\n\"c\" = \"one\ntwo\";\n\"d\"=\"ok\" ;  \n",
                 {{"d", "ok", "", 5}}},
        ReadCase{
            "Escapes", R"("k\"q" = "a\"b\\c\n\U00e9";)", {{"k\"q", "a\"b\\c\n\\U00e9", "", 1}}},
        ReadCase{"EscapedBackslashBeforeN", R"("k" = "a\\nb";)", {{"k", "a\\nb", "", 1}}},
        ReadCase{"CommentOnSameLineAndLastWins",
                 "/* old */\n// skipped\n/* new */ \"k\" = \"v\";\r\n\"x\" = \"y\";\r\n",
                 {{"k", "v", "new", 3}, {"x", "y", "", 4}}},
        ReadCase{"Empty", "", {}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST(StringsEscapeTest, EscapingRoundTrips) {
  for (std::string value : {"a\\nb"s, "q\"\t\r\n\\"s, "plain é"s}) {
    EXPECT_EQ(UnescapeString(EscapeString(value)), value);
  }
  EXPECT_EQ(EscapeString("a\\nb"), "a\\\\nb");
  EXPECT_EQ(UnescapeString("end\\"), "end\\");
}

TEST(StringsPlaceholderTest, FindsEachPlaceholderOnce) {
  auto patterns = [](std::string_view text) {
    std::vector<std::string> out;
    for (const PlaceholderInfo& p : ExtractPlaceholders(text)) out.push_back(p.pattern);
    return out;
  };
  EXPECT_EQ(patterns("%1$@ of %2$@ (%%)"), (std::vector<std::string>{"%1$@", "%2$@"}));
  EXPECT_EQ(patterns("%d %d %.2f"), (std::vector<std::string>{"%d", "%.2f"}));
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

struct UpdateCase {
  const char* name;
  std::string before;
  std::vector<StringEntry> entries;
  std::string after;
  int64_t updated;
  int64_t added;
};

class StringsUpdateTest : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(StringsUpdateTest, ChangesOnlyTheValuesConcerned) {
  const UpdateCase& c = GetParam();
  StringsTextUpdate update = UpdateStringsText(c.before, c.entries);
  EXPECT_EQ(update.text, c.after);
  EXPECT_EQ(update.updated, c.updated);
  EXPECT_EQ(update.added, c.added);
}

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }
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
        UpdateCase{"DuplicateKeyFirstOnly",
                   "\"k\" = \"1\";\n\"k\" = \"2\";\n",
                   {{.key = "k", .value = "x"}},
                   "\"k\" = \"x\";\n\"k\" = \"2\";\n",
                   1,
                   0},
        UpdateCase{"PairAfterCommentCountsAsNew",
                   "/* c */ \"k\" = \"v\";\n",
                   {{.key = "k", .value = "x"}},
                   "/* c */ \"k\" = \"v\";\n\n\"k\" = \"x\";\n",
                   0,
                   1},
        UpdateCase{"LaterEntryOfAKeyWins",
                   "\"k\" = \"v\";\n",
                   {{.key = "k", .value = "1"}, {.key = "k", .value = "2"}},
                   "\"k\" = \"2\";\n",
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

TEST(StringsFileTest, UpdateKeepsEncodingAndMode) {
  test_util::TempDir dir;
  const std::string utf8 = "/* Title */\r\n\"title\" = \"Title\";\r\n";
  for (TextEncoding encoding :
       {TextEncoding::kUTF16LittleEndian, TextEncoding::kUTF16BigEndian, TextEncoding::kUTF8WithBOM,
        TextEncoding::kRaw, TextEncoding::kUTF16LittleEndianNoBOM}) {
    const std::string path = dir.Write("de.lproj/L" + std::to_string(int(encoding)) + ".strings",
                                       EncodeLocalizationData(utf8, encoding));
    ::chmod(path.c_str(), 0640);
    auto read = ExtractFromStringsFile(path);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ((*read)[0].comment, "Title");
    auto counts = UpdateStringsFile(path, {{.key = "title", .value = "Titel"}});
    ASSERT_TRUE(counts.has_value()) << counts.error().Text();
    EXPECT_EQ(test_util::ReadAll(path),
              EncodeLocalizationData("/* Title */\r\n\"title\" = \"Titel\";\r\n", encoding));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
  }
}

TEST(StringsFileTest, MissingFileIsWrittenFreshAndReadErrorsStayUnwrapped) {
  test_util::TempDir dir;
  const std::string path = dir.Mkdir("de.lproj") + "/L.strings";
  auto missing = ExtractFromStringsFile(path);
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().As<clierror::NotFoundDetail>(), nullptr);
  auto counts = UpdateStringsFile(path, {{.key = "b", .value = "B"}, {.key = "a", .value = "A"}});
  ASSERT_TRUE(counts.has_value());
  EXPECT_EQ(counts->added, 2);
  EXPECT_EQ(test_util::ReadAll(path), "\"a\" = \"A\";\n\n\"b\" = \"B\";\n");
}

TEST(StringsFileTest, OverlongLineFails) {
  std::string text = "\"k\" = \"" + std::string(size_t{8} << 20, 'x') + "\";\n";
  EXPECT_FALSE(ParseStringsTable(text, "L.strings").has_value());
}

}  // namespace
}  // namespace velkorin::frameworks::apple
