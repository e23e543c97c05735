/*
 * Plays the renderer's bytes on a virtual screen and checks the text, rows and cursor a user would
 * see. A test calls Use first, draws, then calls Screen, which feeds the new bytes to the same
 * screen, so every check builds on the frames before it. Text fed as "before" stands above the
 * view and reveals an erase that reaches too far.
 */
#include "tui/renderer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/pty/virtual_screen.h"

namespace velkorin::tui {
namespace {

using testsupport::VirtualScreen;

// A renderer that draws into a pipe whose bytes are played on a virtual screen.
class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Non-blocking, so the read loop in Screen stops at an empty pipe instead of waiting.
    ASSERT_EQ(pipe2(fds_, O_NONBLOCK), 0);
    renderer_ = std::make_unique<Renderer>(fds_[1], 80);
  }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  // Gives both sides the same size, since a pipe has none to report. It also replaces the screen,
  // so text fed earlier is lost.
  void Use(int cols, int rows) {
    screen_ = VirtualScreen(cols, rows);
    renderer_->SetSizeForTest({cols, rows});
  }
  std::string Screen() {
    char buf[4096];
    ssize_t n;
    while ((n = read(fds_[0], buf, sizeof buf)) > 0) screen_.Feed(std::string_view(buf, n));
    return screen_.Text();
  }

  int fds_[2];
  std::unique_ptr<Renderer> renderer_;
  VirtualScreen screen_{80, 24};
};

TEST_F(RendererTest, RedrawsInPlaceAndKeepsWhatWasAbove) {
  Use(20, 10);
  screen_.Feed("before\r\n");
  renderer_->Render("a\nb\nc");
  EXPECT_EQ(Screen(), "before\na\nb\nc");
  renderer_->Render("x");
  EXPECT_EQ(Screen(), "before\nx");
  renderer_->Render("one\ntwo\n");
  EXPECT_EQ(Screen(), "before\none\ntwo");
  EXPECT_EQ(renderer_->rows(), 3);  // the trailing line break leaves the cursor on a row below
  renderer_->Render("z");
  EXPECT_EQ(Screen(), "before\nz");
}

TEST_F(RendererTest, CountsWrappedRowsByTheWidth) {
  Use(10, 10);
  screen_.Feed("before\r\n");
  renderer_->Render(std::string(25, 'w') + "\nend");
  // 25 columns at width 10 wrap to three rows, and "end" adds the fourth.
  EXPECT_EQ(renderer_->rows(), 4);
  EXPECT_EQ(Screen(), "before\nwwwwwwwwww\nwwwwwwwwww\nwwwww\nend");
  // Counting a full row as two would move the cursor too far up and erase "before".
  renderer_->Render("abcdefghij\nklmnopqrst");  // lines exactly as wide as the terminal
  EXPECT_EQ(renderer_->rows(), 2);
  EXPECT_EQ(Screen(), "before\nabcdefghij\nklmnopqrst");
  renderer_->Render("z");
  EXPECT_EQ(Screen(), "before\nz");
}

TEST(CountRowsTest, RowsOfLinesAndWideCharacters) {
  struct Case {
    std::string view;
    int width;
    int rows;
  } cases[] = {
      {"", 10, 1},
      {"abc", 10, 1},
      {std::string(10, 'a'), 10, 1},
      {std::string(11, 'a'), 10, 2},
      {"a\n", 10, 2},
      {"\x1b[7m" + std::string(10, 'a') + "\x1b[0m", 10, 1},
      {std::string(9, 'a') + "\xe6\x97\xa5", 10, 2},  // a wide character never splits
      {"\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5", 6, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(CountRows(c.view, c.width), c.rows) << c.view;
}

TEST_F(RendererTest, EmptyFinalViewLeavesNoTrace) {
  Use(20, 10);
  screen_.Feed("before\r\n");
  renderer_->Render("Pick one\n\n> 1. a\n  2. b\n");
  ASSERT_EQ(Screen(), "before\nPick one\n\n> 1. a\n  2. b");
  renderer_->Finish("");
  EXPECT_EQ(Screen(), "before");
  // The view took five rows, the last one empty, so the erase moves up four, from row 5 to row 1,
  // counted from zero.
  EXPECT_EQ(screen_.cursor_row(), 1);
  EXPECT_EQ(screen_.cursor_col(), 0);
}

TEST_F(RendererTest, NonEmptyFinalViewStaysAndTheCursorMovesBelow) {
  Use(20, 10);
  renderer_->Render("working");
  renderer_->Finish("done");
  EXPECT_EQ(Screen(), "done");
  EXPECT_EQ(screen_.cursor_row(), 1);
  EXPECT_EQ(screen_.cursor_col(), 0);
}

TEST_F(RendererTest, PrintsLinesAboveTheView) {
  Use(20, 10);
  renderer_->Render("spinner\nsecond row");
  renderer_->PrintAbove("line 1");
  renderer_->PrintAbove("line 2\nline 3");
  EXPECT_EQ(Screen(), "line 1\nline 2\nline 3\nspinner\nsecond row");
  renderer_->Finish("");
  EXPECT_EQ(Screen(), "line 1\nline 2\nline 3");
}

TEST_F(RendererTest, ViewTallerThanTheTerminalKeepsItsLastRows) {
  Use(10, 3);
  // "1" and "2" are cut, so three rows are remembered and the next erase moves up two, staying on
  // the screen.
  renderer_->Render("1\n2\n3\n4\n5");
  EXPECT_EQ(Screen(), "3\n4\n5");
  renderer_->Render("x");
  EXPECT_EQ(Screen(), "x");
}

}  // namespace
}  // namespace velkorin::tui
