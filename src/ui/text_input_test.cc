/*
 * Covers the text prompt as a model driven by key bytes and as a runner on input that is no
 * terminal. The model tests focus the field with Init, feed keys, then check flags, value and
 * view, mostly with the ANSI codes stripped. The runner tests take the other path, where the same
 * bytes form a plain line, from a pipe, a string stream or a descriptor that cannot be read.
 */
#include "ui/text_input.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tui/text_width.h"
#include "ui/streams_test_support.h"

namespace velkorin::ui {
namespace {

TEST(TextInputModelTest, KeysAndTheirResults) {
  struct Case {
    // The literal with \x7f is split before "c", a hex digit that would otherwise become part of
    // the escape.
    std::string keys;
    bool confirmed;
    bool cancelled;
    std::string value;
  } cases[] = {
      {"tok\r", true, false, "tok"},
      {"tok\n", true, false, "tok"},
      {" tok \r", true, false, " tok "},  // returned as typed
      {"ab\x7f"
       "c\r",
       true, false, "ac"},
      {"tok\x1b", false, true, "tok"},
      {"tok\x03", false, true, "tok"},
      {"to", false, false, "to"},
  };
  for (const Case& c : cases) {
    TextInputModel m = NewTextInput("Token: ");
    m.Init();
    tui::FeedKeys(m, c.keys);
    EXPECT_EQ(m.IsConfirmed(), c.confirmed) << c.keys;
    EXPECT_EQ(m.IsCancelled(), c.cancelled) << c.keys;
    // Cancelling does not clear the model: after "tok" and Esc the value is still "tok", so only
    // the flags tell the outcomes apart.
    EXPECT_EQ(m.Value(), c.value) << c.keys;
  }
}

TEST(TextInputModelTest, ViewMaskedAndWithHelp) {
  TextInputModel m = NewTextInput("Token: ", {WithTextInputEchoPassword()});
  m.Init();
  tui::FeedKeys(m, "s3cr");
  // The blank after the asterisks is the place of the cursor, which stands behind the last
  // character.
  EXPECT_EQ(tui::StripAnsi(m.View()), "Token: **** ");
  // Searches the view with its ANSI codes, so the typed text must not appear in the raw output
  // either.
  EXPECT_EQ(m.View().find("s3cr"), std::string::npos);
  m.set_help_text("Paste your token");
  EXPECT_EQ(tui::StripAnsi(m.View()), "Token: **** \nPaste your token");
  tui::FeedKeys(m, "\r");
  EXPECT_EQ(m.View(), "");
  // Masking affects only the display; the value keeps the typed characters.
  EXPECT_EQ(m.Value(), "s3cr");
}

TEST(TextInputModelTest, InitialValueWithTheCursorAtItsEnd) {
  TextInputModel m = NewTextInput("Path: ", {WithTextInputValue("locales")});
  m.Init();
  // "locales" has seven characters, so position 7 is just past the last one and typing appends.
  EXPECT_EQ(m.input.Position(), 7u);
  tui::FeedKeys(m, "/x\r");
  EXPECT_EQ(m.Value(), "locales/x");
  EXPECT_EQ(tui::StripAnsi(NewTextInput("Path: ", {WithTextInputValue("a")}).View()), "Path: a ");
}

TEST(RunTextInputTest, WithoutATerminalReadsOneLineAndDrawsNothing) {
  struct Case {
    std::string input;
    std::string initial;
    bool cancelled;
    std::string value;
  } cases[] = {
      {"tok\n", "", false, "tok"},
      {"tok\r\n", "", false, "tok"},
      {"tok", "", false, "tok"},  // a last line without its line feed
      {"", "", true, ""},         // no input at all: cancelled, never waiting
      {"\n", "", false, ""},
      {"\n", "locales", false, "locales"},  // an empty line keeps the initial value
      {"src\n", "locales", false, "src"},
      {"a\x1b[Bb\x03\n", "", false, "a\x1b[Bb\x03"},  // a line, not keys
  };
  for (const Case& c : cases) {
    PipedStreams s(c.input);
    // Password echo is on in every case, which shows that it does not change a line read without a
    // terminal.
    std::vector<TextInputOption> options = {WithTextInputEchoPassword()};
    if (!c.initial.empty()) options.push_back(WithTextInputValue(c.initial));
    auto r = RunTextInput(s.io, "Token: ", options);
    ASSERT_TRUE(r.has_value()) << c.input;
    EXPECT_EQ(r->cancelled, c.cancelled) << c.input;
    EXPECT_EQ(r->input_closed, c.cancelled) << c.input;  // only the end of input cancels here
    EXPECT_EQ(r->value, c.value) << c.input;
    EXPECT_EQ(s.Drawn(), "") << c.input;
  }
}

TEST(RunTextInputTest, ConsecutivePromptsEachTakeTheirOwnLine) {
  // All three prompts share one pipe. Had the first read ahead, "second" would be lost to the next
  // one; the third finds the input at its end.
  PipedStreams s("first\nsecond\n");
  auto a = RunTextInput(s.io, "A: ");
  auto b = RunTextInput(s.io, "B: ");
  auto c = RunTextInput(s.io, "C: ");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->value, "first");
  EXPECT_EQ(b->value, "second");
  EXPECT_TRUE(c->cancelled);
}

TEST(RunTextInputTest, StreamWithoutADescriptor) {
  // The stream follows the same rules as a descriptor: the carriage return is dropped, the second
  // line stays for the next prompt, and the end cancels.
  std::istringstream in("one\r\ntwo\n");
  platform::IOStreams io;
  io.in = &in;
  auto r = RunTextInput(io, "> ");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->value, "one");
  EXPECT_EQ(RunTextInput(io, "> ")->value, "two");
  EXPECT_TRUE(RunTextInput(io, "> ")->cancelled);
}

TEST(RunTextInputTest, UnreadableInputIsAnError) {
  platform::IOStreams io;
  // A number of 0 or more selects the descriptor path. The read fails with an error other than
  // EINTR, which is reported as a failure and not as a cancellation.
  io.in_fd = 1000;  // not open
  auto r = RunTextInput(io, "> ");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text(), "reading standard input: Bad file descriptor");
}

}  // namespace
}  // namespace velkorin::ui
