/*
 * Drives the single-choice prompt at two levels. The model tests feed raw key bytes through
 * tui::FeedKeys, whose result tells whether the model asked to quit, and then compare flags,
 * cursor and view. The runner tests call RunSingleSelect on pipes or a string stream, with no
 * terminal, and check the returned value and how a cancellation came about.
 */
#include "ui/single_select.h"

#include <gtest/gtest.h>

#include <sstream>

#include "ui/streams_test_support.h"

namespace velkorin::ui {
namespace {

// Labels and values differ, so a test expecting "b" cannot pass by getting the label back.
std::vector<SingleSelectItem> Fruit() { return {{"Apple", "a"}, {"Banana", "b"}, {"Cherry", "c"}}; }

TEST(SingleSelectTest, KeysAndTheirResults) {
  struct Case {
    // Raw terminal bytes. Where a hex digit follows \x1b the literal is split, as in "\x1b" "2",
    // because \x1b2 would be read as one escape.
    std::string keys;
    bool quits;
    bool confirmed;
    bool cancelled;
    // Counts from 0 while typed digits count from 1, so "3" leaves the cursor at 2.
    int cursor;
  } cases[] = {
      {"3", true, true, false, 2},    // a digit chooses at once
      {"4", false, false, false, 0},  // a digit beyond the list does nothing
      {"0", false, false, false, 0},
      {"x ", false, false, false, 0},                  // letters and Space do nothing
      {"\x1b[B\x1b[B\x1b[B", false, false, false, 2},  // Down stops on the last row
      {"\x1b[A", false, false, false, 0},              // Up stops on the first
      {"\x1b[B\x1bOB\x1b[A", false, false, false, 1},  // both arrow forms
      {"\x1b[B\r", true, true, false, 1},
      {"\x1b[B\n", true, true, false, 1},
      {"\x1b", true, false, true, 0},
      {"\x03", true, false, true, 0},
      {"\x1b"
       "2",
       false, false, false, 0},  // Alt+2 is no digit
  };
  for (const Case& c : cases) {
    // A new model for each case keeps flags and cursor from carrying over. It starts on row 0,
    // which is what the cases that do nothing expect.
    SingleSelectModel m = NewSingleSelect(Fruit());
    EXPECT_EQ(tui::FeedKeys(m, c.keys), c.quits) << c.keys;
    EXPECT_EQ(m.IsConfirmed(), c.confirmed) << c.keys;
    EXPECT_EQ(m.IsCancelled(), c.cancelled) << c.keys;
    EXPECT_EQ(m.SelectedIndex(), c.cursor) << c.keys;
  }
}

TEST(SingleSelectTest, ARowsOwnLetterChoosesItInEitherCase) {
  struct Case {
    std::string keys;
    bool confirmed;
    int cursor;
  } cases[] = {
      {"n", true, 1},       {"N", true, 1},  {"y", true, 0},
      {"\x1b[By", true, 0}, {"x", false, 0},  // a letter no row claims does nothing
  };
  for (const Case& c : cases) {
    // The third member is the letter that claims a row. It confirms without Enter and moves the
    // cursor along: Down and then "y" still ends on row 0.
    SingleSelectModel m = NewSingleSelect({{"Confirm", "confirm", "y"}, {"Cancel", "cancel", "n"}});
    // Quitting and confirming coincide in these cases, so one expected flag serves both checks.
    EXPECT_EQ(tui::FeedKeys(m, c.keys), c.confirmed) << c.keys;
    EXPECT_EQ(m.IsConfirmed(), c.confirmed) << c.keys;
    EXPECT_EQ(m.SelectedIndex(), c.cursor) << c.keys;
  }
}

TEST(SingleSelectTest, ViewAndItsDisappearance) {
  SingleSelectModel m = NewSingleSelect(Fruit(), {WithSingleSelectTitle("Pick a fruit")});
  m.set_help_text("Use the arrows");
  tui::FeedKeys(m, "\x1b[B");
  EXPECT_EQ(m.View(),
            "Pick a fruit\n\n"
            "  1. Apple\n"
            "> 2. Banana\n"
            "  3. Cherry\n"
            "\nUse the arrows\n");
  // Without a title and help text the view is the rows alone, with no blank lines around them.
  EXPECT_EQ(NewSingleSelect({{"Only", "o"}}).View(), "> 1. Only\n");
  tui::FeedKeys(m, "\r");
  EXPECT_EQ(m.View(), "");
  // Confirming empties the view but keeps the choice readable.
  EXPECT_EQ(m.SelectedValue(), "b");
  SingleSelectModel cancelled = NewSingleSelect(Fruit());
  tui::FeedKeys(cancelled, "\x03");
  EXPECT_EQ(cancelled.View(), "");
}

TEST(SingleSelectTest, InitialIndexOnlyInsideTheList) {
  EXPECT_EQ(NewSingleSelect(Fruit(), {WithSingleSelectInitialIndex(2)}).SelectedIndex(), 2);
  // An index outside 0 to 2 falls back to the first row; it is not clamped to the last.
  EXPECT_EQ(NewSingleSelect(Fruit(), {WithSingleSelectInitialIndex(5)}).SelectedIndex(), 0);
  EXPECT_EQ(NewSingleSelect(Fruit(), {WithSingleSelectInitialIndex(-1)}).SelectedIndex(), 0);
  EXPECT_EQ(NewSingleSelect(Fruit(), {WithSingleSelectInitialIndex(3)}).SelectedIndex(), 0);
}

TEST(SingleSelectTest, EmptyListGivesAnEmptyValue) {
  SingleSelectModel m = NewSingleSelect({});
  EXPECT_EQ(m.SelectedItem().label, "");
  EXPECT_EQ(m.SelectedValue(), "");
  // With no rows, neither Down nor a digit has anything to act on.
  tui::FeedKeys(m, "\x1b[B1");
  EXPECT_FALSE(m.IsConfirmed());
}

TEST(RunSingleSelectTest, KeysFromInputThatIsNoTerminal) {
  {
    PipedStreams s("\x1b[B\r");
    auto r = RunSingleSelect(s.io, Fruit());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->value, "b");
    EXPECT_FALSE(r->cancelled);
    EXPECT_EQ(s.Drawn(), "");
  }
  {
    PipedStreams s("\x1b[B");  // the input ends before an answer
    auto r = RunSingleSelect(s.io, Fruit());
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->cancelled);
    EXPECT_TRUE(r->input_closed);
    // Down had reached Banana, yet a cancelled prompt returns no value.
    EXPECT_EQ(r->value, "");
  }
  {
    PipedStreams s("\x1b");  // Esc is the user's own cancellation
    auto r = RunSingleSelect(s.io, Fruit());
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->cancelled);
    EXPECT_FALSE(r->input_closed);
  }
  {
    PipedStreams s("\r");
    // Enter on an empty list gives an empty answer that does not count as cancelled.
    auto r = RunSingleSelect(s.io, {});
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->cancelled);
    EXPECT_EQ(r->value, "");
  }
}

TEST(RunSingleSelectTest, StreamsWithoutDescriptors) {
  std::istringstream in("2");
  platform::IOStreams io;
  // With only the stream set, keys are read from it; "2" picks index 1 without Enter.
  io.in = &in;
  auto r = RunSingleSelect(io, Fruit());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->value, "b");
  // Neither a descriptor nor a stream: the result is a cancellation, not an error.
  platform::IOStreams none;
  r = RunSingleSelect(none, Fruit());
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->cancelled);
}

}  // namespace
}  // namespace velkorin::ui
