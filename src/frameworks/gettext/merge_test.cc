// Judges the adapter with the gettext tools: it refuses a message defined twice where msgfmt and
// msgcat do, naming both definitions; the entries it writes into a target carry the template's
// comments and flags exactly as msgmerge writes them; and a msgid spelled like the key of a
// message with a context is a message of its own. Every file written passes msgfmt --check, and
// Python's gettext module shows each translation from the catalog msgfmt compiles.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "frameworks/adapter_test_support.h"
#include "frameworks/gettext/adapter.h"
#include "frameworks/gettext/po_test_support.h"
#include "frameworks/gettext/reader.h"
#include "tests/support/common/po_tools.h"

namespace velkorin::frameworks::gettext {
namespace {

using test_entries::Form;
using test_entries::Text;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsupport::CatalogQuery;

constexpr std::string_view kHeader =
    "msgid \"\"\nmsgstr \"\"\n\"Language: de\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n";

// The texts Python's gettext shows for `queries` in the catalog msgfmt compiles from `po`.
std::vector<std::string> Shown(const std::string& po, const std::vector<CatalogQuery>& queries) {
  const std::string mo = po + ".mo";
  testsupport::ToolOutcome compiled = testsupport::MsgfmtCheck(po, mo);
  EXPECT_TRUE(compiled.ok) << compiled.output << test_util::ReadAll(po);
  std::string error;
  auto shown = testsupport::LookUpInCatalog(mo, queries, &error);
  EXPECT_TRUE(shown.has_value()) << error;
  return shown.value_or(std::vector<std::string>{});
}

struct DuplicateCase {
  std::string name;
  bool in_template;
  std::string text;
  /// The refusal after "<file>: "; empty when the text is taken.
  std::string error;
};

class DuplicateMessageTest : public ::testing::TestWithParam<DuplicateCase> {};

// The adapter refuses what msgfmt and msgcat refuse: a template at the scan, a target at the
// check and the update (which then writes nothing); what they accept it reads and updates.
TEST_P(DuplicateMessageTest, IsRefusedWhereMsgfmtRefusesIt) {
  ASSERT_TRUE(testsupport::HaveGettextTools());
  const DuplicateCase& c = GetParam();
  test_util::TempDir dir;
  test_util::CapturedWarnings quiet;
  const std::string valid_template =
      "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
      "msgid \"Hello\"\nmsgstr \"\"\n";
  const std::string pot =
      dir.Write("priv/gettext/default.pot", c.in_template ? c.text : valid_template);
  const std::string target = dir.Write("priv/gettext/de/LC_MESSAGES/default.po",
                                       c.in_template ? std::string(kHeader) : c.text);
  const std::string judged = c.in_template ? pot : target;
  EXPECT_EQ(testsupport::MsgfmtCheck(judged).ok, c.error.empty()) << "msgfmt disagrees";
  EXPECT_EQ(testsupport::Msgcat(judged).ok, c.error.empty()) << "msgcat disagrees";

  PhoenixAdapter adapter(test_util::Services(), dir.path());
  auto strings = adapter.ExtractStrings({pot});
  if (c.in_template) {
    ASSERT_EQ(strings.has_value(), c.error.empty());
    if (!strings) {
      EXPECT_EQ(strings.error().Text(), "failed to extract strings from " + pot + ": " + c.error);
      return;
    }
  }
  ASSERT_TRUE(strings.has_value()) << strings.error().Text();
  std::vector<StringEntry> translations;
  for (const StringEntry& e : *strings) {
    translations.push_back(e);
    translations.back().value = "[de] " + e.value;
  }
  const std::string before = test_util::ReadAll(target);
  auto checked = adapter.CheckUpdate(pot, "de", translations);
  auto updated = adapter.UpdateStrings(pot, "de", translations);
  if (!c.error.empty()) {
    ASSERT_FALSE(checked.has_value());
    ASSERT_FALSE(updated.has_value());
    EXPECT_EQ(checked.error().Text(), target + ": " + c.error);
    EXPECT_EQ(updated.error().Text(), target + ": " + c.error);
    EXPECT_EQ(test_util::ReadAll(target), before) << "nothing written";
    return;
  }
  ASSERT_TRUE(checked.has_value()) << checked.error().Text();
  ASSERT_TRUE(updated.has_value()) << updated.error().Text();
  std::vector<CatalogQuery> queries;
  std::vector<std::string> expected;
  for (const StringEntry& e : translations) {
    auto [context, msgid] = DecodePhoenixKey(e.key);
    queries.push_back(
        {.context = context.empty() ? std::nullopt : std::optional(context), .msgid = msgid});
    expected.push_back(e.value);
  }
  EXPECT_EQ(Shown(target, queries), expected);
}

void PrintTo(const DuplicateCase& c, std::ostream* os) { *os << c.name; }
INSTANTIATE_TEST_SUITE_P(
    Cases, DuplicateMessageTest,
    ::testing::Values(
        DuplicateCase{"TemplateSameMsgid", true,
                      "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                      "#: lib/a.ex:1\nmsgid \"Hello\"\nmsgstr \"\"\n\n"
                      "#: lib/b.ex:2\nmsgid \"Hello\"\nmsgstr \"\"\n",
                      "line 10: duplicate message definition: msgid \"Hello\" (first defined at "
                      "line 6)"},
        DuplicateCase{
            "TemplateSameContextAndMsgid", true,
            "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
            "msgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"\"\n\n"
            "msgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"\"\n",
            "line 9: duplicate message definition: msgctxt \"menu\" msgid \"Open\" (first "
            "defined at line 5)"},
        DuplicateCase{
            "TemplateOneMsgidInTwoContexts", true,
            "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
            "msgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"\"\n\n"
            "msgctxt \"file\"\nmsgid \"Open\"\nmsgstr \"\"\n\nmsgid \"Open\"\nmsgstr \"\"\n",
            ""},
        DuplicateCase{"TargetSameMsgid", false,
                      std::string(kHeader) +
                          "\nmsgid \"Hello\"\nmsgstr \"Hallo\"\n\n#, fuzzy\nmsgid \"Hello\"\n"
                          "msgstr \"Servus\"\n",
                      "line 11: duplicate message definition: msgid \"Hello\" (first defined at "
                      "line 7)"},
        DuplicateCase{"TargetSameContextAndMsgid", false,
                      std::string(kHeader) +
                          "\nmsgctxt \"c\"\nmsgid \"Hello\"\nmsgstr \"x\"\n\nmsgid \"Hello\"\n"
                          "msgstr \"y\"\n\nmsgctxt \"c\"\nmsgid \"Hello\"\nmsgstr \"z\"\n",
                      "line 14: duplicate message definition: msgctxt \"c\" msgid \"Hello\" (first "
                      "defined at line 7)"},
        DuplicateCase{"TargetHelloInAContextOnly", false,
                      std::string(kHeader) + "\nmsgctxt \"c\"\nmsgid \"Hello\"\nmsgstr \"x\"\n",
                      ""}),
    [](const ::testing::TestParamInfo<DuplicateCase>& info) { return info.param.name; });

// The comment lines of each entry of a PO text, by msgid (msgctxt, "|" and msgid for an entry
// with a context): the lines before its msgctxt or msgid line.
std::map<std::string, std::vector<std::string>> CommentsByMessage(const std::string& text) {
  std::map<std::string, std::vector<std::string>> comments;
  std::vector<std::string> pending;
  std::string context;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("#") && !line.starts_with("#~")) {
      pending.push_back(line);
    } else if (line.starts_with("msgctxt ")) {
      context = line.substr(8) + "|";
    } else if (line.starts_with("msgid ")) {
      comments[context + line.substr(6)] = std::exchange(pending, {});
      context.clear();
    } else if (line.empty()) {
      pending.clear();
    }
  }
  return comments;
}

constexpr std::string_view kNotedTemplate = R"(msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"

#. Greets the user
#: lib/app.ex:3
#, c-format
msgid "Hello %s"
msgstr ""

# A translator's note kept from the template
#. Files in the folder
#. (counted)
#: lib/files.ex:12
#, c-format
msgid "%d file"
msgid_plural "%d files"
msgstr[0] ""
msgstr[1] ""

#: lib/menu.ex:9
#, fuzzy, c-format
msgctxt "menu"
msgid "Open %s"
msgstr ""

#: lib/plain.ex:1
msgid "Plain"
msgstr ""
)";

// New entries of a target carry the template's translator comments, extracted comments,
// references and flags (fuzzy left out) line for line as msgmerge writes them, in a target
// updated in place and in one written afresh; msgfmt's format check then holds each translation
// to its msgid's c-format placeholders.
TEST(GettextMergeTest, NewEntriesCarryTheTemplatesCommentsAsMsgmergeWritesThem) {
  ASSERT_TRUE(testsupport::HaveGettextTools());
  const std::vector<StringEntry> translations = {
      Text("Hello %s", "Hallo %s"), Form("%d file", "one", "%d Datei", "%d files"),
      Form("%d file", "other", "%d Dateien", "%d files"),
      Text(EncodePhoenixKey("menu", "Open %s"), "%s öffnen"), Text("Plain", "Schlicht")};
  const std::vector<CatalogQuery> queries = {
      {.msgid = "Hello %s"},
      {.msgid = "%d file", .msgid_plural = "%d files", .count = 1},
      {.msgid = "%d file", .msgid_plural = "%d files", .count = 5},
      {.context = "menu", .msgid = "Open %s"},
      {.msgid = "Plain"}};
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "updated in place" : "written afresh");
    test_util::TempDir dir;
    test_util::CapturedWarnings quiet;
    const std::string pot = dir.Write("priv/gettext/default.pot", kNotedTemplate);
    const std::string target = dir.Path("priv/gettext/de/LC_MESSAGES/default.po");
    // What msgmerge makes of the target as it stood (a bare header when there was none).
    const std::string before =
        std::string(kHeader) + (existing ? "\nmsgid \"Plain\"\nmsgstr \"Alt\"\n" : std::string());
    const std::string merged_from = dir.Write("before.po", before);
    if (existing) dir.Write("priv/gettext/de/LC_MESSAGES/default.po", before);
    testsupport::ToolOutcome merged =
        testsupport::RunTool("msgmerge", {"--no-wrap", "-q", merged_from, pot});
    ASSERT_TRUE(merged.ok) << merged.output;

    PhoenixAdapter adapter(test_util::Services(), dir.path());
    ASSERT_TRUE(adapter.UpdateStrings(pot, "de", translations).has_value());
    // msgmerge also refreshes the references of the entries a target held; only the new ones
    // are compared (in place, the entries of a target keep their comments).
    const std::string written = test_util::ReadAll(target);
    const auto ours = CommentsByMessage(written);
    const auto theirs = CommentsByMessage(merged.output);
    std::vector<std::string> new_messages = {"\"Hello %s\"", "\"%d file\"", "\"menu\"|\"Open %s\""};
    if (!existing) new_messages.push_back("\"Plain\"");
    for (const std::string& message : new_messages) {
      ASSERT_TRUE(ours.contains(message) && theirs.contains(message)) << message << written;
      EXPECT_EQ(ours.at(message), theirs.at(message)) << message << "\n" << written;
    }
    EXPECT_THAT(ours.at("\"%d file\""), ElementsAre("# A translator's note kept from the template",
                                                    "#. Files in the folder", "#. (counted)",
                                                    "#: lib/files.ex:12", "#, c-format"));
    EXPECT_EQ(
        Shown(target, queries),
        (std::vector<std::string>{"Hallo %s", "%d Datei", "%d Dateien", "%s öffnen", "Schlicht"}));
  }
}

// A msgid spelled like the internal key of a message with a context is translated like any
// other, beside the message whose key it spells, in a target updated in place and in a fresh one.
TEST(GettextMergeTest, AMsgidSpelledLikeAContextKeyIsAMessageOfItsOwn) {
  ASSERT_TRUE(testsupport::HaveGettextTools());
  test_util::TempDir dir;
  test_util::CapturedWarnings quiet;
  const std::string spelled = EncodePhoenixKey("menu", "Open");
  const std::string pot =
      dir.Write("priv/gettext/default.pot",
                "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                "msgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"\"\n\nmsgid \"" +
                    spelled + "\"\nmsgstr \"\"\n");
  dir.Write("priv/gettext/de/LC_MESSAGES/default.po", std::string(kHeader));
  PhoenixAdapter adapter(test_util::Services(), dir.path());
  auto strings = adapter.ExtractStrings({pot});
  ASSERT_TRUE(strings.has_value()) << strings.error().Text();
  ASSERT_EQ(strings->size(), 2u);
  for (const std::string language : {"de", "fr"}) {
    SCOPED_TRACE(language);
    std::vector<StringEntry> translations;
    for (const StringEntry& e : *strings) {
      translations.push_back(e);
      translations.back().value = "[" + language + "] " + e.value;
    }
    ASSERT_TRUE(adapter.UpdateStrings(pot, language, translations).has_value());
    const std::string target = dir.Path("priv/gettext/" + language + "/LC_MESSAGES/default.po");
    const std::string text = test_util::ReadAll(target);
    EXPECT_THAT(text, HasSubstr("\nmsgid \"" + spelled + "\"\nmsgstr \"[" + language + "] " +
                                spelled + "\"\n"));
    EXPECT_EQ(text.find("msgctxt \"\""), std::string::npos) << text;
    EXPECT_EQ(
        Shown(target, {{.context = "menu", .msgid = "Open"}, {.msgid = spelled}}),
        (std::vector<std::string>{"[" + language + "] Open", "[" + language + "] " + spelled}));
    // Read back, both are held: nothing is left to send.
    auto keys = adapter.GetExistingKeys({pot}, language);
    ASSERT_TRUE(keys.has_value());
    for (const StringEntry& e : *strings) EXPECT_TRUE(keys->contains(e.key)) << e.key;
  }
}

}  // namespace
}  // namespace velkorin::frameworks::gettext
