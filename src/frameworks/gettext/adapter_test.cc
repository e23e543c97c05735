/*
 * Tests the adapter from path mapping through extraction and scanning to writing and updating on
 * real files. Tests that change the fixture project work on a temporary copy, and the others build
 * small catalogs in a temporary folder or read the fixture in place. Updates are compared with
 * golden files, failures with the file and line they must name. Several tests run scan, check and
 * update on one adapter, because the choice of folder and the memory of given warnings must hold
 * across those calls.
 */
#include "frameworks/gettext/adapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "frameworks/adapter_test_support.h"
#include "frameworks/gettext/po_test_support.h"
#include "frameworks/gettext/reader.h"
#include "frameworks/gettext/writer.h"

namespace velkorin::frameworks::gettext {
namespace {

using test_entries::Form;
using test_entries::Text;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Shared by the tests and read in place, so a test that writes must go through FixtureCopy
// instead.
const std::string kFixture = std::string(VELKORIN_SOURCE_DIR) + "/tests/fixtures/phoenix";

// Collects the warnings of the gettext adapter for one test.
using WarningCapture = test_util::CapturedWarnings;

// A copy of the fixture project in a temporary folder.
struct FixtureCopy {
  // `dir` is declared below but is still constructed before this body runs, so the temporary
  // folder exists when the copy starts.
  FixtureCopy() {
    std::filesystem::copy(kFixture, dir.path(), std::filesystem::copy_options::recursive);
  }
  std::string Path(std::string_view relative) const { return dir.Path(relative); }
  test_util::TempDir dir;
};

// Returns the permission bits without the file type. The struct starts zeroed, so after a failed
// stat the test is marked as failed and the result is 0 rather than garbage.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(PhoenixAdapterTest, TargetPaths) {
  struct Case {
    const char* source;
    const char* language;
    const char* target;
  };
  // Covers each branch of the layout: a template, a PO file under LC_MESSAGES with and without a
  // language folder above it, a PO file directly in a language folder, one directly in the gettext
  // folder, and a file with another extension, which keeps its name. None of these paths has to
  // exist, as PhoenixTargetPath does not look at the disk.
  const Case cases[] = {
      {"priv/gettext/default.pot", "de", "priv/gettext/de/LC_MESSAGES/default.po"},
      {"priv/gettext/en/LC_MESSAGES/errors.po", "de", "priv/gettext/de/LC_MESSAGES/errors.po"},
      {"priv/gettext/en/default.po", "de", "priv/gettext/de/default.po"},
      {"priv/gettext/LC_MESSAGES/default.po", "de", "priv/gettext/de/LC_MESSAGES/default.po"},
      {"priv/gettext/default.po", "de", "priv/gettext/de/LC_MESSAGES/default.po"},
      {"priv/gettext/default.pot", "pt-BR", "priv/gettext/pt_BR/LC_MESSAGES/default.po"},
      {"default.pot", "zh-Hant-TW", "zh_Hant_TW/LC_MESSAGES/default.po"},
      {"/abs/priv/gettext/errors.pot", "ru", "/abs/priv/gettext/ru/LC_MESSAGES/errors.po"},
      {"priv/gettext/notes.txt", "de", "priv/gettext/de/LC_MESSAGES/notes.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PhoenixTargetPath(c.source, c.language), c.target) << c.source;
  }
  PhoenixAdapter adapter(test_util::Services());
  // Unlike the table above, this goes through the lookup on disk. With no pt-BR folder below the
  // working directory it settles on the gettext locale.
  EXPECT_THAT(adapter.GetWritePaths("priv/gettext/default.pot", "pt-BR", {Text("a", "A")}).value(),
              ElementsAre("priv/gettext/pt_BR/LC_MESSAGES/default.po"));
  EXPECT_THAT(adapter.GetWritePaths("priv/gettext/default.pot", "pt-BR", {}).value(), IsEmpty());
  // The underscore form is a folder name, not a language code: callers pass pt-BR, and pt_BR is
  // refused before it gets into a path.
  auto rejected = adapter.GetWritePaths("priv/gettext/default.pot", "pt_BR", {Text("a", "A")});
  ASSERT_FALSE(rejected.has_value());
  EXPECT_EQ(rejected.error().Text(), "invalid language code for path: \"pt_BR\"");
  EXPECT_THAT(adapter.GetDefaultPaths(), ElementsAre("priv/gettext/default.pot"));
  // Russian needs three forms for a translation to count as complete, while Brazilian Portuguese
  // needs two.
  EXPECT_THAT(adapter.RequiredTargetPluralForms("ru"), ElementsAre("one", "few", "many"));
  EXPECT_THAT(adapter.RequiredTargetPluralForms("pt-BR"), ElementsAre("one", "other"));
}

TEST(PhoenixAdapterTest, ExtractsTheTemplates) {
  PhoenixAdapter adapter(test_util::Services());
  const std::string pot = kFixture + "/priv/gettext/default.pot";
  auto strings = adapter.ExtractStrings({pot, kFixture + "/priv/gettext/errors.pot"});
  ASSERT_TRUE(strings.has_value()) << strings.error().Text();
  std::vector<std::string> ids;
  for (const StringEntry& e : *strings) ids.push_back(UniqueID(e));
  // The order is that of the paths and then of the messages in each file. A plural message yields
  // one id per form, and a message with a context yields the encoded key. That makes five ids from
  // default.pot and three from errors.pot.
  EXPECT_THAT(
      ids, ElementsAre("Welcome to the shop", "%{count} item in your cart.one",
                       "%{count} item in your cart.other", EncodePhoenixKey("menu", "Open"),
                       "Checkout", "can't be blank", "should be at least %{count} character(s).one",
                       "should be at least %{count} character(s).other"));
  // Index 1 is the "one" form of the cart message. It carries the translator comment, the path as
  // it was passed in and a line number in the template.
  EXPECT_EQ((*strings)[1].comment, "Number of products in the shopping cart");
  EXPECT_EQ((*strings)[1].file, pot);
  EXPECT_EQ((*strings)[1].line, 22);

  // One unreadable path fails the whole call, even though the first template could be read, and
  // the message names the path that failed.
  auto missing = adapter.ExtractStrings({pot, kFixture + "/priv/gettext/none.pot"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error().Text(),
              HasSubstr("failed to extract strings from " + kFixture + "/priv/gettext/none.pot: "));
}

TEST(PhoenixAdapterTest, ExistingKeysLeaveOutFuzzyAndBlankEntries) {
  PhoenixAdapter adapter(test_util::Services());
  const std::vector<std::string> sources = {kFixture + "/priv/gettext/default.pot",
                                            kFixture + "/priv/gettext/errors.pot"};
  auto de = adapter.GetExistingKeys(sources, "de");
  ASSERT_TRUE(de.has_value()) << de.error().Text();
  // The cart message is absent, although the German target is updated with both its forms in a
  // later test. An entry that is fuzzy or blank has to be offered for translation again.
  EXPECT_THAT(*de, UnorderedElementsAre("Welcome to the shop", "can't be blank",
                                        "should be at least %{count} character(s).one",
                                        "should be at least %{count} character(s).other"));
  auto ru = adapter.GetExistingKeys(sources, "ru");
  ASSERT_TRUE(ru.has_value());
  // The plural is held in part: "one" and "few" are there but "many" is not, so forms are judged
  // singly and not as a group.
  EXPECT_THAT(*ru, UnorderedElementsAre("Welcome to the shop", "%{count} item in your cart.one",
                                        "%{count} item in your cart.few"));
  auto fr = adapter.GetExistingKeys(sources, "fr");
  ASSERT_TRUE(fr.has_value()) << "missing targets add nothing";
  EXPECT_THAT(*fr, IsEmpty());
  // The code becomes a folder name, so one that would climb out of the gettext folder is refused
  // rather than looked up.
  EXPECT_FALSE(adapter.GetExistingKeys(sources, "../de").has_value());

  test_util::TempDir dir;
  // The template bad.pot is never created. The scan derives the target path from its name and
  // reads the target alone, so the error comes from the target's third line.
  dir.Write("de/LC_MESSAGES/bad.po", "msgid \"a\"\nmsgid_plural \"b\"\nmsgstr[99] \"x\"\n");
  auto bad = adapter.GetExistingKeys({dir.Path("bad.pot")}, "de");
  ASSERT_FALSE(bad.has_value());
  EXPECT_THAT(bad.error().Text(),
              HasSubstr("failed to extract strings from " + dir.Path("de/LC_MESSAGES/bad.po") +
                        ": line 3: msgstr[99]"));
}

TEST(PhoenixAdapterTest, WritesAFreshFile) {
  test_util::TempDir dir;
  // A clock fixed at second 0 makes the revision date in the header predictable: 1970-01-01
  // 00:00+0000.
  testsupport::FakeClock epoch{std::chrono::system_clock::time_point(std::chrono::seconds(0))};
  PhoenixAdapter adapter(test_util::Services(epoch), dir.path());
  const std::string pot = dir.Write("priv/gettext/default.pot", "msgid \"\"\nmsgstr \"\"\n");
  // The early return comes before any folder is made, so even the language folder must be absent
  // afterwards.
  ASSERT_TRUE(adapter.WriteStrings(pot, "de", {}).has_value());
  EXPECT_FALSE(std::filesystem::exists(dir.Path("priv/gettext/de"))) << "nothing for no entries";

  // Given as b, a and expected as a, b: the entries are grouped in an ordered map, so the file
  // does not depend on the order of the input.
  ASSERT_TRUE(adapter.WriteStrings(pot, "de", {Text("b", "B"), Text("a", "A")}).has_value());
  const std::string target = dir.Path("priv/gettext/de/LC_MESSAGES/default.po");
  const std::string text = test_util::ReadAll(target);
  EXPECT_THAT(text, HasSubstr("\"PO-Revision-Date: 1970-01-01 00:00+0000\\n\"\n"));
  EXPECT_TRUE(text.ends_with("\n\nmsgid \"a\"\nmsgstr \"A\"\n\nmsgid \"b\"\nmsgstr \"B\"\n\n"));
  // Compares just the bits of 0644, so a mode that grants more than that passes as well.
  EXPECT_EQ(ModeOf(target) & 0644, 0644);

  // The line break is shown escaped in the message, so a bad code cannot split the error over two
  // lines.
  auto bad = adapter.WriteStrings(pot, "de\n", {Text("a", "A")});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Text(), "invalid language code for path: \"de\\n\"");
}

TEST(PhoenixAdapterTest, RefusesTheSourceAndPlacesOutsideTheProject) {
  FixtureCopy project;
  PhoenixAdapter adapter(test_util::Services(), project.dir.path());
  // A German PO file used as the source for German: its root is priv/gettext, so the target
  // resolves to the very same file. Both the update and the whole write must refuse it and leave
  // its text alone.
  const std::string source = project.Path("priv/gettext/de/LC_MESSAGES/default.po");
  const std::string before = test_util::ReadAll(source);
  auto onto_source = adapter.UpdateStrings(source, "de", {Text("Checkout", "Kasse")});
  ASSERT_FALSE(onto_source.has_value());
  EXPECT_THAT(onto_source.error().Text(), HasSubstr("it is the source file"));
  EXPECT_FALSE(adapter.WriteStrings(source, "de", {Text("Checkout", "Kasse")}).has_value());
  EXPECT_EQ(test_util::ReadAll(source), before);

  test_util::TempDir outside;
  // The target path looks as if it lay inside the project, but its language folder is a symlink to
  // another place. A check of the path text alone would let it through.
  std::filesystem::create_symlink(outside.path(), project.Path("priv/gettext/fr"));
  auto escaped =
      adapter.UpdateStrings(project.Path("priv/gettext/default.pot"), "fr", {Text("a", "b")});
  ASSERT_FALSE(escaped.has_value());
  EXPECT_THAT(escaped.error().Text(), HasSubstr("is outside the project"));
  // Shows that the refusal comes before the folders are made, since LC_MESSAGES would otherwise
  // appear in the outside folder.
  EXPECT_FALSE(std::filesystem::exists(outside.Path("LC_MESSAGES")));
}

TEST(PhoenixAdapterTest, UpdatesTheFixtureInPlace) {
  FixtureCopy project;
  PhoenixAdapter adapter(test_util::Services(), project.dir.path());
  const std::string pot = project.Path("priv/gettext/default.pot");
  const std::string ru_target = project.Path("priv/gettext/ru/LC_MESSAGES/default.po");
  // A mode narrower than the one given to new files, so the check further down would notice if the
  // update reset it.
  ASSERT_EQ(::chmod(ru_target.c_str(), 0640), 0);
  WarningCapture warnings;
  auto ru = adapter.UpdateStrings(
      pot, "ru",
      {Text("Welcome to the shop", "Добро пожаловать в наш магазин"),
       Form("%{count} item in your cart", "one", "%{count} товар в корзине"),
       Form("%{count} item in your cart", "few", "%{count} товара в корзине"),
       Form("%{count} item in your cart", "many", "%{count} товаров в корзине"),
       Text(EncodePhoenixKey("menu", "Open"), "Открыть"), Text("Checkout", "Оформить заказ")});
  ASSERT_TRUE(ru.has_value()) << ru.error().Text();
  // Six entries went in and 4 + 2 come out, so the three forms of the cart message are counted one
  // by one and not as a single message.
  EXPECT_EQ(*ru, (UpdateResult{.updated = 4, .added = 2, .files = {ru_target}}));
  // Comparing the whole text also catches changes to lines that the update should have left as
  // they were.
  EXPECT_EQ(test_util::ReadAll(ru_target),
            test_util::ReadAll(kFixture + "/golden/updated_ru_default.po"));
  EXPECT_EQ(ModeOf(ru_target), 0640u) << "a rewritten file keeps its mode";

  const std::string de_target = project.Path("priv/gettext/de/LC_MESSAGES/default.po");
  auto de = adapter.UpdateStrings(
      pot, "de",
      {Text("Welcome to the shop", "Willkommen in unserem Shop"),
       Form("%{count} item in your cart", "one", "%{count} Artikel im Warenkorb"),
       Form("%{count} item in your cart", "other", "%{count} Artikel im Warenkorb")});
  ASSERT_TRUE(de.has_value()) << de.error().Text();
  // One plain message and two plural forms make three.
  EXPECT_EQ(de->updated, 3);
  EXPECT_EQ(test_util::ReadAll(de_target),
            test_util::ReadAll(kFixture + "/golden/updated_de_default.po"));
  EXPECT_THAT(warnings.lines, IsEmpty());

  // After the update the plural group counts as held (the fuzzy flag went with the new text).
  auto keys = adapter.GetExistingKeys({pot}, "ru");
  ASSERT_TRUE(keys.has_value());
  EXPECT_TRUE(keys->contains("%{count} item in your cart.many"));
}

TEST(PhoenixAdapterTest, UpdateWritesAMissingTargetWhole) {
  FixtureCopy project;
  PhoenixAdapter adapter(test_util::Services(), project.dir.path());
  const std::string pot = project.Path("priv/gettext/errors.pot");
  // The fixture has no errors.po for this language, so the update falls back to a whole write. The
  // new folder is pt_BR, as no folder with the dash exists, and both entries count as added.
  auto result = adapter.UpdateStrings(
      pot, "pt-BR", {Text("can't be blank", "não pode ficar em branco"), Text("x", "y")});
  ASSERT_TRUE(result.has_value()) << result.error().Text();
  const std::string target = project.Path("priv/gettext/pt_BR/LC_MESSAGES/errors.po");
  EXPECT_EQ(*result, (UpdateResult{.updated = 0, .added = 2, .files = {target}}));
  EXPECT_THAT(test_util::ReadAll(target), HasSubstr("msgstr \"não pode ficar em branco\"\n"));
  // With no entries the result is fully empty: it does not even list the target, although that
  // file exists by now.
  auto none = adapter.UpdateStrings(pot, "pt-BR", {});
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, UpdateResult{});
}

// A broken template or target: the scan fails naming the file and the line, and an update
// fails the same way without changing the file.
struct BrokenInput {
  const char* name;
  // Decides which file receives `text`. The other one gets a valid catalog, so the error can come
  // from one place only.
  bool in_template;
  std::string text;
  const char* error;  // after "<file>: "
};

class PhoenixBrokenInputTest : public ::testing::TestWithParam<BrokenInput> {};

TEST_P(PhoenixBrokenInputTest, FailsNamingFileAndLine) {
  const BrokenInput& c = GetParam();
  test_util::TempDir dir;
  WarningCapture warnings;
  // Holds the message "Hello", which the update further down would fill in if the target could be
  // edited.
  const std::string valid =
      "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
      "msgid \"Hello\"\nmsgstr \"\"\n";
  const std::string pot = dir.Write("priv/gettext/default.pot", c.in_template ? c.text : valid);
  const std::string target =
      dir.Write("priv/gettext/de/LC_MESSAGES/default.po", c.in_template ? valid : c.text);
  const std::string broken = c.in_template ? pot : target;
  PhoenixAdapter adapter(test_util::Services(), dir.path());

  std::string scan_error;
  // The two kinds of breakage surface in different calls: extraction reads the template, while the
  // scan for existing keys reads the target and not the template.
  if (c.in_template) {
    auto strings = adapter.ExtractStrings({pot});
    ASSERT_FALSE(strings.has_value());
    scan_error = strings.error().Text();
  } else {
    auto keys = adapter.GetExistingKeys({pot}, "de");
    ASSERT_FALSE(keys.has_value()) << "refused while the scan reads the keys, before any job";
    scan_error = keys.error().Text();
  }
  EXPECT_THAT(scan_error, HasSubstr(broken + ": " + c.error));
  // Template cases stop here. An update reads the template just for its notes and goes on without
  // them if that fails, so it has no error to report.
  if (c.in_template) return;

  auto update = adapter.UpdateStrings(pot, "de", {Text("Hello", "Hallo")});
  ASSERT_FALSE(update.has_value());
  EXPECT_THAT(update.error().Text(), HasSubstr(target + ": " + c.error));
  // The refusal has to come before the write, so the broken file keeps its bytes exactly.
  EXPECT_EQ(test_util::ReadAll(target), c.text) << "nothing written";
}

// Found by the test framework through argument lookup. It prints the case name in place of a dump
// of the struct's bytes.
void PrintTo(const BrokenInput& c, std::ostream* os) { *os << c.name; }
INSTANTIATE_TEST_SUITE_P(
    Cases, PhoenixBrokenInputTest,
    ::testing::Values(
        BrokenInput{"TemplateUnterminatedString", true,
                    "msgid \"\"\nmsgstr \"\"\n\nmsgid \"Hello\nmsgstr \"\"\n",
                    "line 4: end-of-line within string"},
        BrokenInput{"TemplateEscapedClosingQuote", true, "msgid \"Hello\\\"\nmsgstr \"\"\n",
                    "line 1: end-of-line within string"},
        BrokenInput{"TemplateInvalidUtf8", true, "msgid \"Stra\xdf\xe9\"\nmsgstr \"\"\n",
                    "line 1, column 12: invalid multibyte sequence"},
        BrokenInput{"TemplateBinary", true, std::string("\xde\x12\x04\x95\x00\x00\x00\x00", 8),
                    "line 1: NUL byte"},
        BrokenInput{"TargetUnterminatedContinuation", false,
                    "msgid \"Hello\"\nmsgstr \"\"\n\"Hal\n\"lo\"\n",
                    "line 3: end-of-line within string"},
        BrokenInput{"TargetInvalidUtf8", false,
                    "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                    "msgid \"Hello\"\nmsgstr \"Gr\xfc\xdf dich\"\n",
                    "line 5, column 11: invalid multibyte sequence"},
        BrokenInput{
            "TargetLatin1", false,
            "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\n"
            "msgid \"Hello\"\nmsgstr \"Gr\xfc\xdf dich\"\n",
            "line 1: the file is encoded in ISO-8859-1"},
        BrokenInput{"TargetAbsurdNPlurals", false,
                    "msgid \"\"\nmsgstr \"\"\n\"Plural-Forms: nplurals=100000000; plural=n;\\n\"\n",
                    "line 1: the header's nplurals is above 32"},
        BrokenInput{"TargetBinary", false, std::string("\xde\x12\x04\x95\x00\x00\x00\x00\n", 9),
                    "line 1: NUL byte"},
        BrokenInput{
            "TemplateDuplicateMessage", true,
            "msgid \"Hello\"\nmsgstr \"\"\n\n#, elixir-format\nmsgid \"Hello\"\nmsgstr \"\"\n",
            "line 5: duplicate message definition: msgid \"Hello\" (first defined at line "
            "1)"}),
    [](const ::testing::TestParamInfo<BrokenInput>& info) { return std::string(info.param.name); });

// A code with a "-" may have its folder named as the code is written (pt-BR) rather than as
// the gettext locale (pt_BR): the folder that holds the target file wins, the one named as the
// code is written when both do; without a file, an existing pt-BR folder; else pt_BR.
TEST(PhoenixAdapterTest, ALanguageFolderNamedWithADashIsUsed) {
  struct Case {
    std::string name;
    // An entry ending in "/" makes an empty folder, any other a PO file.
    std::vector<std::string> files;  // below priv/gettext
    std::string language;
    std::string target;  // below priv/gettext
    // Set where both spellings hold the file, the one situation that warns about the choice.
    bool warned = false;
  };
  // The two-folder cases differ in where default.po lies. With errors.po under pt-BR and
  // default.po under pt_BR the second wins, since the lookup asks for the target file itself and
  // not for any file in the folder. The de-DE case shows that a code without a dash does not pick
  // up a regional folder.
  const std::vector<Case> cases = {
      {"nothing yet", {}, "pt-BR", "pt_BR/LC_MESSAGES/default.po"},
      {"the gettext locale only",
       {"pt_BR/LC_MESSAGES/default.po"},
       "pt-BR",
       "pt_BR/LC_MESSAGES/default.po"},
      {"the dash folder only",
       {"pt-BR/LC_MESSAGES/default.po"},
       "pt-BR",
       "pt-BR/LC_MESSAGES/default.po"},
      {"an empty dash folder", {"pt-BR/"}, "pt-BR", "pt-BR/LC_MESSAGES/default.po"},
      {"both folders, the file in the gettext locale",
       {"pt-BR/LC_MESSAGES/errors.po", "pt_BR/LC_MESSAGES/default.po"},
       "pt-BR",
       "pt_BR/LC_MESSAGES/default.po"},
      {"both folders without the file",
       {"pt-BR/", "pt_BR/"},
       "pt-BR",
       "pt-BR/LC_MESSAGES/default.po"},
      {"both hold the file",
       {"pt-BR/LC_MESSAGES/default.po", "pt_BR/LC_MESSAGES/default.po"},
       "pt-BR",
       "pt-BR/LC_MESSAGES/default.po",
       true},
      {"a code without a dash",
       {"de-DE/LC_MESSAGES/default.po"},
       "de",
       "de/LC_MESSAGES/default.po"},
      {"script and region",
       {"zh-Hant-TW/LC_MESSAGES/default.po"},
       "zh-Hant-TW",
       "zh-Hant-TW/LC_MESSAGES/default.po"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_util::TempDir dir;
    const std::string pot = dir.Write("priv/gettext/default.pot", "msgid \"a\"\nmsgstr \"\"\n");
    // Files hold the message "a" untranslated, so the update below has an entry to fill in rather
    // than one to append.
    for (const std::string& file : c.files) {
      if (file.ends_with("/")) {
        dir.Mkdir("priv/gettext/" + file);
      } else {
        dir.Write("priv/gettext/" + file, "msgid \"a\"\nmsgstr \"\"\n");
      }
    }
    WarningCapture warnings;
    PhoenixAdapter adapter(test_util::Services(), dir.path());
    const std::string target = dir.Path("priv/gettext/" + c.target);
    EXPECT_EQ(PhoenixTargetPathOnDisk(pot, c.language), target);
    // The free function was called without a OnceWarnings, so the adapter knows nothing of a
    // warning it gave. Clearing the lines leaves just the adapter's own warnings to be counted.
    warnings.lines.clear();
    EXPECT_THAT(adapter.GetWritePaths(pot, c.language, {Text("a", "A")}).value(),
                ElementsAre(target));
    // Writes for real and then scans again: the file just created or changed must be the one the
    // next lookup finds, or the scan would not report "a".
    auto written = adapter.UpdateStrings(pot, c.language, {Text("a", "A")});
    ASSERT_TRUE(written.has_value()) << written.error().Text();
    EXPECT_THAT(written->files, ElementsAre(target));
    EXPECT_THAT(test_util::ReadAll(target), HasSubstr("msgstr \"A\""));
    EXPECT_THAT(adapter.GetExistingKeys({pot}, c.language).value(), ElementsAre("a"));
    // Warned once however often the adapter looks the target up.
    std::vector<std::string> both;
    // Other warnings may be given about these small files without a header, so the lines on the
    // choice of folder are picked out by their text.
    for (const std::string& line : warnings.lines) {
      if (line.find("both ") != std::string::npos) both.push_back(line);
    }
    EXPECT_EQ(both.size(), c.warned ? 1u : 0u) << ::testing::PrintToString(warnings.lines);
    // The count was checked with EXPECT, which does not stop the test, so the list may still be
    // empty here and must not be indexed blindly.
    if (c.warned && !both.empty()) {
      EXPECT_THAT(both[0], HasSubstr("both " + target + " and "));
    }
  }
}

// The template is the one source of its domain: the source-language PO file that init lists
// beside it (priv/gettext/en/LC_MESSAGES/default.po) adds no second copy of every string.
TEST(PhoenixAdapterTest, TheTemplateIsTheOneSourceOfItsDomain) {
  // Each of these differs from the template in one part of the key: errors.po in the file name,
  // en/default.po in the layout without LC_MESSAGES, and the last in the root folder.
  const std::vector<std::string> kept = {
      "priv/gettext/default.pot", "priv/gettext/en/LC_MESSAGES/errors.po",
      "priv/gettext/en/default.po", "other/en/LC_MESSAGES/default.po"};
  std::vector<std::string> given = kept;
  given.insert(given.begin() + 1, "priv/gettext/en/LC_MESSAGES/default.po");
  // Its root is priv/gettext/. until the path is cleaned, and en_GB must be recognised as a
  // language folder although it is written with an underscore. Only then does it match the
  // template and drop out.
  given.push_back("priv/gettext/./en_GB/LC_MESSAGES/default.po");
  EXPECT_EQ(PhoenixSourcesWithoutShadowedPOFiles(given), kept);

  FixtureCopy project;
  const std::string pot = project.Path("priv/gettext/default.pot");
  const std::string english = project.Path("priv/gettext/en/LC_MESSAGES/default.po");
  std::filesystem::create_directories(std::filesystem::path(english).parent_path());
  // The English file is an exact copy of the template, so without the filter each string would be
  // extracted twice, giving ten entries in place of five.
  std::filesystem::copy_file(pot, english);
  PhoenixAdapter adapter(test_util::Services(), project.dir.path());
  auto both = adapter.ExtractStrings({pot, english});
  auto alone = adapter.ExtractStrings({pot});
  ASSERT_TRUE(both.has_value() && alone.has_value());
  EXPECT_EQ(*both, *alone);
  EXPECT_EQ(both->size(), 5u);
  // The filter applies to the scan as well. Both sources would lead to the same Russian file, so
  // the result must not change.
  EXPECT_EQ(adapter.GetExistingKeys({pot, english}, "ru").value(),
            adapter.GetExistingKeys({pot}, "ru").value());
}

// Every warning the adapter gives about a target is given once, however often the scan, the
// check and the update read it.
TEST(PhoenixAdapterTest, EachWarningAboutATargetIsGivenOnce) {
  test_util::TempDir dir;
  const std::string pot =
      dir.Write("priv/gettext/default.pot",
                "msgid \"a\"\nmsgstr \"\"\n\nmsgid \"%d file\"\nmsgid_plural \"%d files\"\n"
                "msgstr[0] \"\"\nmsgstr[1] \"\"\n");
  // Built to give two different warnings: the header's plural rule differs from the canonical one
  // for German, and msgstr[2] lies beyond the two slots that German has.
  dir.Write("priv/gettext/de/LC_MESSAGES/default.po",
            "msgid \"\"\nmsgstr \"\"\n\"Plural-Forms: nplurals=2; plural=n>1;\\n\"\n\n"
            "msgid \"a\"\nmsgstr \"\"\n\nmsgid \"%d file\"\nmsgid_plural \"%d files\"\n"
            "msgstr[0] \"x\"\nmsgstr[1] \"y\"\nmsgstr[2] \"z\"\n");
  // Has no header at all, which matters once a plural message is appended to it.
  dir.Write("priv/gettext/ja/LC_MESSAGES/default.po", "msgid \"a\"\nmsgstr \"\"\n");
  WarningCapture warnings;
  PhoenixAdapter adapter(test_util::Services(), dir.path());
  const std::vector<StringEntry> de = {Text("a", "A"), Form("%d file", "one", "%d Datei"),
                                       Form("%d file", "other", "%d Dateien")};
  // Japanese has a single plural slot, which takes "other". The "one" form has no place to go, so
  // it is dropped with a warning.
  const std::vector<StringEntry> ja = {Text("a", "A"), Form("%d file", "one", "dropped"),
                                       Form("%d file", "other", "%d ファイル")};
  // Two rounds of scan and check before the updates, so each target is read five times in all.
  // Without a shared memory of warnings the same lines would pile up.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(adapter.GetExistingKeys({pot}, "de").has_value());
    ASSERT_TRUE(adapter.GetExistingKeys({pot}, "ja").has_value());
    ASSERT_TRUE(adapter.CheckUpdate(pot, "de", de).has_value());
    ASSERT_TRUE(adapter.CheckUpdate(pot, "ja", ja).has_value());
  }
  ASSERT_TRUE(adapter.UpdateStrings(pot, "de", de).has_value());
  ASSERT_TRUE(adapter.UpdateStrings(pot, "ja", ja).has_value());
  const std::string de_target = dir.Path("priv/gettext/de/LC_MESSAGES/default.po");
  const std::string ja_target = dir.Path("priv/gettext/ja/LC_MESSAGES/default.po");
  // The matcher wants exactly these five lines, two about the German target and three that concern
  // Japanese, so a repeat fails the test just as a missing line does. The order is left open.
  EXPECT_THAT(
      warnings.lines,
      UnorderedElementsAre(
          "Warning: " + de_target +
              " has msgstr slot(s) outside the canonical table for \"de\"; preserving under "
              "synthetic tags\n",
          "Warning: " + ja_target +
              " has no Plural-Forms header; assuming GNU default (nplurals=2)\n",
          "Warning: " + de_target +
              " declares Plural-Forms \"nplurals=2; plural=n>1;\" but canonical for \"de\" is "
              "\"nplurals=2; plural=(n != 1);\"; leaving header unchanged\n",
          "Warning: language \"ja\" has no msgstr slot accepting CLDR form \"one\"; dropping "
          "translation\n",
          "Warning: " + ja_target +
              " has no Plural-Forms header, too few for the msgstr slots of \"ja\"; setting it "
              "to \"nplurals=1; plural=0;\"\n"));
  // A fresh adapter (a new command) warns again.
  PhoenixAdapter next(test_util::Services(), dir.path());
  // The capture is still running and holds the lines of the first adapter. After clearing, the
  // count of 1 belongs to the scan by the new adapter, whose memory starts empty.
  warnings.lines.clear();
  ASSERT_TRUE(next.GetExistingKeys({pot}, "de").has_value());
  EXPECT_EQ(warnings.lines.size(), 1u);
}

TEST(PhoenixAdapterTest, AnEmptyTargetIsWrittenLikeANewOne) {
  test_util::TempDir dir;
  // The start of the clock's epoch, so that the header matches the one generated below from a
  // default PoClockReading.
  testsupport::FakeClock epoch{std::chrono::system_clock::time_point()};
  PhoenixAdapter adapter(test_util::Services(epoch), dir.path());
  const std::string pot = dir.Write("priv/gettext/default.pot", "msgid \"a\"\nmsgstr \"\"\n");
  // The file exists with zero bytes, so reading it succeeds and the update takes the editing path,
  // not the fallback for a missing target.
  const std::string target = dir.Write("priv/gettext/de/LC_MESSAGES/default.po", "");
  auto result = adapter.UpdateStrings(pot, "de", {Text("a", "A")});
  ASSERT_TRUE(result.has_value()) << result.error().Text();
  EXPECT_EQ(*result, (UpdateResult{.added = 1, .files = {target}}));
  // The expected text is generated without notes. That matches here because the template's entry
  // has no comments or flags to carry over.
  EXPECT_EQ(test_util::ReadAll(target),
            GeneratePO(GroupGettextEntriesByKey({Text("a", "A")}), "de", PoClockReading{}));
}

}  // namespace
}  // namespace velkorin::frameworks::gettext
