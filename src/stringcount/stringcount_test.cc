/*
 * Checks the counters in two ways: against numbers that xmllint, Python and msgfmt give for the
 * same files, and against small documents written out here with the count or error text they must
 * produce. The outside tools run through the shell, so they must be installed, and their printed
 * numbers are turned into integers for the comparison. A tool that fails is recorded as a test
 * failure and the test carries on with whatever number could be read. Generated files go into a
 * temporary folder that each test makes for itself. The decoder of ".strings" text and the count
 * labels are also tested directly.
 */
#include "stringcount/stringcount.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "stringcount/counters.h"
#include "tests/support/common/files.h"

namespace velkorin::stringcount {
namespace {

// Both folders end in a slash because file names are appended to them directly.
const std::string kTestData = std::string(VELKORIN_SOURCE_DIR) + "/src/stringcount/testdata/";
const std::string kFixtures = std::string(VELKORIN_SOURCE_DIR) + "/tests/fixtures/";

using testsupport::TempDir;

// Makes one shell word of any text by wrapping it in single quotes, inside which the shell expands
// nothing. A single quote cannot stand there, so it closes the word, adds an escaped quote and
// opens the word again: it's becomes 'it'\''s'.
std::string ShellQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The standard output (and error) of a shell command that must succeed.
std::string RunTool(const std::string& command) {
  std::string output;
  // popen captures standard output only, so standard error is joined to it. MsgfmtCount depends on
  // this, as msgfmt prints its statistics to standard error.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return "";
  }
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // The pipe has been read to its end by now, so the command cannot be stuck on a full pipe while
  // pclose waits for it. The result is a wait status, not an exit code, hence the two macros.
  int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << output;
  return output;
}

// Reads the number at the very start of the output. Output that begins with other text gives 0.
int64_t RunCount(const std::string& command) {
  std::string output = RunTool(command);
  return std::strtoll(output.c_str(), nullptr, 10);
}

// The counts Python's own parsers give: one operation of testdata/independent_counts.py per
// (operation, arguments) pair, all in one run of the interpreter.
std::vector<int64_t> PythonCounts(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& operations) {
  std::string command = "python3 " + ShellQuote(kTestData + "independent_counts.py");
  // Operation names are fixed words and go in bare, while arguments are paths or encoding names
  // and are quoted. The pair "strings" with "/a b" adds: strings '/a b'.
  for (const auto& [operation, arguments] : operations) {
    command += " " + operation;
    for (const std::string& argument : arguments) command += " " + ShellQuote(argument);
  }
  std::vector<int64_t> counts;
  std::string output = RunTool(command);
  // One number per line, with or without a final line feed. "7\n3\n" gives 7 and 3 and stops at
  // start 4, the size of the output; without the last line feed, end is set to the size and start
  // passes it.
  for (size_t start = 0; start < output.size();) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    counts.push_back(std::strtoll(output.substr(start, end - start).c_str(), nullptr, 10));
    start = end + 1;
  }
  EXPECT_EQ(counts.size(), operations.size()) << output;
  // Callers index the result by operation, so it must have one entry for each even when the script
  // printed too little. The mismatch is already recorded above, and -1 fills the gaps.
  counts.resize(operations.size(), -1);
  return counts;
}

// The number of messages msgfmt finds in a PO file (translated, fuzzy and untranslated alike).
// The messages msgfmt's statistics line names: translated, fuzzy and untranslated. Only those
// numbers count; its warnings quote the file's path, which may hold digits of its own.
int64_t MsgfmtCount(const std::string& path) {
  // The compiled catalog is thrown away; only the statistics line is wanted.
  const std::string output = RunTool("msgfmt --statistics -o /dev/null " + ShellQuote(path));
  int64_t total = 0;
  // The phrases stop before the plural "s", so they match one message or many. The leading space
  // keeps " translated message" from matching inside "untranslated message". "5 translated
  // messages, 1 fuzzy translation, 2 untranslated messages." adds up to 8.
  for (const char* phrase :
       {" translated message", " fuzzy translation", " untranslated message"}) {
    const size_t at = output.find(phrase);
    // A kind that the statistics line leaves out adds nothing to the total.
    if (at == std::string::npos) continue;
    size_t begin = at;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(output[begin - 1]))) --begin;
    // Without a digit before the phrase there is no number to add, and std::stoll would throw on
    // the empty text.
    if (begin < at) total += std::stoll(output.substr(begin, at - begin));
  }
  return total;
}

// For tests where the count must succeed. The error is only looked at when the expectation fails,
// since gtest evaluates the streamed message just in that case. A failed count returns -1, which
// no successful count gives, and the test goes on.
int64_t CountOrFail(std::string_view framework, const std::string& path) {
  auto got = Count(framework, path);
  EXPECT_TRUE(got.has_value()) << framework << " " << path << ": " << got.error().Text();
  return got.value_or(-1);
}

TEST(CountTest, AgreesWithIndependentCounts) {
  // local-name() drops the namespace prefix, as the Android counter does, and "//" reaches every
  // depth. Only well-formed files fit here: xmllint exits with an error on a broken one, while the
  // counter keeps what it counted before the break.
  const std::string xpath =
      "count(//*[local-name()='string' or local-name()='plurals' or "
      "local-name()='string-array'])";
  for (const std::string& path :
       {kTestData + "strings.xml", kFixtures + "android/app/src/main/res/values/strings.xml",
        kFixtures + "android/app/src/main/res/values-fr/strings.xml",
        kFixtures + "react-native/android/app/src/main/res/values/strings.xml"}) {
    EXPECT_EQ(CountOrFail("android", path),
              RunCount("xmllint --xpath " + ShellQuote(xpath) + " " + ShellQuote(path)))
        << path;
  }

  // Python's json and plistlib.
  const std::vector<std::pair<std::string, std::string>> python_checked = {
      {"flutter", kFixtures + "flutter/lib/l10n/app_en.arb"},
      {"flutter", kFixtures + "flutter/lib/l10n/app_de.arb"},
      {"react", kFixtures + "react/public/locales/en/translation.json"},
      {"react-native", kFixtures + "react-native/src/locales/en.json"},
      {"go-i18n", kFixtures + "go-i18n/locales/en.json"},
      {"ios", kTestData + "Localizable.xcstrings"},
      {"ios", kTestData + "Localizable.stringsdict"},
      // The tables, plural dictionaries and catalog of a small Xcode project.
      {"ios", kFixtures + "apple-discovery/App/en.lproj/Localizable.strings"},
      {"ios", kFixtures + "apple-discovery/App/de.lproj/Localizable.strings"},
      {"ios", kFixtures + "apple-discovery/App/en.lproj/Localizable.stringsdict"},
      {"ios", kFixtures + "apple-discovery/App/de.lproj/Localizable.stringsdict"},
      {"ios", kFixtures + "apple-discovery/App/Settings.xcstrings"},
  };
  std::vector<std::pair<std::string, std::vector<std::string>>> operations;
  for (const auto& [framework, path] : python_checked) {
    // Mirrors the choice Count makes from the path's ending, including the last case, where any
    // other "ios" file is taken as a ".strings" table. A new file type in the list above needs a
    // branch here too.
    std::string operation = framework != "ios"               ? "json"
                            : path.ends_with(".xcstrings")   ? "xcstrings"
                            : path.ends_with(".stringsdict") ? "stringsdict"
                                                             : "strings";
    operations.push_back({operation, {path}});
  }
  // All files go through one run of the interpreter, and expected[i] belongs to python_checked[i]
  // because the operations were added in the same order.
  const std::vector<int64_t> expected = PythonCounts(operations);
  for (size_t i = 0; i < python_checked.size(); ++i) {
    const auto& [framework, path] = python_checked[i];
    EXPECT_EQ(CountOrFail(framework, path), expected[i]) << path;
  }

  // msgfmt counts a header whose msgstr is empty as a message, so templates are left out.
  EXPECT_EQ(CountOrFail("phoenix", kTestData + "messages.po"),
            MsgfmtCount(kTestData + "messages.po"));
  // With an error code passed in, a folder that cannot be opened gives an iterator already at its
  // end instead of an exception.
  std::error_code ec;
  for (const auto& file :
       std::filesystem::recursive_directory_iterator(kFixtures + "phoenix", ec)) {
    if (file.path().extension() == ".po") {
      EXPECT_EQ(CountOrFail("phoenix", file.path()), MsgfmtCount(file.path())) << file.path();
    }
  }
}

// A .strings table in every encoding Xcode writes counts the same as its UTF-8 text; the
// encodings are made by Python's codecs, and the UTF-8 count is checked against a key parse.
TEST(CountTest, StringsTablesInUTF8AndUTF16) {
  const std::string source = kTestData + "Localizable.strings";
  TempDir dir;
  // Each pair is an encoding name and the file to write. Python's "utf-16" writes a byte order
  // mark in the machine's own byte order. The two files without a mark can only be recognised by
  // where their NUL bytes fall.
  const std::pair<const char*, const char*> encodings[] = {
      {"utf-8-sig", "utf8-bom.strings"},        {"utf-16", "utf16-bom.strings"},
      {"utf-16-le", "utf16le-no-bom.strings"},  {"utf-16-be", "utf16be-no-bom.strings"},
      {"utf-16-be-bom", "utf16be-bom.strings"},
  };
  // The count of the source must stay the first operation, because its result is read as element 0
  // below; the results of the "encode" operations are not used.
  std::vector<std::pair<std::string, std::vector<std::string>>> operations = {
      {"strings", {source}}};
  for (const auto& [encoding, name] : encodings) {
    operations.push_back({"encode", {encoding, source, dir.Path(name)}});
  }
  // This call also writes the encoded files, so it has to come before the loop that counts them.
  const int64_t expected = PythonCounts(operations)[0];
  // Pins the number itself, so that the script and the counter cannot agree on a wrong value such
  // as 0 unnoticed.
  EXPECT_EQ(expected, 7);
  EXPECT_EQ(CountOrFail("ios", source), expected);
  for (const auto& [encoding, name] : encodings) {
    EXPECT_EQ(CountOrFail("ios", dir.Path(name)), expected) << encoding;
  }
}

TEST(CountTest, EdgeCases) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* framework;
    // The ending matters for "ios", where it selects the counter; the other frameworks ignore it.
    const char* file;
    // A std::string, since UTF-16 content holds NUL bytes. That case passes its length, 31, or the
    // text would end at the first NUL. After the mark, 29 bytes are left: 14 units, among them the
    // pair D83D DE00 that joins into U+1F600, and one odd byte that becomes U+FFFD behind the last
    // "=". Both entry lines still count.
    std::string content;
    // In the last PO case, "a" counts at once. The empty msgid then waits through the empty
    // continuation line, counts at "multi" and ignores "line". The indented msgid is the third;
    // msgid_plural and the lines starting with "#" do not begin with "msgid " and add nothing.
    int64_t want;
  } cases[] = {
      {"android: strings, plurals and an array", "android", "a.xml",
       R"(<resources><string name="a">A</string><string name="b"/>)"
       R"(<plurals name="p"><item quantity="one">x</item></plurals>)"
       R"(<string-array name="s"><item>1</item><item>2</item></string-array></resources>)",
       4},
      {"android: cut off inside the fourth element counts 3", "android", "b.xml",
       R"(<resources><string name="a">A</string><string name="b"/>)"
       R"(<plurals name="p"><item quantity="one">x</item></plurals><string-arr)",
       3},
      {"android: any namespace, any depth, undeclared prefixes", "android", "c.xml",
       R"(<resources xmlns:r="urn:r"><r:string name="a">A <xliff:g id="x">%s</xliff:g></r:string>)"
       R"(<group><string name="b">B</string></group><stringy/></resources>)",
       2},
      {"android: empty file", "android", "d.xml", "", 0},
      {"android: a broken document keeps what came before", "android", "e.xml",
       R"(<resources><string name="a">A &nbsp; B</string><string name="b">B</string>)", 1},
      {"strings table: comments and lines without a sign", "ios", "a.strings",
       "/* Comment */\n\"a\" = \"A\";\n// \"b\" = \"B\";\n\"no sign\";\n  \"c\"=\"C\";\r\n"
       "/* \"d\" = \"D\"; */\nkey = \"unquoted\";\n\n",
       2},
      {"strings table: a UTF-8 byte order mark", "ios", "b.strings",
       "\xEF\xBB\xBF\"a\" = \"A\";\n\"b\" = \"B\";", 2},
      {"strings table: UTF-16 with a surrogate pair and an odd last byte", "ios", "c.strings",
       std::string("\xFF\xFE\"\0a\0\"\0=\0\"\0\x3D\xD8\x00\xDE\"\0;\0\n\0\"\0b\0\"\0=\0\0", 31), 2},
      {"string catalog: one entry not to translate", "ios", "a.xcstrings",
       R"({"strings": {"a": {}, "b": {"shouldTranslate": false}, "c": {"shouldTranslate": true}}})",
       2},
      {"string catalog: null entries and flags count", "ios", "b.xcstrings",
       R"({"strings": {"a": null, "b": {"shouldTranslate": null}}, "version": "1.0"})", 2},
      {"string catalog: no strings", "ios", "c.xcstrings", R"({"sourceLanguage": "en"})", 0},
      {"plural dictionary: two root keys mapped to dictionaries", "ios", "a.stringsdict",
       "<plist><dict><key>a</key><dict><key>x</key><dict><key>y</key><string>1</string></dict>"
       "</dict><key>b</key><dict/></dict></plist>",
       2},
      {"plural dictionary: a key after a value that is no dictionary", "ios", "b.stringsdict",
       "<plist><dict><key>a</key><string>s</string><key>b</key><dict/><key>c</key><dict/>"
       "</dict></plist>",
       2},
      {"plural dictionary: empty file", "ios", "c.stringsdict", "", 0},
      {"plural dictionary: only a declaration", "ios", "d.stringsdict", "<?xml version=\"1.0\"?>\n",
       0},
      {"json: ARB metadata is not counted", "flutter", "a.arb",
       R"({"@@locale": "en", "hello": "Hello", "@hello": {"description": "x"}})", 1},
      {"json: an array of two objects", "go-i18n", "a.json",
       R"([{"id": "a", "translation": "A"}, {"id": "b", "translation": {"one": "x"}}])", 2},
      {"json: a nested object counts once, a repeated key once", "react", "b.json",
       R"({"nav": {"home": "Home", "back": "Back"}, "title": "T", "title": "U"})", 2},
      {"json: empty file", "react", "c.json", "", 0},
      {"json: blank file", "react-native", "d.json", " \n\t\r\n", 0},
      {"json: null", "react", "e.json", "null", 0},
      {"json: an array with null", "go-i18n", "f.json", "[null, {}]", 2},
      {"json: a byte order mark", "react", "g.json", "\xEF\xBB\xBF{\"a\": \"A\"}", 1},
      {"po: a header and two entries", "phoenix", "a.po",
       "msgid \"\"\nmsgstr \"\"\n\"Language: de\\n\"\n\nmsgid \"a\"\nmsgstr \"A\"\n\n"
       "msgid \"b\"\nmsgid_plural \"bs\"\nmsgstr[0] \"B\"\n",
       2},
      {"po: comments, obsolete entries and continuation lines", "phoenix", "b.po",
       "# msgid \"x\"\n#~ msgid \"gone\"\n#| msgid \"old\"\nmsgctxt \"c\"\nmsgid \"a\"\n"
       "msgstr \"\"\n\"continued\"\n\nmsgid \"\"\n\"\"\n\"multi\"\n\"line\"\nmsgstr \"\"\n"
       "  msgid \"indented\"\r\nmsgid_plural \"p\"\n",
       3},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write(c.file, c.content);
    auto got = Count(c.framework, path);
    // Stops the whole test, because the next line reads the value, which a failed result does not
    // have. A wrong count only marks its own case, and the loop goes on.
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

// Every failure must carry its exact text. Parts of it are the libraries' own words, such as
// "mismatched tag" from expat and the syntax error from the JSON library, so a library that
// rewords its messages changes what is expected here.
TEST(CountTest, Failures) {
  TempDir dir;
  // Xcode projects are never read.
  EXPECT_EQ(CountOrFail("ios", dir.Path("Missing.xcodeproj")), 0);
  EXPECT_EQ(CountOrFail("ios", dir.Path("Missing.xcworkspace")), 0);

  struct Case {
    const char* name;
    const char* framework;
    const char* file;
    // The ".strings" case puts a quote before 65535 letters, so its second line has 65536 bytes,
    // one over the limit. The valid entry before it does not save the count: the call fails as a
    // whole.
    std::string content;
    std::string error;  // the expected text; "<path>" stands for the file's path
  } cases[] = {
      {"a bare JSON string", "react", "a.json", R"("hello")", "unable to parse JSON file: <path>"},
      {"an array holding a number", "go-i18n", "b.json", "[{}, 1]",
       "unable to parse JSON file: <path>"},
      {"an array of arrays", "flutter", "c.json", "[[]]", "unable to parse JSON file: <path>"},
      {"malformed JSON", "react", "d.json", R"({"a": )", "unable to parse JSON file: <path>"},
      {"trailing text", "react", "e.json", R"({"a": 1} x)", "unable to parse JSON file: <path>"},
      {"a malformed string catalog", "ios", "a.xcstrings", "{",
       "parse <path>: parse error at line 1, column 2: syntax error while parsing object key - "
       "unexpected end of input; expected string literal"},
      {"a catalog flag that is no boolean", "ios", "b.xcstrings",
       R"({"strings": {"k": {"shouldTranslate": "no"}}})",
       R"(parse <path>: "shouldTranslate" of string "k" must be a boolean)"},
      {"a catalog that is no object", "ios", "c.xcstrings", "[]",
       "parse <path>: a string catalog must be a JSON object"},
      {"a malformed plural dictionary", "ios", "a.stringsdict",
       "<plist><dict><key>a</key><dict></plist>",
       "<path>: XML syntax error on line 1: mismatched tag"},
      {"a plural dictionary cut off", "ios", "b.stringsdict", "<plist><dict><key>a</key>",
       "<path>: XML syntax error on line 1: no element found"},
      {"a strings line past 64 KiB", "ios", "a.strings",
       "\"a\" = \"A\";\n\"" + std::string(65535, 'x') + "\n",
       "read <path>: line 2 is too long (more than 65535 bytes)"},
      {"a PO line past 64 KiB", "phoenix", "a.po", "msgid \"" + std::string(70000, 'x') + "\"",
       "read <path>: line 1 is too long (more than 65535 bytes)"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write(c.file, c.content);
    auto got = Count(c.framework, path);
    ASSERT_FALSE(got.has_value()) << c.name << " counted " << *got;
    std::string want = c.error;
    // Each expected text must contain "<path>": without it find returns npos and replace throws
    // std::out_of_range. Only the first occurrence is filled in.
    want.replace(want.find("<path>"), 6, path);
    EXPECT_EQ(got.error().Text(), want) << c.name;
  }
  // A line of exactly the longest length still counts.
  EXPECT_EQ(CountOrFail("ios", dir.Write("max.strings", "\"" + std::string(65532, 'x') + "=\"")),
            1);

  // A read failure comes back unchanged, absence recognisable.
  for (const char* framework : {"android", "ios", "react", "phoenix"}) {
    // The name has no ending known to the "ios" branch, so that framework reaches the ".strings"
    // counter and its read error.
    auto missing = Count(framework, dir.Path("missing.file"));
    ASSERT_FALSE(missing.has_value()) << framework;
    EXPECT_NE(missing.error().As<clierror::NotFoundDetail>(), nullptr) << framework;
  }
  // An empty name stands for the temporary folder itself, which exists but cannot be read as a
  // file.
  auto folder = Count("phoenix", dir.Path(""));
  ASSERT_FALSE(folder.has_value());
  EXPECT_NE(folder.error().Text().find("is a directory"), std::string::npos)
      << folder.error().Text();

  for (const char* framework : {"Android", "", "unknown", "IOS"}) {
    // The file exists and is readable, so the error can only come from the framework name.
    // "Android" and "IOS" show that case matters.
    auto got = Count(framework, dir.Write("x.xml", "<resources/>"));
    ASSERT_FALSE(got.has_value()) << framework;
    EXPECT_EQ(got.error().Text(), std::string("unsupported framework: ") + framework);
  }
}

// Calls the decoder directly, as a count would not show which characters came out. Literals
// holding NULs are given a length so they are not cut short. In the last check, D800 is followed
// by 0041, which is no low surrogate, so it is replaced alone and "A" is kept. The expected text
// is split in two because "A" would otherwise be read as another digit of the hex escape.
TEST(CountTest, UTF16WithoutByteOrderMark) {
  // The NUL pattern decides the byte order; text without NULs is left as it is.
  EXPECT_EQ(DecodeStringsTableText(std::string("\"\0=\0", 4)), "\"=");
  // The NULs sit at offsets 0 and 2, so even ones lead by 2 to 0 and the text is read as
  // big-endian.
  EXPECT_EQ(DecodeStringsTableText(std::string("\0\"\0=", 4)), "\"=");
  EXPECT_EQ(DecodeStringsTableText("\"é\" = \"x\";"), "\"é\" = \"x\";");
  // A lone surrogate becomes the replacement character.
  EXPECT_EQ(DecodeStringsTableText(std::string("\xFF\xFE\x00\xD8\x41\x00", 6)),
            "\xEF\xBF\xBD"
            "A");
}

// Covers both sides of each limit: 0 and below give no label, 1 the singular, 2 the plural. The
// large number shows that digits are not grouped.
TEST(FormatCountTest, Labels) {
  const std::pair<int64_t, const char*> cases[] = {
      {-3, ""}, {0, ""}, {1, "1 string"}, {2, "2 strings"}, {1234567, "1234567 strings"}};
  for (const auto& [count, label] : cases) EXPECT_EQ(FormatCount(count), label) << count;
}

}  // namespace
}  // namespace velkorin::stringcount
