/*
 * Feeds raw key bytes to the list and compares its ticks, cursor and drawn text, with no terminal
 * involved. Most tests work on the model directly and take the result of FeedKeys as the sign that
 * the prompt has ended. The last one goes through RunMultiSelect on piped streams, which also
 * covers the flags of a cancelled answer.
 */
#include "ui/multi_select.h"

#include <gtest/gtest.h>

#include "platform/strings.h"
#include "ui/streams_test_support.h"

namespace velkorin::ui {
namespace {

std::vector<MultiSelectItem> Two() {
  return {{"German", "de", "", false}, {"French", "fr", "", false}};
}

// Gives one character per item in list order, so "x." means that only the first is ticked.
std::string Ticks(const MultiSelectModel& m) {
  std::string out;
  for (const MultiSelectItem& item : m.Items()) out += item.selected ? "x" : ".";
  return out;
}

TEST(MultiSelectTest, ViewOfTwoUntickedItems) {
  MultiSelectModel m = NewMultiSelect(Two());
  EXPECT_EQ(m.View(),
            "> [ ] 1. German\n"
            "  [ ] 2. French\n"
            "\n"
            "     3. Select All\n"
            "     4. Select None\n");
}

TEST(MultiSelectTest, ViewWithTextsDescriptionsAndCursorOnTheSpecialRows) {
  MultiSelectModel m =
      NewMultiSelect({{"German", "de", "Germany", true}, {"French", "fr", "", false}},
                     {WithTitle("Languages"), WithHelpText("Space ticks"), WithSelectAllText("All"),
                      WithSelectNoneText("None")});
  // Each "\x1b[B" is a Down key; two of them take the cursor from row 0 to row 2, which is
  // select-all when there are two items.
  tui::FeedKeys(m, "\x1b[B\x1b[B");
  EXPECT_EQ(m.View(),
            "Languages\n\n"
            "  [x] 1. German (Germany)\n"
            "  [ ] 2. French\n"
            "\n"
            ">    3. All\n"
            "     4. None\n"
            "\nSpace ticks\n");
  tui::FeedKeys(m, "\x1b[B\x1b[B");  // Down stops on the select-none row
  EXPECT_EQ(m.cursor(), 3);
  EXPECT_NE(m.View().find(">    4. None\n"), std::string::npos);
}

TEST(MultiSelectTest, KeysAndTheirTicks) {
  struct Case {
    std::string keys;
    std::string ticks;
    int cursor;
  } cases[] = {
      {"3", "xx", 0},   // the digit of select-all ticks every item
      {"34", "..", 0},  // and the digit of select-none clears them
      {"1", "x.", 0},
      {"11", "..", 0},
      {"5", "..", 0},  // beyond the special rows: nothing
      {"0x", "..", 0},
      {" ", "x.", 0},  // Space toggles the row under the cursor
      {"  ", "..", 0},
      {"\x1b[B ", ".x", 1},
      {"\x1b[B\x1b[B ", "xx", 2},         // Space on select-all
      {"3\x1b[B\x1b[B\x1b[B ", "..", 3},  // Space on select-none
      {"\x1b[A", "..", 0},
  };
  for (const Case& c : cases) {
    // Each case starts from a new model, so ticks and cursor do not carry over.
    MultiSelectModel m = NewMultiSelect(Two());
    EXPECT_FALSE(tui::FeedKeys(m, c.keys)) << c.keys;  // digits never confirm
    EXPECT_EQ(Ticks(m), c.ticks) << c.keys;
    EXPECT_EQ(m.cursor(), c.cursor) << c.keys;
  }
}

TEST(MultiSelectTest, DigitsReachOnlyRowsOneToNine) {
  std::vector<MultiSelectItem> eight;
  for (int i = 0; i < 8; ++i)
    eight.push_back({"L" + std::to_string(i), std::to_string(i), "", false});
  MultiSelectModel m = NewMultiSelect(eight);
  tui::FeedKeys(m, "9");
  EXPECT_EQ(Ticks(m), "xxxxxxxx");  // 9 is select-all; select-none (10) cannot be reached
  std::vector<MultiSelectItem> nine = eight;
  // Nine items push the special rows to 10 and 11, where no single digit reaches them.
  nine.push_back({"L8", "8", "", false});
  MultiSelectModel n = NewMultiSelect(nine);
  tui::FeedKeys(n, "9");
  EXPECT_EQ(Ticks(n), "........x");  // 9 is the ninth item
}

TEST(MultiSelectTest, EnterReturnsTickedValuesInListOrder) {
  MultiSelectModel m =
      NewMultiSelect({{"a", "1", "", false}, {"b", "2", "", false}, {"c", "3", "", false}});
  // The third item is ticked before the first, yet the values come back as 1, 3, because they are
  // collected by walking the list.
  EXPECT_TRUE(tui::FeedKeys(m, "31\r"));  // with three items, 3 is the third item
  EXPECT_TRUE(m.IsConfirmed());
  EXPECT_EQ(m.SelectedValues(), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(m.SelectedItems().size(), 2u);
  EXPECT_EQ(m.View(), "");

  MultiSelectModel esc = NewMultiSelect(Two());
  EXPECT_TRUE(tui::FeedKeys(esc, "1\x1b"));
  EXPECT_TRUE(esc.IsCancelled());
  EXPECT_EQ(esc.View(), "");
}

TEST(RunMultiSelectTest, ResultsFromInputThatIsNoTerminal) {
  {
    PipedStreams s("\r");  // nothing ticked is a valid answer
    auto r = RunMultiSelect(s.io, Two());
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->cancelled);
    EXPECT_TRUE(r->value.empty());
    // Nothing may be drawn, since the input is a pipe.
    EXPECT_EQ(s.Drawn(), "");
  }
  {
    PipedStreams s("2 \r");  // 2 ticks French, Space ticks German
    auto r = RunMultiSelect(s.io, Two());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->value, (std::vector<std::string>{"de", "fr"}));
  }
  {
    // The byte 3 is Ctrl+C. It counts as a key, so the answer is cancelled without input_closed
    // being set.
    PipedStreams s("\x03");
    auto r = RunMultiSelect(s.io, Two());
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->cancelled);
    EXPECT_FALSE(r->input_closed);
  }
  {
    // The input ends after a tick but before Enter, so the prompt is cancelled and the ticked
    // value must not leak into the answer.
    PipedStreams s("1");
    auto r = RunMultiSelect(s.io, Two());
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->cancelled);
    EXPECT_TRUE(r->value.empty());
  }
}

}  // namespace
}  // namespace velkorin::ui
