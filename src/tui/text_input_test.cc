/*
 * Drives the text field the way a program would: raw terminal bytes go through KeyDecoder, and
 * each resulting key goes to Update. Checks then read the value, the cursor position, the drawn
 * line or the returned tick requests. No timer runs; the blink and spinner tests build TickMsg by
 * hand from the ids that the widgets asked for, which keeps them free of real time. The spinner is
 * tested here too, as it follows the same tick rules.
 */
#include "tui/text_input.h"

#include <gtest/gtest.h>

#include "tui/spinner.h"
#include "tui/text_width.h"

namespace velkorin::tui {
namespace {

using namespace std::chrono_literals;

// Collects the commands of all keys into one, so a test can inspect the ticks that typing asked
// for.
Cmd Type(TextInput& input, std::string_view bytes) {
  KeyDecoder d;
  std::vector<Key> keys = d.Feed(bytes);
  d.Flush(keys);
  Cmd all;
  for (const Key& k : keys) all.Add(input.Update(KeyMsg{k}));
  return all;
}

// Each case starts with the cursor at the end, where SetValue puts it. In "abc" with Left, Left,
// Backspace it goes from 3 to 1, then "a" is removed, leaving "bc" at 0.
TEST(TextInputTest, EditingKeys) {
  struct Case {
    std::string initial;
    std::string keys;
    std::string value;
    size_t position;
  } cases[] = {
      {"", "abc", "abc", 3},
      {"", "a b", "a b", 3},
      {"abc", "\x7f", "ab", 2},
      {"abc", "\x1b[D\x1b[D\x7f", "bc", 0},
      {"abc", "\x1b[HX", "Xabc", 1},
      {"abc", "\x01Y\x05Z", "YabcZ", 5},
      {"abc", "\x1b[H\x1b[3~", "bc", 0},
      {"abc", "\x1b[D\x04", "ab", 2},  // Ctrl+D deletes under the cursor
      {"one two", "\x17", "one ", 4},  // Ctrl+W deletes the word before
      {"one two", "\x1b\x7f", "one ", 4},
      {"one two", "\x1b[1;3D\x0b", "one ", 4},        // Alt+Left, Ctrl+K
      {"one two", "\x1b[1;3D\x15", "two", 0},         // Ctrl+U
      {"\xc3\xa9t\xc3\xa9", "\x7f", "\xc3\xa9t", 2},  // characters, not bytes
      {"ab", "\x1b[C\x1b[C\x1b[D", "ab", 1},
      {"", "\x7f\x1b[D\x1b[3~", "", 0},
      {"",
       "\x1b"
       "x",
       "", 0},  // Alt+x types nothing
  };
  for (const Case& c : cases) {
    TextInput input;
    input.SetValue(c.initial);
    input.Focus();
    Type(input, c.keys);
    EXPECT_EQ(input.Value(), c.value) << c.initial << " + " << c.keys;
    EXPECT_EQ(input.Position(), c.position) << c.initial << " + " << c.keys;
  }
}

TEST(TextInputTest, KeysAreIgnoredUntilFocused) {
  TextInput input;
  Type(input, "abc");
  EXPECT_EQ(input.Value(), "");
}

TEST(TextInputTest, ViewShowsPromptTextAndCursor) {
  TextInput input;
  input.prompt = "Name: ";
  // A static cursor is drawn whenever the field has focus, so the expected views do not depend on
  // ticks.
  input.SetCursorMode(CursorMode::kStatic);
  input.Focus();
  Type(input, "ab");
  EXPECT_EQ(input.View(), "Name: ab\x1b[7m \x1b[0m");
  Type(input, "\x1b[D");
  EXPECT_EQ(input.View(), "Name: a\x1b[7mb\x1b[0m");

  // The cursor is still at 1, so one star comes before it and one lies under it. StripAnsi removes
  // the cursor's codes to leave the plain text.
  input.echo_mode = EchoMode::kPassword;
  EXPECT_EQ(StripAnsi(input.View()), "Name: **");
  input.echo_mode = EchoMode::kNone;
  // The second space is the cursor cell; nothing hints at the two characters typed.
  EXPECT_EQ(StripAnsi(input.View()), "Name:  ");
  input.Blur();
  input.echo_mode = EchoMode::kNormal;
  EXPECT_EQ(input.View(), "Name: ab");  // no cursor without focus
}

TEST(TextInputTest, CursorBlinksOnItsOwnTicksAndTypingShowsIt) {
  TextInput input;
  input.SetBlinkInterval(7ms);
  Cmd focus = input.Focus();
  ASSERT_EQ(focus.ticks.size(), 1u);
  EXPECT_EQ(focus.ticks[0].after, 7ms);
  uint64_t id = focus.ticks[0].id;
  EXPECT_TRUE(input.Update(TickMsg{id + 1000, {}}).Empty());  // someone else's tick
  // The first tick turns the cursor off and asks for another, so the blink carries on.
  Cmd next = input.Update(TickMsg{id, {}});
  ASSERT_EQ(next.ticks.size(), 1u);
  EXPECT_EQ(input.View(), ">  ");  // blinked off: the cell is plain
  // Typing starts a cycle under a new id, which is why the tick with the old id is refused below.
  Cmd typed = Type(input, "a");
  EXPECT_EQ(input.View(), "> a\x1b[7m \x1b[0m");
  ASSERT_EQ(typed.ticks.size(), 1u);
  EXPECT_TRUE(input.Update(TickMsg{id, {}}).Empty());  // the old cycle is over
}

TEST(TextInputTest, CharLimit) {
  TextInput input;
  input.char_limit = 3;
  input.Focus();
  // Insert cuts the text to the room left, so the result is the same whether the letters arrive as
  // one key or as six.
  Type(input, "abcdef");
  EXPECT_EQ(input.Value(), "abc");
}

TEST(SpinnerWidgetTest, AdvancesOnItsOwnTicksAndWraps) {
  Spinner s({"a", "b", "c"}, 5ms);
  Cmd start = s.Start();
  ASSERT_EQ(start.ticks.size(), 1u);
  uint64_t id = start.ticks[0].id;
  EXPECT_EQ(s.View(), "a");
  EXPECT_TRUE(s.Update(TickMsg{id + 1000, {}}).Empty());
  std::string seen;
  // Four ticks over three frames, starting from "a", show b, c, a, b and so cover the wrap.
  for (int i = 0; i < 4; ++i) {
    Cmd next = s.Update(TickMsg{id, {}});
    ASSERT_EQ(next.ticks.size(), 1u);
    EXPECT_EQ(next.ticks[0].after, 5ms);
    seen += s.View();
  }
  EXPECT_EQ(seen, "bcab");
  uint64_t restarted = s.Start().ticks[0].id;
  EXPECT_NE(restarted, id);
  EXPECT_TRUE(s.Update(TickMsg{id, {}}).Empty());  // ticks of the first start are retired
}

}  // namespace
}  // namespace velkorin::tui
