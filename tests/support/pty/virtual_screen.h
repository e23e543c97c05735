// A small terminal emulator for tests: it applies the text, line breaks, cursor moves and
// erasures that programs write, so a test can assert on what a person would see.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velkorin::testsupport {

/// A screen of `cols` x `rows` cells fed with terminal output. Understands printable UTF-8 (one
/// cell per character), CR, LF, BS, TAB, automatic wrapping at the right margin (with xterm's
/// pending wrap), scrolling at the bottom, CSI cursor moves (A B C D E F G H f), erasures (J K),
/// cursor visibility (?25h / ?25l); colours and other sequences are ignored.
class VirtualScreen {
 public:
  explicit VirtualScreen(int cols = 80, int rows = 24);

  /// Applies `bytes`; a sequence cut at the end is completed by the next Feed.
  void Feed(std::string_view bytes);
  /// The screen as text: each row without trailing blanks, trailing empty rows left out.
  std::string Text() const;
  /// One row without trailing blanks (0 is the top).
  std::string Row(int row) const;
  /// Where the cursor is (0-based), and whether it is shown.
  int cursor_row() const { return row_; }
  int cursor_col() const { return col_; }
  bool cursor_visible() const { return cursor_visible_; }
  /// Rows that scrolled off the top so far.
  int scrolled() const { return scrolled_; }

 private:
  void Put(std::string cell);
  void LineFeed();
  void Csi(std::string_view params, char final);
  void EraseCells(int row, int from, int to);

  int cols_;
  int rows_;
  std::vector<std::vector<std::string>> cells_;
  int row_ = 0;
  int col_ = 0;
  bool wrap_pending_ = false;
  bool cursor_visible_ = true;
  int scrolled_ = 0;
  std::string pending_;
};

}  // namespace velkorin::testsupport
