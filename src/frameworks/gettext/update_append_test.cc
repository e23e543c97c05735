// The entries an update writes whole into a target: keys the target lacks, appended in key
// order; obsolete ("#~") entries of a key, revived in place; and the template's comments and
// flags that each such entry carries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "frameworks/adapter_test_support.h"
#include "frameworks/gettext/po_test_support.h"
#include "frameworks/gettext/reader.h"
#include "frameworks/gettext/update.h"
#include "frameworks/gettext/update_plan.h"

namespace velkorin::frameworks::gettext {
namespace {

using test_entries::Form;
using test_entries::kDeHeader;
using test_entries::kRuHeader;
using test_entries::Text;
using test_entries::Update;
using WarningCapture = test_util::CapturedWarnings;

TEST(PoUpdateTest, NewKeysAreAppendedSorted) {
  // The text ends without a line feed, so rendering has to end the Hello line itself before the
  // blank separator; otherwise the first appended entry would run on from it.
  const std::string before = std::string(kRuHeader) + "\nmsgid \"Hello\"\nmsgstr \"Привет\"";
  // Only the "one" and "other" forms of this key are given. In Russian they take slots 0 and 2, so
  // slot 1 must come out as an empty msgstr rather than be skipped.
  StringEntry one = Form("%{n} item", "one", "%{n} предмет");
  one.plural_source = "%{n} items";
  PoTextUpdate result =
      Update(before, "ru",
             {Text("Zebra", "Зебра"), one, Form("%{n} item", "other", "%{n} предметов"),
              Text("Hello", "Здравствуйте"), Text(EncodePhoenixKey("menu", "Open"), "Открыть")});
  // Order follows the whole encoded key, not the msgid: "Open" alone would sort before "Zebra",
  // but with its context "menu" it comes last.
  EXPECT_EQ(result.text, std::string(kRuHeader) +
                             "\nmsgid \"Hello\"\nmsgstr \"Здравствуйте\"\n"
                             "\nmsgid \"%{n} item\"\nmsgid_plural \"%{n} items\"\n"
                             "msgstr[0] \"%{n} предмет\"\nmsgstr[1] \"\"\n"
                             "msgstr[2] \"%{n} предметов\"\n"
                             "\nmsgid \"Zebra\"\nmsgstr \"Зебра\"\n"
                             "\nmsgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"Открыть\"\n");
  EXPECT_EQ(result.updated, 1);
  // The two forms of the plural key count separately: Zebra, "one", "other" and Open make 4,
  // though three PO entries are appended. Hello, already in the file, counts as updated instead.
  EXPECT_EQ(result.added, 4);

  // A file declaring more slots than the table gets them on appended plural entries.
  WarningCapture warnings;
  // German needs two slots and the header declares three, which is enough, so the header stays and
  // the entry is padded to its count.
  PoTextUpdate wide =
      Update("msgid \"\"\nmsgstr \"\"\n\"Plural-Forms: nplurals=3; plural=n;\\n\"\n", "de",
             {Form("k", "one", "1"), Form("k", "other", "n")});
  // "one" goes to slot 0, "other" to slot 1, and slot 2 is left empty. With no plural source set
  // here, msgid_plural repeats the key.
  EXPECT_EQ(
      wide.text,
      "msgid \"\"\nmsgstr \"\"\n\"Plural-Forms: nplurals=3; plural=n;\\n\"\n"
      "\nmsgid \"k\"\nmsgid_plural \"k\"\nmsgstr[0] \"1\"\nmsgstr[1] \"n\"\nmsgstr[2] \"\"\n");
}

TEST(PoUpdateTest, ObsoleteEntriesComeBackInPlace) {
  // Two obsolete entries follow each other with no blank line, so the revival must find where
  // "Old" ends and leave "Other" untouched.
  const std::string before = std::string(kDeHeader) +
                             "\n# kept translator note\n#. old note\n#, fuzzy\n#~| msgid \"Olde\"\n"
                             "#~ msgid \"Old\"\n#~ msgstr \"Alt\"\n#~ msgid \"Other\"\n"
                             "#~ msgstr \"Anders\"\n";
  StringEntry old = Text("Old", "Wieder da");
  old.comment = "new note";
  PoTextUpdate result = Update(before, "de", {old});
  // The fuzzy flag and the previous msgid go with the obsolete lines. The new entry's closing line
  // feed is dropped before insertion, so no blank line appears ahead of "Other".
  EXPECT_EQ(result.text, std::string(kDeHeader) +
                             "\n# kept translator note\n#. new note\nmsgid \"Old\"\n"
                             "msgstr \"Wieder da\"\n#~ msgid \"Other\"\n#~ msgstr \"Anders\"\n");
  // A revived entry counts as added, not updated, although the file held it in obsolete form.
  EXPECT_EQ(result.added, 1);
}

// An entry written whole (appended, revived from "#~" or in a blank file) carries the
// template's comments and flags as msgmerge writes a new entry; the template is asked once, and
// only when such an entry is written. Without notes an entry keeps its own comment.
TEST(PoUpdateTest, EntriesWrittenWholeCarryTheTemplateNotes) {
  const std::string open_key = EncodePhoenixKey("menu", "Open");
  PoNotesByKey template_notes;
  // The empty translator comment must yield a bare "#" line, and each references string keeps a
  // line of its own even when it lists several places.
  template_notes["%d file"] = {.translator_comments = {"a note", ""},
                               .extracted_comments = {"Files in the folder"},
                               .references = {"lib/a.ex:1 lib/b.ex:2", "lib/c.ex:3"},
                               .flags = {"c-format"}};
  template_notes[open_key] = {.references = {"lib/menu.ex:9"}, .flags = {"elixir-format"}};
  // No references are given here, so the revived entry must lose the file's old "#:" line rather
  // than keep it.
  template_notes["Old"] = {.extracted_comments = {"new note"}, .flags = {"elixir-format"}};
  int asked = 0;
  std::set<std::string> asked_keys;
  // The keys arrive as views, so they are copied into strings that can still be compared after the
  // update returns. The returned pointer refers to the map above, which outlives every call.
  const PoNotesSource notes = [&](const std::unordered_set<std::string_view>& keys) {
    ++asked;
    asked_keys.insert(keys.begin(), keys.end());
    return &template_notes;
  };
  auto update = [&](std::string_view text, const std::vector<StringEntry>& entries) {
    // The default clock reading is enough because no expectation looks at a header date. A failed
    // update is reported and yields an empty text, so the remaining cases still run.
    auto result = UpdatePOText(text, "de", entries, "de.po", {}, &notes);
    EXPECT_TRUE(result.has_value()) << result.error().Text();
    return result.value_or(PoTextUpdate{}).text;
  };
  // The template map has no notes for "Plain", so its own comment is expected as the "#." line,
  // even though a notes source is supplied.
  StringEntry commented = Text("Plain", "Schlicht");
  commented.comment = "own comment";

  // An empty asked_keys means that the notes source must not be called at all, not that it is
  // called with no keys.
  struct Case {
    std::string name;
    std::string before;
    std::vector<StringEntry> entries;
    std::string after;
    std::set<std::string> asked_keys;
  };
  // In the first case Hello is filled in place and so is missing from the asked keys, while
  // "Plain" is asked for although the template lacks it.
  const std::vector<Case> cases = {
      {"appended",
       std::string(kDeHeader) + "\nmsgid \"Hello\"\nmsgstr \"\"\n",
       {Text("Hello", "Hallo"), Form("%d file", "one", "%d Datei"),
        Form("%d file", "other", "%d Dateien"), Text(EncodePhoenixKey("menu", "Open"), "Öffnen"),
        commented},
       std::string(kDeHeader) +
           "\nmsgid \"Hello\"\nmsgstr \"Hallo\"\n"
           "\n# a note\n#\n#. Files in the folder\n#: lib/a.ex:1 lib/b.ex:2\n#: lib/c.ex:3\n"
           "#, c-format\nmsgid \"%d file\"\nmsgid_plural \"%d file\"\nmsgstr[0] \"%d Datei\"\n"
           "msgstr[1] \"%d Dateien\"\n"
           "\n#. own comment\nmsgid \"Plain\"\nmsgstr \"Schlicht\"\n"
           "\n#: lib/menu.ex:9\n#, elixir-format\nmsgctxt \"menu\"\nmsgid \"Open\"\n"
           "msgstr \"Öffnen\"\n",
       {"%d file", "Plain", EncodePhoenixKey("menu", "Open")}},
      {"revived: its translator comment stays, the rest is the template's",
       std::string(kDeHeader) +
           "\n# kept translator note\n#. old note\n#: lib/old.ex:1\n#, fuzzy, c-format\n"
           "#~| msgid \"Olde\"\n#~ msgid \"Old\"\n#~ msgstr \"Alt\"\n",
       {Text("Old", "Wieder da")},
       std::string(kDeHeader) +
           "\n# kept translator note\n#. new note\n#, elixir-format\nmsgid \"Old\"\n"
           "msgstr \"Wieder da\"\n",
       {"Old"}},
      {"every key in place: the template is not read",
       std::string(kDeHeader) + "\nmsgid \"Hello\"\nmsgstr \"\"\n",
       {Text("Hello", "Hallo")},
       std::string(kDeHeader) + "\nmsgid \"Hello\"\nmsgstr \"Hallo\"\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter and key set are shared through the lambda's captures, so without this reset one
    // case's request would count towards the next.
    asked = 0;
    asked_keys.clear();
    EXPECT_EQ(update(c.before, c.entries), c.after);
    // Three keys in the first case still make one call, since they are requested as a single set.
    EXPECT_EQ(asked, c.asked_keys.empty() ? 0 : 1);
    EXPECT_EQ(asked_keys, c.asked_keys);
  }

  // A blank target is written like a new file, every entry with its notes.
  const std::string fresh = update("\n", {Text(EncodePhoenixKey("menu", "Open"), "Öffnen")});
  // Just the end is compared, which leaves the generated header out of the test. The final blank
  // line is expected because a fresh file puts one after each entry, unlike an appended entry.
  EXPECT_TRUE(
      fresh.ends_with("\n#: lib/menu.ex:9\n#, elixir-format\nmsgctxt \"menu\"\n"
                      "msgid \"Open\"\nmsgstr \"Öffnen\"\n\n"))
      << fresh;
}

}  // namespace
}  // namespace velkorin::frameworks::gettext
