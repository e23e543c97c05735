/*
 * Checks how .stringsdict plural files are read, generated from entries and merged into line by
 * line. ItemsFile builds a small file around some form lines, Form builds the entries to merge,
 * and Describe flattens what was read into strings, so a test can state its input and expected
 * output as text. Merged texts also go through Python's plistlib as a second, independent parser,
 * so python3 has to be on the path. The line numbers in the expectations follow from the layout of
 * kHeader and ItemsFile: a line added to either one shifts them. Tests that touch files work in a
 * temporary directory of their own.
 */
#include "frameworks/apple/stringsdict.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "frameworks/adapter_test_support.h"
#include "frameworks/apple/encoding.h"
#include "tests/support/project/project.h"

namespace velkorin::frameworks::apple {
namespace {

const char kHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n";

// One entry "items" with the variable "count" and the given form lines.
std::string ItemsFile(std::string_view forms, std::string_view format = "%#@count@") {
  return std::string(kHeader) + "\t<key>items</key>\n\t<dict>\n" +
         "\t\t<key>NSStringLocalizedFormatKey</key>\n\t\t<string>" + std::string(format) +
         "</string>\n\t\t<key>count</key>\n\t\t<dict>\n" +
         "\t\t\t<key>NSStringFormatSpecTypeKey</key>\n" +
         "\t\t\t<string>NSStringPluralRuleType</string>\n" +
         "\t\t\t<key>NSStringFormatValueTypeKey</key>\n\t\t\t<string>d</string>\n" +
         std::string(forms) + "\t\t</dict>\n\t</dict>\n</dict>\n</plist>\n";
}

// Renders an entry as key/variable/form=value@line, for example "items/count/one=one@5", so that
// one comparison covers five fields and a failure prints the full list. Placeholders are left out
// and need their own check.
std::vector<std::string> Describe(const std::vector<StringEntry>& entries) {
  std::vector<std::string> out;
  for (const StringEntry& e : entries) {
    out.push_back(e.key + "/" + e.plural_variable + "/" + e.plural_form + "=" + e.value + "@" +
                  std::to_string(e.line));
  }
  return out;
}

// "" when Python's plistlib reads `text` as a property list, else why not.
std::string PlistlibReads(const std::string& text) {
  test_util::TempDir dir;
  // The script opens the file in binary mode, which leaves it to plistlib to work out the
  // encoding; UTF-16 bytes can therefore be passed in as they are.
  testsupport::RunResult r = testsupport::RunProgram(
      {"python3", "-c", "import plistlib, sys; plistlib.load(open(sys.argv[1], 'rb'))",
       dir.Write("p.stringsdict", text)});
  // A parse failure raises in the script, so Python exits non-zero and its traceback becomes the
  // returned reason, which the comparison with "" then prints.
  return r.exit_code == 0 ? "" : r.err;
}

// The entries of `text`, which must read.
std::vector<StringEntry> Read(std::string_view text,
                              StringsDictReading reading = StringsDictReading::kSource) {
  // The name "p" stands in for a path, as the text is parsed from memory. ASSERT_TRUE cannot be
  // used in a function that returns a value, so a failed read is recorded by EXPECT_TRUE and the
  // caller goes on with an empty list.
  auto entries = ParseStringsDict(text, "p", reading);
  EXPECT_TRUE(entries.has_value()) << entries.error().Text();
  return entries.value_or(std::vector<StringEntry>{});
}

// The fields not set here, such as the line and the placeholders, keep their defaults. An empty
// `variable` is a case of its own: a merge puts the form into the target's first variable, and
// generation names the variable "value".
StringEntry Form(std::string key, std::string variable, std::string form, std::string value) {
  return StringEntry{.key = std::move(key),
                     .value = std::move(value),
                     .plural_form = std::move(form),
                     .plural_variable = std::move(variable)};
}

TEST(StringsDictReadTest, ReadsFormsSkippingBlankValues) {
  // Four values, two of which yield entries: the empty element and the one of three spaces are
  // dropped. The value of "one" loses its outer spaces and has its entity decoded, while the CDATA
  // text keeps its angle brackets literally.
  const std::string text = ItemsFile(
      "\t\t\t<key>zero</key>\n\t\t\t<string/>\n"
      "\t\t\t<key>two</key>\n\t\t\t<string>   </string>\n"
      "\t\t\t<key>one</key>\n\t\t\t<string> %d item &amp; more </string>\n"
      "\t\t\t<key>other</key>\n\t\t\t<string><![CDATA[%d <items>]]></string>\n");
  std::vector<StringEntry> entries = Read(text);
  EXPECT_EQ(Describe(entries), (std::vector<std::string>{"items/count/one=%d item & more@5",
                                                         "items/count/other=%d <items>@5"}));
  ASSERT_EQ(entries[0].placeholders.size(), 1u);
  EXPECT_EQ(entries[0].placeholders[0].pattern, "%d");
}

TEST(StringsDictReadTest, UTF16FileReadsAsItsUTF8Twin) {
  std::string text = ItemsFile("\t\t\t<key>one</key>\n\t\t\t<string>one</string>\n");
  test_util::TempDir dir;
  std::string utf16 = text;
  // The XML declaration has to name the encoding the bytes are really in, so it is changed before
  // the text is encoded.
  utf16.replace(utf16.find("UTF-8"), 5, "UTF-16");
  const std::string path = dir.Write(
      "en.lproj/P.stringsdict", EncodeLocalizationData(utf16, TextEncoding::kUTF16LittleEndian));
  auto entries = ExtractFromStringsDict(path);
  ASSERT_TRUE(entries.has_value());
  // The line is still 5: it counts lines of the decoded text and does not depend on the bytes per
  // character.
  EXPECT_EQ(Describe(*entries), std::vector<std::string>{"items/count/one=one@5"});
}

// `name` becomes the suffix of the test's name, and `error` is only the beginning of the expected
// message, so a case can leave out the parser's own wording, as NotAPlist does after "invalid XML:
// ".
struct BrokenDictCase {
  const char* name;
  std::string text;
  std::string error;
};

class StringsDictBrokenTest : public ::testing::TestWithParam<BrokenDictCase> {};

// A file that is no .stringsdict is an error naming the line, never the forms read before it.
TEST_P(StringsDictBrokenTest, FailsNamingTheLine) {
  auto entries = ParseStringsDict(GetParam().text, "p");
  // Stops the test here on an unexpected success, because the next line reads the error, which a
  // successful result does not hold.
  ASSERT_FALSE(entries.has_value());
  EXPECT_THAT(entries.error().Text(), ::testing::StartsWith(GetParam().error));
}

const std::string kOneForm = "\t\t\t<key>one</key>\n\t\t\t<string>one</string>\n";

// GoogleTest finds this overload by argument-dependent lookup and prints the case by name instead
// of dumping the bytes of the struct.
void PrintTo(const BrokenDictCase& c, std::ostream* os) { *os << c.name; }
INSTANTIATE_TEST_SUITE_P(
    Files, StringsDictBrokenTest,
    ::testing::Values(
        BrokenDictCase{"Truncated",
                       ItemsFile(kOneForm).substr(0, ItemsFile(kOneForm).find("\t\t</dict>")),
                       "line 17: invalid XML: no element found"},
        BrokenDictCase{"NotAPlist", "\"k\" = \"v\";\n", "line 1: invalid XML: "},
        BrokenDictCase{"OtherRoot", "<?xml version=\"1.0\"?>\n<html/>\n",
                       "line 2: not a property list: <html> at its root"},
        BrokenDictCase{"EntityDeclaration",
                       "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n<!ENTITY a \"aaaa\">\n]>\n"
                       "<plist><dict><key>k</key><string>&a;</string></dict></plist>\n",
                       "line 3: entity declarations are not allowed"},
        BrokenDictCase{"KeyWithoutValue",
                       std::string(kHeader) + "\t<key>k</key>\n</dict>\n</plist>\n",
                       "line 6: <key>k</key> (line 5) has no value"},
        BrokenDictCase{"FormOfWrongType",
                       ItemsFile("\t\t\t<key>one</key>\n\t\t\t<integer>1</integer>\n"),
                       "line 15: \"one\" of \"count\" of \"items\" is a <integer>, not a <string>"},
        BrokenDictCase{"EntryOfWrongType",
                       std::string(kHeader) + "\t<key>k</key>\n\t<array/>\n</dict>\n</plist>\n",
                       "line 5: \"k\" is a <array>, not a <dict>"},
        BrokenDictCase{
            "FormatOfWrongType",
            std::string(kHeader) +
                "\t<key>k</key>\n\t<dict>\n\t\t<key>NSStringLocalizedFormatKey</key>\n"
                "\t\t<dict/>\n\t</dict>\n</dict>\n</plist>\n",
            "line 7: \"NSStringLocalizedFormatKey\" of \"k\" is a <dict>, not a <string>"}),
    [](const ::testing::TestParamInfo<BrokenDictCase>& info) { return info.param.name; });

// A format with words beside its variables is a string of its own, under a key no table key
// can be; a format of variables only is not.
TEST(StringsDictFormatEntryTest, FormatsWithWordsAreEntries) {
  // The word "in" is what makes this format an entry. The same variable is named twice to show
  // that the value keeps the format as written, repeated reference included.
  const std::string text = ItemsFile(kOneForm, "%#@count@ in %#@count@");
  std::vector<StringEntry> entries = Read(text);
  ASSERT_EQ(entries.size(), 2u);
  // The format's entry comes before the forms of its key. It carries a made key, which
  // ParseStringsDictFormatKey turns back into "items"; given the plain key "items", that function
  // returns no value.
  EXPECT_EQ(entries[0].key, MakeStringsDictFormatKey("items"));
  EXPECT_EQ(entries[0].value, "%#@count@ in %#@count@");
  EXPECT_TRUE(entries[0].plural_form.empty());
  EXPECT_EQ(entries[0].line, 5);
  EXPECT_EQ(ParseStringsDictFormatKey(entries[0].key), "items");
  EXPECT_FALSE(ParseStringsDictFormatKey("items").has_value());
  // With the default format "%#@count@" there are no words, so the one form is the only entry.
  EXPECT_EQ(Read(ItemsFile(kOneForm)).size(), 1u);
  // In a target every format counts, words or not.
  EXPECT_EQ(Read(ItemsFile(kOneForm), StringsDictReading::kTarget).size(), 2u);
  // Letters outside ASCII count as words too, hence the German and Russian samples.
  for (const char* words : {"%#@a@ in %#@b@", "Löschen: %#@a@", "%#@a@ файлов"}) {
    EXPECT_TRUE(StringsDictFormatHasWords(words)) << words;
  }
  // Spaces, slashes and parentheses are not words, and neither is the letter of a specifier such
  // as the "d" in "%d". An empty format has none either.
  for (const char* none : {"%#@a@", "%#@a@ %#@b@", "%d/%#@a@ (%@)", ""}) {
    EXPECT_FALSE(StringsDictFormatHasWords(none)) << none;
  }
}

TEST(StringsDictGenerateTest, WritesFormsInCLDROrderUnderTheFormat) {
  // "other" is listed before "one" on purpose, so the order in the output cannot come from the
  // input. The entry "plain" has no variable name, and with no source to supply one it is written
  // under "value".
  PluralEntriesByKey entries = {
      {"a&b", {Form("a&b", "count", "other", "%d \"things\""), Form("a&b", "count", "one", "1")}},
      {"plain", {Form("plain", "", "other", "x")}},
  };
  const std::string text = GenerateStringsDictFile(entries, {});
  // The ampersand in the key is escaped, and the format is made up from the one variable because
  // the sources are empty.
  EXPECT_NE(text.find("\t<key>a&amp;b</key>\n\t<dict>\n\t\t<key>NSStringLocalizedFormatKey</key>\n"
                      "\t\t<string>%#@count@</string>\n\t\t<key>count</key>\n"),
            std::string::npos);
  // Puts "one" ahead of "other"; the check after it shows that double quotes stay unescaped in
  // character data.
  EXPECT_LT(text.find("<key>one</key>"), text.find("<key>other</key>"));
  EXPECT_NE(text.find("<string>%d \"things\"</string>"), std::string::npos);
  EXPECT_NE(text.find("<string>%#@value@</string>"), std::string::npos);
  // The generated file reads back as the entries it was made from.
  EXPECT_EQ(Describe(Read(text)),
            (std::vector<std::string>{"a&b/count/one=1@5", "a&b/count/other=%d \"things\"@5",
                                      "plain/value/other=x@21"}));

  // A source format naming two variables stays as it is when only one has entries.
  StringsDictSources sources = {{"k", {.format = "%#@a@ %#@b@", .variables = {"a", "b"}}}};
  // Entries exist for "b" alone, yet the format keeps naming "a" as the source does. No dictionary
  // is written for "a", for which this source gives a name but no content.
  std::string two = GenerateStringsDictFile({{"k", {Form("k", "b", "one", "x")}}}, sources);
  EXPECT_NE(two.find("<string>%#@a@ %#@b@</string>"), std::string::npos);
  EXPECT_EQ(two.find("<key>a</key>"), std::string::npos);
}

TEST(StringsDictFormatTest, CompletesReferences) {
  // An empty format becomes the references themselves, joined by a space.
  EXPECT_EQ(StringsDictFormatWithVariables("", {"a", "b"}), "%#@a@ %#@b@");
  // "a" is already referred to and is not repeated, "b" is appended once although listed twice,
  // and the empty name is skipped.
  EXPECT_EQ(StringsDictFormatWithVariables("%#@a@ left", {"a", "b", "b", ""}), "%#@a@ left %#@b@");
  // The empty name in "%#@@" is passed over without ending the scan, the second "x" is dropped,
  // and "%#@z" does not count because its closing "@" is missing.
  EXPECT_EQ(ExtractStringsDictFormatVariables("%#@x@ %#@@ %#@x@ %#@y@ %#@z"),
            (std::vector<std::string>{"x", "y"}));
}

// One merge: `before` is the target's text, `after` the exact text expected, so indentation and
// the place of inserted lines count as well. `updated` and `added` are the counts the merge
// reports.
struct MergeCase {
  const char* name;
  std::string before;
  PluralEntriesByKey entries;
  StringsDictSources sources;
  std::string after;
  int64_t updated;
  int64_t added;
  // Translated formats by root key, unescaped. It comes last with a default so that cases without
  // one can end at `added`.
  StringsDictFormats formats = {};
};

class StringsDictMergeTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(StringsDictMergeTest, MergesLineByLine) {
  const MergeCase& c = GetParam();
  // `formats` is passed apart from the plural entries, so a case can translate a format while
  // merging no forms at all.
  auto update = UpdateStringsDictText(c.before, c.entries, c.sources, c.formats);
  ASSERT_TRUE(update.has_value()) << update.error().Text();
  EXPECT_EQ(update->text, c.after);
  EXPECT_EQ(update->updated, c.updated);
  EXPECT_EQ(update->added, c.added);
  // An expected text typed wrongly here could match a wrong output, so the result must also load
  // as a property list.
  EXPECT_EQ(PlistlibReads(update->text), "");
}

const std::string kOneOther =
    "\t\t\t<key>one</key>\n\t\t\t<string>1 Ding</string>\n"
    "\t\t\t<key>other</key>\n\t\t\t<string>%d Dinge</string>\n";

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }
// In the first case "one" and "other" are replaced in place (updated 2), while "few" and "many" go
// in after the last existing form (added 2), "many" ahead of "few". A format counts only when a
// translation is supplied: the last case adds one form and one translated format, hence 2, whereas
// a format made up for a new key, or one completed with a missing reference, adds nothing to
// either count.
INSTANTIATE_TEST_SUITE_P(
    Files, StringsDictMergeTest,
    ::testing::Values(
        MergeCase{"ReplacesAndInsertsForms",
                  ItemsFile(kOneOther),
                  {{"items",
                    {Form("items", "count", "one", "eins"), Form("items", "count", "few", "f"),
                     Form("items", "count", "many", "m"), Form("items", "count", "other", "<x>")}}},
                  {},
                  ItemsFile("\t\t\t<key>one</key>\n\t\t\t<string>eins</string>\n"
                            "\t\t\t<key>other</key>\n\t\t\t<string>&lt;x&gt;</string>\n"
                            "\t\t\t<key>many</key>\n\t\t\t<string>m</string>\n"
                            "\t\t\t<key>few</key>\n\t\t\t<string>f</string>\n"),
                  2,
                  2},
        MergeCase{"AddsAVariableAndItsReference",
                  ItemsFile(kOneOther),
                  {{"items", {Form("items", "people", "other", "P")}}},
                  {{"items", {.format = "", .variables = {}, .value_types = {{"people", "u"}}}}},
                  [] {
                    // The reference to "people" is appended to the format after a space. That
                    // change is not counted: `updated` stays 0 and `added` is 1, for the new form.
                    std::string after = ItemsFile(kOneOther, "%#@count@ %#@people@");
                    // This pattern matches the entry's closing line, since it needs the root's
                    // closing tag at the very start of the next line. The new dictionary thus
                    // lands after "count" but inside "items", with the value type "u" taken from
                    // the sources.
                    after.insert(after.find("\t</dict>\n</dict>"),
                                 "\t\t<key>people</key>\n\t\t<dict>\n"
                                 "\t\t\t<key>NSStringFormatSpecTypeKey</key>\n"
                                 "\t\t\t<string>NSStringPluralRuleType</string>\n"
                                 "\t\t\t<key>NSStringFormatValueTypeKey</key>\n"
                                 "\t\t\t<string>u</string>\n"
                                 "\t\t\t<key>other</key>\n\t\t\t<string>P</string>\n"
                                 "\t\t</dict>\n");
                    return after;
                  }(),
                  0,
                  1},
        MergeCase{"AppendsAMissingKeyAtTheRootIndent",
                  ItemsFile(kOneOther),
                  {{"new", {Form("new", "n", "other", "N")}}},
                  {},
                  [] {
                    std::string after = ItemsFile(kOneOther);
                    // The last closing dict tag is the root's and stands at the start of its line,
                    // so the new entry goes in right before it. No source describes "new", so its
                    // value type falls back to "d".
                    after.insert(after.rfind("</dict>"),
                                 "\t<key>new</key>\n\t<dict>\n"
                                 "\t\t<key>NSStringLocalizedFormatKey</key>\n"
                                 "\t\t<string>%#@n@</string>\n\t\t<key>n</key>\n\t\t<dict>\n"
                                 "\t\t\t<key>NSStringFormatSpecTypeKey</key>\n"
                                 "\t\t\t<string>NSStringPluralRuleType</string>\n"
                                 "\t\t\t<key>NSStringFormatValueTypeKey</key>\n"
                                 "\t\t\t<string>d</string>\n"
                                 "\t\t\t<key>other</key>\n\t\t\t<string>N</string>\n"
                                 "\t\t</dict>\n\t</dict>\n");
                    return after;
                  }(),
                  0,
                  1},
        // An entry without a plural variable joins the target's first variable; an empty
        // element value is filled in place instead of getting a second key.
        MergeCase{"EmptyElementValueAndNoVariable",
                  ItemsFile("\t\t\t<key>one</key>\n\t\t\t<string/>\n"),
                  {{"items", {Form("items", "", "one", "1")}}},
                  {},
                  ItemsFile("\t\t\t<key>one</key>\n\t\t\t<string>1</string>\n"),
                  1,
                  0},
        // The format's words are translated in place; a reference the translation lost is
        // added back.
        MergeCase{"TranslatesTheFormat",
                  ItemsFile(kOneOther, "%#@count@ in the &lt;box&gt;"),
                  {},
                  {},
                  ItemsFile(kOneOther, "in der &lt;Kiste&gt; %#@count@"),
                  1,
                  0,
                  {{"items", "in der <Kiste> %#@count@"}}},
        MergeCase{"AddsTheLostReference",
                  ItemsFile(kOneOther, "%#@count@ here"),
                  {},
                  {},
                  ItemsFile(kOneOther, "hier %#@count@"),
                  1,
                  0,
                  {{"items", "hier"}}},
        MergeCase{"NewEntryTakesTheTranslatedFormat",
                  std::string(kHeader) + "</dict>\n</plist>\n",
                  {{"files", {Form("files", "n", "other", "%d Dateien")}}},
                  {{"files", {.format = "%#@n@ in total", .variables = {"n"}}}},
                  std::string(kHeader) +
                      "\t<key>files</key>\n\t<dict>\n\t\t<key>NSStringLocalizedFormatKey</key>\n"
                      "\t\t<string>%#@n@ insgesamt</string>\n\t\t<key>n</key>\n\t\t<dict>\n"
                      "\t\t\t<key>NSStringFormatSpecTypeKey</key>\n"
                      "\t\t\t<string>NSStringPluralRuleType</string>\n"
                      "\t\t\t<key>NSStringFormatValueTypeKey</key>\n\t\t\t<string>d</string>\n"
                      "\t\t\t<key>other</key>\n\t\t\t<string>%d Dateien</string>\n"
                      "\t\t</dict>\n\t</dict>\n</dict>\n</plist>\n",
                  0,
                  2,
                  {{"files", "%#@n@ insgesamt"}}}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return info.param.name; });

TEST(StringsDictMergeTest, AFormWhoseValueSpansLinesIsLeftAloneAndNamed) {
  const std::string before =
      ItemsFile("\t\t\t<key>other</key>\n\t\t\t<string>two\nlines</string>\n");
  // The value of "other" starts on one line and ends on the next, so there is no single line to
  // replace.
  auto update =
      UpdateStringsDictText(before, {{"items", {Form("items", "count", "other", "x")}}}, {});
  ASSERT_TRUE(update.has_value());
  EXPECT_EQ(update->text, before);
  EXPECT_EQ(update->updated + update->added, 0);
  // The merge still succeeds with both counts at 0, so a caller learns of the skipped form only
  // from this list. Names in it read key.variable.form.
  EXPECT_EQ(update->unplaced, std::vector<std::string>{"items.count.other"});
}

TEST(StringsDictMergeTest, AKeyWrittenThatStandsTwiceIsRefused) {
  std::string twice = ItemsFile(kOneOther);
  const size_t entry = twice.find("\t<key>items</key>");
  // Nine is the length of the entry's closing line: a tab, the seven characters of the tag and the
  // newline.
  const size_t end = twice.find("\t</dict>\n</dict>") + 9;
  twice.insert(end, twice.substr(entry, end - entry));
  auto refused =
      UpdateStringsDictText(twice, {{"items", {Form("items", "count", "one", "x")}}}, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(), "key \"items\" is defined twice (lines 5 and 21)");
  // The same text is accepted when the merge writes a different key: a duplicate blocks the update
  // only if it is the key being written.
  EXPECT_TRUE(UpdateStringsDictText(twice, {{"new", {Form("new", "n", "one", "x")}}}, {}));
}

TEST(StringsDictFileTest, UpdateKeepsUTF16AndCRLFAndCreatesMissingFiles) {
  test_util::TempDir dir;
  std::string crlf;
  // ItemsFile uses bare newlines, so a carriage return is put before each one to get a CRLF file.
  for (char c : ItemsFile(kOneOther)) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  crlf.replace(crlf.find("UTF-8"), 5, "UTF-16");
  const std::string path = dir.Write(
      "de.lproj/P.stringsdict", EncodeLocalizationData(crlf, TextEncoding::kUTF16LittleEndian));
  auto counts = UpdateStringsDictFile(
      path,
      {{"items", {Form("items", "count", "one", "eins"), Form("items", "count", "zero", "0")}}},
      {});
  ASSERT_TRUE(counts.has_value()) << counts.error().Text();
  EXPECT_EQ(counts->updated, 1);
  EXPECT_EQ(counts->added, 1);
  DecodedText written = DecodeLocalizationData(test_util::ReadAll(path));
  EXPECT_EQ(written.encoding, TextEncoding::kUTF16LittleEndian);
  EXPECT_EQ(written.text.find("\n\n"), std::string::npos);
  // The inserted lines must end in CRLF like their neighbours and take over the three-tab indent.
  // The closing tag directly after them shows that "zero" is added at the end of the dictionary,
  // not in the order the generator uses.
  EXPECT_NE(written.text.find("\t\t\t<key>zero</key>\r\n\t\t\t<string>0</string>\r\n\t\t</dict>"),
            std::string::npos);
  // Three forms remain: "one" updated, "other" untouched and "zero" added.
  EXPECT_EQ(Describe(Read(written.text)).size(), 3u);
  EXPECT_EQ(PlistlibReads(test_util::ReadAll(path)), "");

  // Nothing is written at this path beforehand; the folder exists because the first file was put
  // there. The update has to create the file, header included.
  const std::string fresh = dir.Path("de.lproj/New.stringsdict");
  auto created = UpdateStringsDictFile(fresh, {{"k", {Form("k", "v", "other", "x")}}}, {});
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->added, 1);
  EXPECT_EQ(PlistlibReads(test_util::ReadAll(fresh)), "");
  EXPECT_EQ(Describe(Read(test_util::ReadAll(fresh))), std::vector<std::string>{"k/v/other=x@5"});
}

TEST(StringsDictSourceTest, ReadsFormatVariablesAndValueTypesEitherWay) {
  test_util::TempDir dir;
  // The format names "count" twice, yet `variables` must list it once, while `format` keeps both
  // references.
  const std::string good =
      dir.Write("en.lproj/P.stringsdict", ItemsFile(kOneOther, "%#@count@ and %#@count@"));
  StringsDictSources sources = ReadSourceStringsDictVariables(good);
  ASSERT_TRUE(sources.contains("items"));
  EXPECT_EQ(sources["items"].format, "%#@count@ and %#@count@");
  EXPECT_EQ(sources["items"].variables, std::vector<std::string>{"count"});
  EXPECT_EQ(sources["items"].value_types["count"], "d");
  // Broken XML (an undeclared entity) falls back to the line scan.
  std::string broken = ItemsFile(kOneOther);
  // The replacement is inside a form's value, leaving the keys, the format and the value type
  // intact for the line scan to find.
  broken.replace(broken.find("1 Ding"), 6, "&nope;");
  // The DOCTYPE has to go for the text to be truly malformed: with an external DTD named, XML lets
  // a parser that does not read it accept an undeclared entity. Without one, "&nope;" is a
  // well-formedness error.
  broken.erase(broken.find("<!DOCTYPE"), broken.find("<plist") - broken.find("<!DOCTYPE"));
  StringsDictSources scanned = ReadSourceStringsDictVariables(dir.Write("b.stringsdict", broken));
  ASSERT_TRUE(scanned.contains("items"));
  EXPECT_EQ(scanned["items"].variables, std::vector<std::string>{"count"});
  EXPECT_EQ(scanned["items"].value_types["count"], "d");
  // A source file that does not exist gives an empty map, not an error.
  EXPECT_TRUE(ReadSourceStringsDictVariables(dir.Path("missing.stringsdict")).empty());
}

// The variables every format of a written file names, and those it defines, by key, as Python's
// plistlib reads the file.
std::string UndefinedFormatVariables(const std::string& path) {
  // Prints "key name" for a variable that a format refers to while its entry holds no dictionary
  // of that name, so "" means that none is undefined.
  testsupport::RunResult r = testsupport::RunProgram(
      {"python3", "-c",
       "import plistlib, re, sys\n"
       "for key, entry in plistlib.load(open(sys.argv[1], 'rb')).items():\n"
       "    for name in re.findall(r'%#@([^@]*)@', entry['NSStringLocalizedFormatKey']):\n"
       "        if not isinstance(entry.get(name), dict): print(key, name)\n",
       path});
  // If the script fails, for instance on an entry without a format key, its error text is
  // returned, so the comparison with "" fails instead of passing unnoticed.
  return r.exit_code == 0 ? r.out : r.err;
}

// A variable whose forms are all empty consumes its argument unseen: nothing of it is sent, and
// every target takes it as the source writes it, new or merged into, so that its format names
// no variable the file lacks.
TEST(StringsDictBlankVariableTest, EveryTargetDefinesWhatItsFormatNames) {
  test_util::TempDir dir;
  // The variable "names" has two forms, one an empty element pair and one a self-closing element,
  // so both ways of writing an empty value are covered. Its value type "@" differs from the "d" of
  // "count_mutual", which lets a later check tell the two apart.
  const std::string source =
      dir.Write("en.lproj/P.stringsdict",
                std::string(kHeader) +
                    "\t<key>friends</key>\n\t<dict>\n"
                    "\t\t<key>NSStringLocalizedFormatKey</key>\n"
                    "\t\t<string>%#@names@%#@count_mutual@</string>\n"
                    "\t\t<key>names</key>\n\t\t<dict>\n"
                    "\t\t\t<key>NSStringFormatSpecTypeKey</key>\n"
                    "\t\t\t<string>NSStringPluralRuleType</string>\n"
                    "\t\t\t<key>NSStringFormatValueTypeKey</key>\n\t\t\t<string>@</string>\n"
                    "\t\t\t<key>one</key>\n\t\t\t<string></string>\n"
                    "\t\t\t<key>other</key>\n\t\t\t<string/>\n\t\t</dict>\n"
                    "\t\t<key>count_mutual</key>\n\t\t<dict>\n"
                    "\t\t\t<key>NSStringFormatSpecTypeKey</key>\n"
                    "\t\t\t<string>NSStringPluralRuleType</string>\n"
                    "\t\t\t<key>NSStringFormatValueTypeKey</key>\n\t\t\t<string>d</string>\n"
                    "\t\t\t<key>one</key>\n\t\t\t<string>%d mutual friend</string>\n"
                    "\t\t\t<key>other</key>\n\t\t\t<string>%d mutual friends</string>\n"
                    "\t\t</dict>\n\t</dict>\n</dict>\n</plist>\n");
  auto entries = ExtractFromStringsDict(source);
  ASSERT_TRUE(entries.has_value()) << entries.error().Text();
  for (const StringEntry& e : *entries) EXPECT_EQ(e.plural_variable, "count_mutual");
  // The blank variable yields no entries, so what the merges below know of it comes from
  // `sources`.
  const StringsDictSources sources = ReadSourceStringsDictVariables(source);
  PluralEntriesByKey polish;
  for (const char* form : {"one", "few", "many", "other"}) {
    polish["friends"].push_back(Form("friends", "count_mutual", form, std::string("[pl] ") + form));
  }

  // No file has been written under pl.lproj yet, so the directory is made before the update
  // creates one in it.
  std::filesystem::create_directories(dir.Path("pl.lproj"));
  const std::string fresh = dir.Path("pl.lproj/P.stringsdict");
  auto created = UpdateStringsDictFile(fresh, polish, sources);
  ASSERT_TRUE(created.has_value()) << created.error().Text();
  // Four for the four Polish forms; the copied "names" dictionary is not counted.
  EXPECT_EQ(created->added, 4);
  EXPECT_EQ(UndefinedFormatVariables(fresh), "");
  const std::string written = test_util::ReadAll(fresh);
  EXPECT_THAT(written, ::testing::HasSubstr("\t\t<key>names</key>\n\t\t<dict>\n"));
  // Only "names" has the value type "@", so finding it proves that the type was copied from the
  // source along with the dictionary.
  EXPECT_THAT(written, ::testing::HasSubstr("<string>@</string>"));

  // A target written before, without the variable, gets it too; its counts are the forms alone.
  const std::string older =
      dir.Write("de.lproj/P.stringsdict",
                std::string(kHeader) +
                    "\t<key>friends</key>\n\t<dict>\n"
                    "\t\t<key>NSStringLocalizedFormatKey</key>\n"
                    "\t\t<string>%#@names@%#@count_mutual@</string>\n"
                    "\t\t<key>count_mutual</key>\n\t\t<dict>\n"
                    "\t\t\t<key>NSStringFormatSpecTypeKey</key>\n"
                    "\t\t\t<string>NSStringPluralRuleType</string>\n"
                    "\t\t\t<key>one</key>\n\t\t\t<string>%d gemeinsamer Freund</string>\n"
                    "\t\t</dict>\n\t</dict>\n</dict>\n</plist>\n");
  auto merged = UpdateStringsDictFile(
      older, {{"friends", {Form("friends", "count_mutual", "other", "%d gemeinsame Freunde")}}},
      sources);
  ASSERT_TRUE(merged.has_value()) << merged.error().Text();
  // The new form "other" is the one addition counted, although the dictionary for "names" is
  // written as well.
  EXPECT_EQ(merged->added, 1);
  EXPECT_EQ(UndefinedFormatVariables(older), "");
  // The form that was already there, and for which no entry was passed, must survive the merge.
  EXPECT_THAT(test_util::ReadAll(older), ::testing::HasSubstr("<string>%d gemeinsamer Freund<"));
}

// A target whose format is older than its source's (it lacks a variable the source's names) does
// not hold that format: its translation is needed, and merged it replaces the old one.
TEST(StringsDictFormatEntryTest, AnOutdatedTargetFormatIsNeededAndReplaced) {
  test_util::TempDir dir;
  const std::string source =
      dir.Write("en.lproj/P.stringsdict", ItemsFile(kOneOther, "%#@count@ in %#@folders@"));
  // This target's format is just "%#@count@" and lacks "folders", which makes it outdated. The
  // French one names both variables in its own words, which makes it current.
  const std::string target = dir.Write("de.lproj/P.stringsdict", ItemsFile(kOneOther));
  const std::string current =
      dir.Write("fr.lproj/P.stringsdict", ItemsFile(kOneOther, "%#@count@ dans %#@folders@"));
  const StringsDictSources sources = ReadSourceStringsDictVariables(source);
  for (const auto& [path, held] : {std::pair{target, false}, std::pair{current, true}}) {
    // The target reader reports a format even when it has no words, so "%#@count@" is in the list
    // at first. Its absence afterwards is therefore the work of DropOutdatedStringsDictFormats,
    // which edits the list in place.
    auto entries = ExtractFromStringsDictTarget(path);
    ASSERT_TRUE(entries.has_value());
    DropOutdatedStringsDictFormats(*entries, sources);
    const bool has_format = std::any_of(entries->begin(), entries->end(), [](const StringEntry& e) {
      return e.key == MakeStringsDictFormatKey("items");
    });
    EXPECT_EQ(has_format, held) << path;
  }
  // No plural entries are passed, so the format is the only change and accounts for the single
  // update. The old text is replaced as a whole, not extended with the missing reference.
  auto merged =
      UpdateStringsDictFile(target, {}, sources, {{"items", "%#@count@ in %#@folders@ (de)"}});
  ASSERT_TRUE(merged.has_value()) << merged.error().Text();
  EXPECT_EQ(merged->updated, 1);
  EXPECT_THAT(test_util::ReadAll(target),
              ::testing::HasSubstr("<string>%#@count@ in %#@folders@ (de)</string>"));
}

}  // namespace
}  // namespace velkorin::frameworks::apple
