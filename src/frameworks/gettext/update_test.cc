/*
 * Runs updates of PO texts and compares the resulting text byte for byte with the one expected,
 * along with the counts of values updated and entries added and the warnings given. Most cases go
 * through the Update helper; those about refused texts call UpdatePOText directly, because they
 * need its error. One test feeds the line helpers by hand, apart from any update. The last runs
 * the same inputs through the write, the check and the plan in both scopes, and demands that they
 * agree. Where warnings matter, the capture is created before the update runs.
 */
#include "frameworks/gettext/update.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "frameworks/adapter_test_support.h"
#include "frameworks/gettext/plurals.h"
#include "frameworks/gettext/po_test_support.h"
#include "frameworks/gettext/reader.h"
#include "frameworks/gettext/strings.h"
#include "frameworks/gettext/update_plan.h"
#include "platform/strings.h"

namespace velkorin::frameworks::gettext {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Collects the warnings of the gettext adapter for one test.
using WarningCapture = test_util::CapturedWarnings;

using test_entries::Form;
using test_entries::kDeHeader;
using test_entries::kRuHeader;
using test_entries::Text;
using test_entries::Update;

TEST(PoUpdateTest, ValuesKeepTheirLineSplit) {
  const std::string before = std::string(kDeHeader) +
                             "\n#. comment\n#: lib/a.ex:1\nmsgid \"Empty\"\nmsgstr \"\"\n"
                             "\nmsgid \"Spread\"\nmsgstr \"\"\n\"Hello \"\n\"world\"\n"
                             "\nmsgid \"Short\"\nmsgstr \"\"\n\"Hello \"\n\"world\"\n"
                             "\nmsgid \"Escapes\"\nmsgstr \"old\"\n";
  WarningCapture warnings;
  // A line keeps as many code points as its old value had, and the last takes the rest. The old
  // "Hello " has 6, so "Bonjour le monde" is cut into "Bonjou" and "r le monde". "Hi" already fits
  // in the first 6, so the second line stays as an empty string and the entry keeps its line
  // count. A line feed inside a value does not split it here: "Escapes" has one line before and
  // one after.
  PoTextUpdate result = Update(before, "de",
                               {Text("Empty", "Leer"), Text("Spread", "Bonjour le monde"),
                                Text("Short", "Hi"), Text("Escapes", "a\nb\tc\"d\\e\r")});
  EXPECT_EQ(result.text, std::string(kDeHeader) +
                             "\n#. comment\n#: lib/a.ex:1\nmsgid \"Empty\"\nmsgstr \"Leer\"\n"
                             "\nmsgid \"Spread\"\nmsgstr \"\"\n\"Bonjou\"\n\"r le monde\"\n"
                             "\nmsgid \"Short\"\nmsgstr \"\"\n\"Hi\"\n\"\"\n"
                             "\nmsgid \"Escapes\"\nmsgstr \"a\\nb\\tc\\\"d\\\\e\\r\"\n");
  // The count is per msgstr, not per line: "Spread" changes two lines and adds one.
  EXPECT_EQ(result.updated, 4);
  EXPECT_EQ(result.added, 0);
  EXPECT_THAT(warnings.lines, IsEmpty()) << "the header matches the table";
}

TEST(PoUpdateTest, MissingSlotsAreInsertedIntoTheirEntry) {
  const std::string before = std::string(kRuHeader) +
                             "\nmsgid \"%{count} file\"\nmsgid_plural \"%{count} files\"\n"
                             "msgstr[0] \"old one\"\nmsgstr[1] \"old few\"\n"
                             "\nmsgid \"Next\"\nmsgstr \"Далее\"\n";
  // The entry has slots 0 and 1, and the form "many" takes slot 2. With no later slot to go
  // before, the new line is inserted at the entry's end, which lies ahead of the blank line before
  // "Next".
  PoTextUpdate result = Update(before, "ru",
                               {Form("%{count} file", "one", "%{count} файл"),
                                Form("%{count} file", "few", "%{count} файла"),
                                Form("%{count} file", "many", "%{count} файлов")});
  EXPECT_EQ(result.text, std::string(kRuHeader) +
                             "\nmsgid \"%{count} file\"\nmsgid_plural \"%{count} files\"\n"
                             "msgstr[0] \"%{count} файл\"\nmsgstr[1] \"%{count} файла\"\n"
                             "msgstr[2] \"%{count} файлов\"\n"
                             "\nmsgid \"Next\"\nmsgstr \"Далее\"\n");
  // An inserted slot counts as a written value when the plan has a text for it; a slot padded with
  // an empty string would not.
  EXPECT_EQ(result.updated, 3);

  // An entry without msgstr gets one at its end; a file ending inside an entry too.
  PoTextUpdate open = Update("msgid \"a\"\n\nmsgid \"b\"", "de", {Text("a", "A"), Text("b", "B")});
  // The new msgstr of "a" goes before the blank line, so it stays with its msgid. Singular entries
  // need no slots, so no header is added to a file without one, and the missing final line feed
  // stays missing.
  EXPECT_EQ(open.text, "msgid \"a\"\nmsgstr \"A\"\n\nmsgid \"b\"\nmsgstr \"B\"");
  EXPECT_EQ(open.updated, 2);
}

TEST(PoUpdateTest, AnEntryThatChangedKindIsRewrittenInItsNewKind) {
  // Plural forms for a singular entry: msgid_plural and the slots replace the msgstr, so that
  // msgfmt can still read the file.
  const std::string singular =
      std::string(kDeHeader) + "\n#, fuzzy\nmsgid \"%{count} file\"\nmsgstr \"eine Datei\"\n";
  StringEntry one = Form("%{count} file", "one", "%{count} Datei");
  // Just one entry of the group carries the plural source, which is enough: the first non-empty
  // one is taken. With none, msgid_plural would repeat the msgid.
  one.plural_source = "%{count} files";
  PoTextUpdate to_plural =
      Update(singular, "de", {one, Form("%{count} file", "other", "%{count} Dateien")});
  // The msgstr line is removed and its position serves every insertion, so msgid_plural, slot 0
  // and slot 1 come out in the order they were planned. Values were written, so the fuzzy flag
  // goes, and its line with it, as no other flag is left.
  EXPECT_EQ(to_plural.text, std::string(kDeHeader) +
                                "\nmsgid \"%{count} file\"\nmsgid_plural \"%{count} files\"\n"
                                "msgstr[0] \"%{count} Datei\"\nmsgstr[1] \"%{count} Dateien\"\n");
  EXPECT_EQ(to_plural.updated, 2);

  // Both msgid_plural and msgstr[1] spread over two lines, so five lines must go for one msgstr to
  // replace them. The obsolete entry follows with no blank line between, and must not be taken for
  // part of this one.
  const std::string plural = std::string(kDeHeader) +
                             "\nmsgid \"Item\"\nmsgid_plural \"\"\n\"Items\"\n"
                             "msgstr[0] \"Element\"\nmsgstr[1] \"\"\n\"Elemente\"\n"
                             "#~ msgid \"Gone\"\n";
  PoTextUpdate to_singular = Update(plural, "de", {Text("Item", "Eintrag")});
  EXPECT_EQ(to_singular.text,
            std::string(kDeHeader) + "\nmsgid \"Item\"\nmsgstr \"Eintrag\"\n#~ msgid \"Gone\"\n");
  EXPECT_EQ(to_singular.updated, 1);
}

TEST(PoUpdateTest, FuzzyGoesOnlyWithAWrittenValue) {
  // The header entry is fuzzy too and stays so, since no key is written into it. "Mixed" has a
  // second flag, so its flag line survives without fuzzy and with its spacing normalized, while
  // the previous msgid on the "#|" line goes along with the flag.
  const std::string before =
      "#, fuzzy\nmsgid \"\"\nmsgstr \"\"\n\"Plural-Forms: nplurals=1; plural=0;\\n\"\n"
      "#, fuzzy\nmsgid \"Alone\"\nmsgstr \"x\"\n"
      "\n#: lib/a.ex:3\n#,   fuzzy,elixir-format\n#| msgid \"Olde\"\nmsgid \"Mixed\"\nmsgstr "
      "\"y\"\n"
      "\n#, fuzzy\nmsgid \"%{n} day\"\nmsgid_plural \"%{n} days\"\nmsgstr[0] \"old\"\n"
      "\n#, elixir-format\nmsgid \"Plain\"\nmsgstr \"z\"\n";
  WarningCapture warnings;
  // For ja the form one has no slot: nothing is written there, so the entry stays fuzzy.
  PoTextUpdate result = Update(before, "ja",
                               {Text("Alone", "A"), Text("Mixed", "M"),
                                Form("%{n} day", "one", "1 day"), Text("Plain", "P")});
  EXPECT_EQ(result.text,
            "#, fuzzy\nmsgid \"\"\nmsgstr \"\"\n\"Plural-Forms: nplurals=1; plural=0;\\n\"\n"
            "msgid \"Alone\"\nmsgstr \"A\"\n"
            "\n#: lib/a.ex:3\n#, elixir-format\nmsgid \"Mixed\"\nmsgstr \"M\"\n"
            "\n#, fuzzy\nmsgid \"%{n} day\"\nmsgid_plural \"%{n} days\"\nmsgstr[0] \"old\"\n"
            "\n#, elixir-format\nmsgid \"Plain\"\nmsgstr \"P\"\n");
  // Slot 0 of the plural entry exists but has no planned text, so it is left as it was and adds
  // nothing to the count.
  EXPECT_EQ(result.updated, 3);
  EXPECT_THAT(warnings.lines, ElementsAre(HasSubstr("no msgstr slot accepting CLDR form \"one\"")));
}

TEST(PoUpdateTest, FinalLineFeedAndHeaderWarning) {
  struct Case {
    std::string before;
    std::vector<StringEntry> entries;
    std::string after;
  };
  // Writing into an existing entry leaves the end of the file as it was, with or without a line
  // feed. Appending cannot: the open last line is ended first, a blank line separates the new
  // entry, and the text then ends in a line feed.
  const Case cases[] = {
      {"msgid \"a\"\nmsgstr \"x\"", {Text("a", "A")}, "msgid \"a\"\nmsgstr \"A\""},
      {"msgid \"a\"\nmsgstr \"x\"\n", {Text("a", "A")}, "msgid \"a\"\nmsgstr \"A\"\n"},
      {"msgid \"a\"\nmsgstr \"x\"",
       {Text("b", "B")},
       "msgid \"a\"\nmsgstr \"x\"\n\nmsgid \"b\"\nmsgstr \"B\"\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Update(c.before, "de", c.entries).text, c.after);

  WarningCapture warnings;
  Update(std::string(kDeHeader), "de", {Text("a", "A")});
  EXPECT_THAT(warnings.lines, IsEmpty());
  // The declared rule means the same but lacks the parentheses. The comparison ignores white space
  // alone, so it stops at "n" against "(" and the values count as different. The header still
  // stays, because a singular entry needs no slots and 0 is not more than the 2 declared.
  Update("msgid \"\"\nmsgstr \"\"\n\"Plural-Forms: nplurals=2; plural=n != 1;\\n\"\n", "de",
         {Text("a", "A")});
  EXPECT_THAT(warnings.lines,
              ElementsAre("Warning: priv/gettext/x/LC_MESSAGES/default.po declares Plural-Forms "
                          "\"nplurals=2; plural=n != 1;\" but canonical for \"de\" is "
                          "\"nplurals=2; plural=(n != 1);\"; leaving header unchanged\n"));
}

TEST(PoUpdateTest, UntouchedLinesKeepTheirBytes) {
  // The value "Hallo" is split 3 and 2, so "Servus" becomes "Ser" and "vus". The "#|" line stays
  // because the entry is not fuzzy: a previous msgid is removed only together with a fuzzy flag.
  // The obsolete entry in the middle and "Keep" have no key among the entries given.
  const std::string before =
      "# Translator comment\r\nmsgid \"\"\r\nmsgstr \"\"\r\n\"Language: de\\n\"\r\n"
      "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\r\n\r\n"
      "#. extracted\r\n#: lib/a.ex:1 lib/b.ex:2\r\n#| msgid \"Hallo\"\r\nmsgid \"Hello\"\r\n"
      "msgstr \"\"\r\n\"Hal\"\r\n\"lo\"\r\n\r\n"
      "#~ msgid \"Gone\"\r\n#~ msgstr \"Weg\"\r\n\r\n"
      "msgid \"Keep\"\r\nmsgstr \"Behalten\"\r\n";
  PoTextUpdate result = Update(before, "de", {Text("Hello", "Servus")});
  EXPECT_EQ(result.text,
            "# Translator comment\r\nmsgid \"\"\r\nmsgstr \"\"\r\n\"Language: de\\n\"\r\n"
            "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\r\n\r\n"
            "#. extracted\r\n#: lib/a.ex:1 lib/b.ex:2\r\n#| msgid \"Hallo\"\r\nmsgid \"Hello\"\r\n"
            "msgstr \"\"\r\n\"Ser\"\r\n\"vus\"\r\n\r\n"
            "#~ msgid \"Gone\"\r\n#~ msgstr \"Weg\"\r\n\r\n"
            "msgid \"Keep\"\r\nmsgstr \"Behalten\"\r\n");
}

TEST(PoUpdateTest, EntriesWithoutBlankLinesAreUpdatedApart) {
  // The "#, fuzzy" line directly after msgstr[0] belongs to "b". The entry "a" must therefore end
  // before it, or its new msgstr[1] would land between the flag and the msgid of "b".
  const std::string before =
      "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"x\"\n#, fuzzy\nmsgid \"b\"\nmsgstr \"y\"\n";
  WarningCapture warnings;
  // The form "other" takes slot 1, so 2 slots are needed against the 0 of a file that declares
  // none, and the rule for de has 2.
  PoTextUpdate result =
      Update(before, "de", {Form("a", "one", "1"), Form("a", "other", "n"), Text("b", "B")});
  // Plural slots need a Plural-Forms header, which a file without one gets first.
  EXPECT_EQ(result.text,
            "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
            "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n\n"
            "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"1\"\nmsgstr[1] \"n\"\n"
            "msgid \"b\"\nmsgstr \"B\"\n");
  EXPECT_EQ(result.added, 0) << "b was found, not appended a second time";
}

TEST(PoUpdateTest, CraftedCountsFailNamingTheFile) {
  WarningCapture warnings;
  // The first text is refused while its header is read, the second while its entries are parsed.
  // Both must fail before slots are planned, since filling an entry inserts a line for each slot
  // it lacks up to the highest count.
  for (std::string_view text :
       {"msgid \"\"\nmsgstr \"\"\n\"Plural-Forms: nplurals=100000000; plural=n;\\n\"\n",
        "msgid \"a\"\nmsgid_plural \"b\"\nmsgstr[4000000000] \"x\"\n"}) {
    auto result = UpdatePOText(text, "de", {Form("a", "one", "1")}, "t/de.po", {});
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_THAT(result.error().Text(), HasSubstr("t/de.po: "));
  }
}

TEST(PoUpdateTest, LineTools) {
  std::vector<std::string> lines = {"msgstr \"\"", "\"Hello \"", "\"world\"  ", "x"};
  // The spaces after the closing quote of the third line are not kept when it is rewritten.
  ReplacePOValueLines(lines, {0, 1, 2}, "Bonjour le monde");
  EXPECT_THAT(lines, ElementsAre("msgstr \"\"", "\"Bonjou\"", "\"r le monde\"", "x"));
  // With no positions there is nowhere to put the value, and the lines stay as they are.
  ReplacePOValueLines(lines, {}, "ignored");
  EXPECT_EQ(lines[1], "\"Bonjou\"");

  // Lengths are in code points, not bytes: each of these letters takes two bytes in UTF-8. The
  // last length is not a limit, so its 0 still receives the remaining "ß".
  EXPECT_THAT(SplitByLengths("äöüß", {1, 2, 0}), ElementsAre("ä", "öü", "ß"));
  // There is one piece per length even when the text runs out early.
  EXPECT_THAT(SplitByLengths("ab", {5, 5}), ElementsAre("ab", ""));
  // Each byte that is not valid UTF-8 counts as one code point, so 2 covers "a" and the first such
  // byte. The literal is broken before "b" because b is a hexadecimal digit and would otherwise
  // extend the escape.
  EXPECT_THAT(SplitByLengths("a\xff\xfe"
                             "b",
                             {2, 0}),
              ElementsAre("a\xff",
                          "\xfe"
                          "b"));

  EXPECT_THAT(BuildPOValueLines("msgstr[2] ", "a\nb"),
              ElementsAre("msgstr[2] \"\"", "\"a\\n\"", "\"b\""));

  struct Strip {
    std::string_view line;
    std::optional<std::string> result;
  };
  // An empty result means no flag is left and the line can go; nullopt means there was no fuzzy
  // flag to take off. The last line is a translator comment, where the word is plain text.
  const Strip strips[] = {{"#, fuzzy", ""},
                          {"  #, fuzzy , elixir-format,,c-format", "#, elixir-format, c-format"},
                          {"#, elixir-format", std::nullopt},
                          {"# fuzzy", std::nullopt}};
  for (const Strip& s : strips) EXPECT_EQ(StripFuzzyFromFlagLine(s.line), s.result) << s.line;

  const std::vector<std::string_view> header = {"msgid \"\"", "msgstr \"\"",
                                                " \"Plural-Forms:  nplurals= 3 ; plural=n;\\n\" "};
  EXPECT_EQ(FileHeaderPluralForms(header), "nplurals= 3 ; plural=n;");
  EXPECT_EQ(FileHeaderNPlurals(header).value(), 3);
  // A count that is no number, is zero or is absent gives a successful result holding nothing,
  // unlike a count above the limit, which is an error. The planner reads nothing as 0 forms.
  EXPECT_EQ(FileHeaderNPlurals({"\"Plural-Forms: nplurals=x; plural=0;\\n\""}).value(),
            std::nullopt);
  EXPECT_EQ(FileHeaderNPlurals({"\"Plural-Forms: nplurals=0;\""}).value(), std::nullopt);
  EXPECT_EQ(FileHeaderNPlurals({"msgid \"a\""}).value(), std::nullopt);
}

TEST(PoUpdateTest, AFuzzyValueIsWrittenAfreshAtItsOwnLineBreaks) {
  const std::string before =
      std::string(kDeHeader) +
      "\n#, elixir-format\n#, fuzzy\n#| msgid \"Two\"\nmsgid \"Two lines\"\nmsgstr \"\"\n"
      "\"Zwei \"\n\"Zeilen früher\"\n"
      "\n#, fuzzy\nmsgid \"Plural\"\nmsgid_plural \"Plurals\"\nmsgstr[0] \"\"\n\"a\"\n"
      "msgstr[1] \"b\"\n";
  // Kept in the old split, the first value would be cut after the 5 code points of "Zwei ", into
  // "Erste" and " Zeile\nzweite Zeile". Written afresh, it breaks after its own line feed, and
  // "Eins" takes one line where the old slot had two. The flags stand on two lines, and just the
  // one holding fuzzy disappears.
  PoTextUpdate result = Update(before, "de",
                               {Text("Two lines", "Erste Zeile\nzweite Zeile"),
                                Form("Plural", "one", "Eins"), Form("Plural", "other", "Viele")});
  EXPECT_EQ(result.text, std::string(kDeHeader) +
                             "\n#, elixir-format\nmsgid \"Two lines\"\nmsgstr \"\"\n"
                             "\"Erste Zeile\\n\"\n\"zweite Zeile\"\n"
                             "\nmsgid \"Plural\"\nmsgid_plural \"Plurals\"\nmsgstr[0] \"Eins\"\n"
                             "msgstr[1] \"Viele\"\n");
  EXPECT_EQ(result.updated, 3);
}

TEST(PoUpdateTest, WrittenLinesTakeTheFilesCRLF) {
  const std::string before =
      "msgid \"\"\r\nmsgstr \"\"\r\n\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\r\n\r\n"
      "#, fuzzy\r\nmsgid \"a\"\r\nmsgid_plural \"as\"\r\nmsgstr[0] \"x\"\r\n\r\n"
      "msgid \"b\"\r\nmsgstr \"y\"";
  // The line ending is taken from the first line of the text. It applies to the inserted
  // msgstr[1], to the appended entries and to the last line of "b", which had no ending before.
  PoTextUpdate result = Update(before, "de",
                               {Form("a", "one", "A"), Form("a", "other", "As"), Text("b", "B"),
                                Text("c", "C"), Text("d", "D")});
  EXPECT_EQ(result.text,
            "msgid \"\"\r\nmsgstr \"\"\r\n\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\r\n\r\n"
            "msgid \"a\"\r\nmsgid_plural \"as\"\r\nmsgstr[0] \"A\"\r\nmsgstr[1] \"As\"\r\n\r\n"
            "msgid \"b\"\r\nmsgstr \"B\"\r\n\r\nmsgid \"c\"\r\nmsgstr \"C\"\r\n\r\n"
            "msgid \"d\"\r\nmsgstr \"D\"\r\n");
}

// A check must refuse exactly what the update refuses and give the same warnings, in the same
// order, for every way a target can be written: in place, appended, revived, changing kind, with
// a header that gets more slots, empty, or refused. The check plans the plural entries alone:
// that plan must drop the same translations and decide the header as the whole one does, and
// the text written must lack exactly the translations the plan drops.
TEST(PoUpdateTest, ACheckAgreesWithTheUpdate) {
  const std::string plural_de = std::string(kDeHeader) +
                                "\nmsgid \"%{n} file\"\nmsgid_plural \"%{n} files\"\n"
                                "msgstr[0] \"\"\nmsgstr[1] \"\"\n";
  // In de the forms "few" and "many" have no slot, so one translation is dropped from an entry in
  // the file or appended, and one from another key. "Plain" is singular and falls outside the
  // plural scope. The values all differ, so finding one in the text tells which entry was written.
  const std::vector<StringEntry> plural_entries = {
      Form("%{n} file", "one", "%{n} Datei"),     Form("%{n} file", "few", "dropped"),
      Form("%{n} file", "other", "%{n} Dateien"), Text("Plain", "Schlicht"),
      Form("New %{n}", "many", "dropped too"),    Form("New %{n}", "one", "Neu")};
  struct Case {
    std::string name;
    std::string text;
    std::string language;
    std::vector<StringEntry> entries;
  };
  // The texts meant to be refused come with a singular entry alone, which the plural scope leaves
  // out. Both scopes can then agree only because the text is examined before any entry is looked
  // at. The blank target takes the separate path that writes a file whole and makes no header
  // decision.
  const std::vector<Case> cases = {
      {"in place and appended", plural_de, "de", plural_entries},
      {"no header", "msgid \"%{n} file\"\nmsgid_plural \"%{n} files\"\nmsgstr[0] \"\"\n", "de",
       plural_entries},
      {"header of another rule",
       std::string(kRuHeader) + "\nmsgid \"Plain\"\nmsgstr \"\"\n",
       "de",
       {Text("Plain", "Schlicht")}},
      {"too few slots declared",
       "msgid \"\"\nmsgstr \"\"\n\"Plural-Forms: nplurals=1; plural=0;\\n\"\n", "ru",
       plural_entries},
      {"obsolete entry revived",
       std::string(kDeHeader) + "\n#~ msgid \"New %{n}\"\n#~ msgid_plural \"New\"\n"
                                "#~ msgstr[0] \"\"\n",
       "de", plural_entries},
      {"revived and fuzzy without a header, CRLF",
       "#, fuzzy\r\nmsgid \"%{n} file\"\r\nmsgid_plural \"%{n} files\"\r\nmsgstr[0] \"\"\r\n\r\n"
       "#, fuzzy\r\n#~ msgid \"New %{n}\"\r\n#~ msgstr \"Alt\"\r\n",
       "ru", plural_entries},
      {"kinds changed both ways",
       std::string(kDeHeader) + "\nmsgid \"%{n} file\"\nmsgstr \"eine\"\n\nmsgid \"Plain\"\n"
                                "msgid_plural \"Plains\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n",
       "de", plural_entries},
      {"empty target", "  \n", "de", plural_entries},
      {"duplicate message",
       std::string(kDeHeader) + "\nmsgid \"A\"\nmsgstr \"\"\n\nmsgid \"A\"\n"
                                "msgstr \"\"\n",
       "de",
       {Text("A", "B")}},
      {"latin-1 header",
       "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n",
       "de",
       {Text("A", "B")}},
      {"nplurals above the slots",
       "msgid \"\"\nmsgstr \"\"\n\"Plural-Forms: nplurals=40; plural=n;\\n\"\n",
       "de",
       {Text("A", "B")}},
      {"unclosed string",
       std::string(kDeHeader) + "\nmsgid \"A\nmsgstr \"\"\n",
       "de",
       {Text("A", "B")}},
  };
  const std::string path = "priv/gettext/x/LC_MESSAGES/default.po";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> update_warnings, check_warnings;
    // The error strings stay empty on success, so comparing them also catches a text that just one
    // of the two refuses.
    std::string update_error, check_error, written;
    {
      WarningCapture warnings;
      auto updated = UpdatePOText(c.text, c.language, c.entries, path, {});
      if (!updated) update_error = updated.error().Text();
      if (updated) written = updated->text;
      update_warnings = warnings.lines;
    }
    {
      WarningCapture warnings;
      auto checked = CheckPOTextUpdate(c.text, c.language, c.entries, path);
      if (!checked) check_error = checked.error().Text();
      check_warnings = warnings.lines;
    }
    EXPECT_EQ(check_error, update_error);
    EXPECT_EQ(check_warnings, update_warnings);

    auto whole = PlanPOTextUpdate(c.text, c.language, c.entries, path);
    auto plural =
        PlanPOTextUpdate(c.text, c.language, c.entries, path, PoPlanScope::kPluralEntries);
    // This must stop the test on a mismatch: the lines below read both plans, and only the whole
    // one is tested for a value.
    ASSERT_EQ(plural.has_value(), whole.has_value());
    if (!whole) continue;
    // The lists hold pointers into the same entries, so equality means the same translations in
    // the same order, not merely equal texts.
    EXPECT_EQ(plural->unplaced, whole->unplaced);
    EXPECT_EQ(plural->header.set_plural_forms, whole->header.set_plural_forms);
    EXPECT_EQ(plural->header.nplurals, whole->header.nplurals);
    // The loop variable has to be a reference: its address is looked up among the plan's pointers,
    // and a copy would match none of them.
    for (const StringEntry& e : c.entries) {
      const bool dropped =
          std::find(whole->unplaced.begin(), whole->unplaced.end(), &e) != whole->unplaced.end();
      EXPECT_EQ(written.find(FormatPOString(e.value)) == std::string::npos, dropped)
          << e.key << " " << e.plural_form;
    }
  }
}

}  // namespace
}  // namespace velkorin::frameworks::gettext
