/*
 * Tests the PO writer from the inside out: first the slot plans and their warnings, then the text
 * of single entries, the header, a whole file against a golden copy, and the clock reading. The
 * first two tests run tables of cases, each pairing a language and a group with the exact result
 * expected. Dates come from FixedClock, so the expected header text does not depend on when or
 * where the tests run; only the last test also reads the real clock.
 */
#include "frameworks/gettext/writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frameworks/adapter_test_support.h"
#include "frameworks/gettext/po_test_support.h"
#include "frameworks/gettext/reader.h"

namespace velkorin::frameworks::gettext {
namespace {

using test_entries::Form;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Collects the warnings of the gettext adapter for one test.
using WarningCapture = test_util::CapturedWarnings;

// 2026-06-17 17:38 UTC, read in a zone two hours ahead.
PoClockReading FixedClock() {
  // The moment is stored in UTC and the offset beside it, so a header made from this reading must
  // show 19:38+0200, not 17:38.
  return PoClockReading{
      .time = std::chrono::system_clock::time_point(std::chrono::seconds(1781717880)),
      .utc_offset = std::chrono::hours(2)};
}

// Checks which text lands in which slot, the highest slot and the exact warning lines. The groups
// cover slots that accept several forms, forms no slot accepts, tags that override a slot, and
// repeated forms.
TEST(PoWriterTest, SlotPlans) {
  using Slots = std::map<int64_t, std::string>;
  struct Case {
    const char* language;
    std::vector<StringEntry> group;
    Slots slots;
    int64_t highest;
    std::vector<std::string> warnings;
  };
  // Japanese has a single slot that takes other, so a text for one has nowhere to go and must be
  // reported.
  const std::string drop_one =
      "Warning: language \"ja\" has no msgstr slot accepting CLDR form \"one\"; dropping "
      "translation\n";
  const Case cases[] = {
      {"de", {Form("k", "one", "1"), Form("k", "other", "n")}, {{0, "1"}, {1, "n"}}, 1, {}},
      // Slot 2 takes many first, then other.
      {"ru", {Form("k", "one", "1"), Form("k", "other", "n")}, {{0, "1"}, {2, "n"}}, 2, {}},
      {"ru",
       {Form("k", "one", "1"), Form("k", "few", "f"), Form("k", "many", "m"),
        Form("k", "other", "o")},
       {{0, "1"}, {1, "f"}, {2, "m"}},
       2,
       {}},
      {"ja", {Form("k", "one", "1"), Form("k", "other", "n")}, {{0, "n"}}, 0, {drop_one}},
      // ka's slot accepts one too, but other comes first: no warning.
      {"ka", {Form("k", "one", "1"), Form("k", "other", "n")}, {{0, "n"}}, 0, {}},
      // pt: slot 1 takes other; the many text is not written, without a warning.
      {"pt", {Form("k", "many", "m"), Form("k", "other", "o")}, {{1, "o"}}, 1, {}},
      {"xx",
       {Form("k", "few", "f"), Form("k", "one", "1"), Form("k", "other", "n")},
       {{0, "1"}, {1, "n"}},
       1,
       {"Warning: language \"xx\" has no msgstr slot accepting CLDR form \"few\"; dropping "
        "translation\n"}},
      {"en",
       {Form("k", "one", "1"), Form("k", "other", "n"), Form("k", "_unknown_slot_4", "u"),
        Form("k", "_unknown_slot_1", "replaces other")},
       {{0, "1"}, {1, "replaces other"}, {4, "u"}},
       4,
       {}},
      // A later entry of the same form wins; entries without a form are passed over.
      {"de",
       {Form("k", "other", "old"), Form("k", "other", "new"), Form("k", "", "s")},
       {{1, "new"}},
       1,
       {}},
      // Slot numbers are bounded: a tag past the last slot is no slot.
      {"de",
       {Form("k", "_unknown_slot_32", "x")},
       {},
       -1,
       {"Warning: language \"de\" has no msgstr slot accepting CLDR form \"_unknown_slot_32\"; "
        "dropping translation\n"}},
  };
  for (const Case& c : cases) {
    // Names the failing case by language and first form; front() requires that no group in this
    // table is empty.
    SCOPED_TRACE(c.language + std::string(" ") + c.group.front().plural_form);
    // A new capture for each case keeps one case's warnings out of the next comparison.
    WarningCapture warnings;
    PluralSlotPlan plan = BuildPluralSlotPlan(c.group, c.language);
    EXPECT_EQ(plan.slots, c.slots);
    EXPECT_EQ(plan.highest, c.highest);
    EXPECT_EQ(warnings.lines, c.warnings);
  }
  // Both values lie below the slot limit; 31 is the highest number accepted, as the
  // "_unknown_slot_32" case above shows from the other side.
  EXPECT_EQ(ParseUnknownSlotTag("_unknown_slot_7"), 7);
  EXPECT_EQ(ParseUnknownSlotTag("_unknown_slot_31"), 31);
  // These fail for different reasons: no digits, a sign, a trailing letter, a number past the
  // limit and a prefix without its leading underscore. The long number is refused at its second
  // digit, when the value reaches 99, so it never overflows.
  for (std::string_view bad : {"_unknown_slot_", "_unknown_slot_-1", "_unknown_slot_1a",
                               "_unknown_slot_99999999999999999999999", "unknown_slot_1"}) {
    EXPECT_EQ(ParseUnknownSlotTag(bad), std::nullopt) << bad;
  }
}

// Compares whole entry texts, so the order of the lines, the quoting and the final line feed are
// all checked, not just the translations.
TEST(PoWriterTest, EntryTexts) {
  struct Case {
    const char* language;
    std::vector<StringEntry> group;
    int64_t file_nplurals;
    std::string text;
  };
  // The comment spans two lines, so the expected text has two "#. " lines.
  StringEntry hello{.key = "Hello", .value = "Hallo", .comment = "Greeting\nOn the home page"};
  // The encoded key holds a context and a msgid, which the writer must split again into msgctxt
  // and msgid lines.
  StringEntry open{.key = EncodePhoenixKey("menu", "Open"), .value = "Öffnen"};
  StringEntry one = Form("%{count} file", "one", "%{count} Datei");
  // Only this entry of the group carries the plural source; that is enough, because the writer
  // takes the first one that is not empty.
  one.plural_source = "%{count} files";
  // The number after each group is the file's own plural count. With 3 for English, the maximum of
  // 2 from the rule, 2 from the plan and 3 from the file gives three msgstr lines, the last one
  // empty. A 0 leaves the count to the rule and the plan.
  const Case cases[] = {
      {"de", {hello}, 0, "#. Greeting\n#. On the home page\nmsgid \"Hello\"\nmsgstr \"Hallo\"\n"},
      {"de", {open}, 0, "msgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"Öffnen\"\n"},
      {"de",
       {one, Form("%{count} file", "other", "%{count} Dateien")},
       0,
       "msgid \"%{count} file\"\nmsgid_plural \"%{count} files\"\n"
       "msgstr[0] \"%{count} Datei\"\nmsgstr[1] \"%{count} Dateien\"\n"},
      // Without a plural source the msgid stands in; the file's count adds empty slots.
      {"en",
       {Form("k", "one", "1"), Form("k", "other", "n")},
       3,
       "msgid \"k\"\nmsgid_plural \"k\"\nmsgstr[0] \"1\"\nmsgstr[1] \"n\"\nmsgstr[2] \"\"\n"},
      {"en",
       {Form("k", "one", "1"), Form("k", "_unknown_slot_4", "u")},
       0,
       "msgid \"k\"\nmsgid_plural \"k\"\nmsgstr[0] \"1\"\nmsgstr[1] \"\"\nmsgstr[2] \"\"\n"
       "msgstr[3] \"\"\nmsgstr[4] \"u\"\n"},
      {"ru",
       {Form("k", "one", "1"), Form("k", "other", "n")},
       0,
       "msgid \"k\"\nmsgid_plural \"k\"\nmsgstr[0] \"1\"\nmsgstr[1] \"\"\nmsgstr[2] \"n\"\n"},
      // A plural message whose only form has no slot stays a plural entry, untranslated.
      {"ja", {Form("k", "one", "1")}, 0, "msgid \"k\"\nmsgid_plural \"k\"\nmsgstr[0] \"\"\n"},
      {"de",
       {StringEntry{.key = "Line\nbreak", .value = "Zeilen\numbruch\n"}},
       0,
       "msgid \"\"\n\"Line\\n\"\n\"break\"\nmsgstr \"\"\n\"Zeilen\\n\"\n\"umbruch\\n\"\n"},
      {"de",
       {StringEntry{.key = "A\r", .value = "Tab\there \"q\" \\"}},
       0,
       "msgid \"A\\r\"\nmsgstr \"Tab\\there \\\"q\\\" \\\\\"\n"},
      {"de", {}, 0, ""},
  };
  // The Japanese case gives a warning for its dropped form; it is collected here but not compared,
  // since SlotPlans already checks the wording.
  WarningCapture warnings;
  for (const Case& c : cases) {
    EXPECT_EQ(GeneratePOEntry(c.group, c.language, c.file_nplurals), c.text);
  }
}

TEST(PoWriterTest, HeaderUsesTheClockAndTheTable) {
  // The full header is compared, so a changed field, order or escape shows up here.
  EXPECT_EQ(GeneratePOHeader("pt-BR", FixedClock()),
            "# Translations for pt-BR\n# Generated by Velkorin CLI\nmsgid \"\"\nmsgstr \"\"\n"
            "\"PO-Revision-Date: 2026-06-17 19:38+0200\\n\"\n\"Language: pt-BR\\n\"\n"
            "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
            "\"Content-Transfer-Encoding: 8bit\\n\"\n"
            "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n");
  PoClockReading west = FixedClock();
  // A western zone with a half hour checks the sign and the minutes together: 17:38 less 5:30 is
  // 12:08, and the offset must read -0530.
  west.utc_offset = -std::chrono::minutes(5 * 60 + 30);
  EXPECT_THAT(GeneratePOHeader("de", west), ::testing::HasSubstr("2026-06-17 12:08-0530"));
}

TEST(PoWriterTest, FreshFileMatchesTheGoldenFile) {
  StringEntry one = Form("%{count} file", "one", "%{count} файл");
  one.plural_source = "%{count} files";
  one.comment = "Shown in the file list";
  StringEntry few = Form("%{count} file", "few", "%{count} файла");
  StringEntry many = Form("%{count} file", "many", "%{count} файлов");
  // The list is not in key order: "Welcome" comes first here, but "%{count} file" sorts before it,
  // so the golden file also checks the sorting. The three entries that share a key must end up in
  // one plural entry.
  const std::vector<StringEntry> entries = {
      StringEntry{.key = "Welcome", .value = "Добро пожаловать", .comment = "Home page title"},
      one,
      few,
      many,
      StringEntry{.key = EncodePhoenixKey("menu", "Open"), .value = "Открыть"},
      StringEntry{.key = "Save", .value = "Сохранить\nизменения"},
  };
  const std::string text = GeneratePO(GroupGettextEntriesByKey(entries), "ru", FixedClock());
  // The path starts at the source directory set by the build, so the test does not depend on the
  // directory it is run from.
  const std::string golden = test_util::ReadAll(std::string(VELKORIN_SOURCE_DIR) +
                                                "/tests/fixtures/phoenix/golden/fresh_ru.po");
  // An empty golden text stops the test here, before a comparison that would only show the whole
  // output as different.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(text, golden);
}

TEST(PoWriterTest, TheDateIsTheClocksTimeInItsZone) {
  testsupport::FakeClock fake(FixedClock().time);
  // The offset is set apart from the time, so the checks below show that ReadPoClock carries over
  // both.
  fake.SetUtcOffset(FixedClock().utc_offset);
  const PoClockReading read = ReadPoClock(fake);
  EXPECT_EQ(read.time, FixedClock().time);
  EXPECT_EQ(read.utc_offset, FixedClock().utc_offset);

  const auto before = std::chrono::system_clock::now();
  const PoClockReading reading = ReadPoClock(platform::SystemClock());
  // The second of slack allows for a clock that reports whole seconds and so may lie slightly
  // before `before`.
  EXPECT_GE(reading.time, before - std::chrono::seconds(1));
  // The machine's zone is unknown, so only the range is checked: real zones reach at most 14 hours
  // from UTC, which is 50400 seconds.
  EXPECT_LE(std::abs(reading.utc_offset.count()), 14 * 3600);
}

}  // namespace
}  // namespace velkorin::frameworks::gettext
