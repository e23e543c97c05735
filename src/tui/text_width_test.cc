#include "tui/text_width.h"

#include <gtest/gtest.h>

namespace velkorin::tui {
namespace {

TEST(TextWidthTest, CountsColumnsAsATerminalShowsThem) {
  struct Case {
    const char* text;
    size_t width;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\x1b[1;31mred\x1b[0m", 3},  // colours take no room
      {"\x1b]0;title\a"
       "x",
       1},                              // nor does a window title
      {"\xe6\x97\xa5\xe6\x9c\xac", 4},  // 日本: wide
      {"e\xcc\x81", 1},                 // e + combining acute
      {"\xe2\xa3\xbe ", 2},             // a Braille spinner frame
      {"a\xff"
       "b",
       3},  // a stray byte shows as one cell
  };
  for (const Case& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;
}

TEST(TextWidthTest, StripAnsiKeepsTheText) {
  EXPECT_EQ(StripAnsi("\x1b[7m \x1b[0m> \x1b[1mok\x1b[0m"), " > ok");
  EXPECT_EQ(StripAnsi("cut \x1b[3"), "cut ");
}

}  // namespace
}  // namespace velkorin::tui
