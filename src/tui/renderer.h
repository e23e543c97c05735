// Draws a program's view in place: each frame replaces the previous one by moving the cursor
// back to where the view began, so nothing scrolls away and an empty final view leaves no trace.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/terminal.h"

namespace velkorin::tui {

/// Rows that `view` takes on a terminal `width` columns wide: each line at least one, long lines
/// wrapped where the terminal wraps them (a wide character never splits across rows).
int CountRows(std::string_view view, int width);

/// Writes frames to one output. Not thread-safe: the program's loop owns it.
class Renderer {
 public:
  /// `fd` is the output; `fallback_width` is used when its size cannot be read. A `plain`
  /// renderer (a dumb terminal) never moves the cursor: each new frame is written below the
  /// last one, and nothing is erased.
  Renderer(int fd, int fallback_width, bool plain = false);

  /// Draws `view` in place of the previous frame; does nothing when the view is unchanged.
  void Render(const std::string& view);
  /// Prints `text` (one or more lines) above the view, which is drawn again below it.
  void PrintAbove(std::string_view text);
  /// Ends drawing: an empty `view` erases the last frame (the cursor goes back to where the
  /// view began); any other is drawn and the cursor moves to the line below it.
  void Finish(const std::string& view);
  /// Rows that the frame on screen takes.
  int rows() const { return rows_; }

  /// The size used for drawing; tests give it instead of asking the terminal.
  void SetSizeForTest(WindowSize size) { size_override_ = size; }

 private:
  WindowSize Size() const;
  // Moves to the first row of the frame on screen and clears from there down.
  void AppendErase(std::string& out) const;
  // Appends `view` (cut to the terminal's height, keeping its last rows) and sets rows_.
  void AppendFrame(std::string& out, const std::string& view);
  void Write(std::string_view bytes) const;

  int fd_;
  int fallback_width_;
  bool plain_;
  std::optional<WindowSize> size_override_;
  std::string last_;
  int rows_ = 0;
};

}  // namespace velkorin::tui
