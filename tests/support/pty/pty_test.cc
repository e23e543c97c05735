/*
 * Checks the terminal test helpers at two levels. The screen tests feed bytes straight into a
 * small VirtualScreen and compare its text, with no process involved. The session tests run real
 * programs such as /bin/sh and sleep on a pseudo-terminal, so they also depend on the system's
 * shell, echo and signals. Each test builds its own objects, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "tests/support/pty/pty_session.h"
#include "tests/support/pty/virtual_screen.h"

namespace velkorin::testsupport {
namespace {

TEST(VirtualScreenTest, TextBreaksAndWrapsAsATerminalDoes) {
  struct Case {
    std::string bytes;
    std::string screen;
  } cases[] = {
      {"hello\r\nworld", "hello\nworld"},
      {"abc\rX", "Xbc"},
      {"abc\nd", "abc\n   d"},               // LF alone keeps the column
      {"abcdefghij", "abcdefghij"},          // exactly the width: no extra row yet
      {"abcdefghijk", "abcdefghij\nk"},      // the next character wraps
      {"abcdefghij\r\nk", "abcdefghij\nk"},  // a pending wrap ends at CR LF
      {"one\r\ntwo\r\x1b[1A\x1b[J", ""},     // up one row and erase below
      {"one\r\ntwo\x1b[2K", "one"},
      {"a\x1b[1;31mb\x1b[0mc", "abc"},
      {"\xe2\xa3\xbe x", "\xe2\xa3\xbe x"},
      {"ab\bc", "ac"},
      {"\x1b[2;3Hx", "\n  x"},
  };
  for (const Case& c : cases) {
    VirtualScreen s(10, 5);
    s.Feed(c.bytes);
    EXPECT_EQ(s.Text(), c.screen) << Printable(c.bytes);
  }
}

TEST(VirtualScreenTest, ScrollsAtTheBottomAndJoinsSplitSequences) {
  VirtualScreen s(10, 2);
  // Only two rows exist, so the second line feed pushes "1" off the top.
  s.Feed("1\r\n2\r\n3");
  EXPECT_EQ(s.Text(), "2\n3");
  EXPECT_EQ(s.scrolled(), 1);
  // The first cut falls inside an escape sequence and the next inside a three-byte character;
  // neither may show until its last byte arrives.
  s.Feed("\x1b[");
  s.Feed("?25l\xe2\xa3");
  s.Feed("\xbe");
  EXPECT_FALSE(s.cursor_visible());
  EXPECT_EQ(s.Row(1), "3\xe2\xa3\xbe");
}

TEST(PtySessionTest, TypesReadsAndWaits) {
  PtyOptions o;
  o.argv = {"/bin/sh", "-c",
            "printf 'ready:%s:%s\\n' \"$TERM\" \"${HOME-unset}\"; read line; "
            "echo \"got:$line\"; exit 3"};
  // With HOME removed, the shell's ${HOME-unset} expands to "unset".
  o.env = {{"HOME", std::nullopt}};
  PtySession s(o);
  ASSERT_TRUE(s.Started()) << s.StartError();
  ASSERT_TRUE(s.WaitFor("ready:xterm:unset"));
  s.Send("hello\r");
  ASSERT_TRUE(s.WaitFor("got:hello"));
  // ExitStatus also reads the remaining output, so the exact screen comparison has to come after
  // it.
  EXPECT_EQ(s.ExitStatus(), 3);
  EXPECT_EQ(s.Screen(), "ready:xterm:unset\nhello\ngot:hello");  // the terminal echoed
  EXPECT_EQ(SettingsString(s.Settings()), SettingsString(s.InitialSettings()));
}

TEST(PtySessionTest, ReportsWhatItCouldNotDo) {
  PtySession missing({"/nonexistent/program"});
  EXPECT_FALSE(missing.Started());
  EXPECT_NE(missing.StartError().find("No such file"), std::string::npos);

  // A program that ends without writing what is awaited fails the wait at once.
  PtySession ended({"/bin/sh", "-c", "echo partial"});
  auto r = ended.WaitFor("never");
  EXPECT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("partial"), std::string::npos) << r.message();
  EXPECT_NE(std::string(r.message()).find("ended (status 0)"), std::string::npos) << r.message();

  // The signal must end the program long before its 60 seconds pass; SIGKILL is 9, so the expected
  // status is 137.
  PtySession sleeping({"sleep", "60"});
  ASSERT_TRUE(sleeping.Started());
  sleeping.Signal(SIGKILL);
  EXPECT_EQ(sleeping.ExitStatus(), 128 + SIGKILL);
  EXPECT_EQ(sleeping.TermSignal(), SIGKILL);
}

}  // namespace
}  // namespace velkorin::testsupport
