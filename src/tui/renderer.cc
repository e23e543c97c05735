/*
 * Redraws a view in place by remembering how many rows the last frame took. Each draw builds one
 * string, first the codes that erase the old frame and then the new text, and hands it to Write.
 * The row count must match what the terminal really shows: too high and the erase eats lines above
 * the view, too low and old rows stay behind.
 */
#include "tui/renderer.h"

#include <unistd.h>

#include <cerrno>

#include "platform/bytes.h"
#include "platform/strings.h"
#include "tui/text_width.h"

namespace velkorin::tui {
namespace {

// The pieces point into `view`, which must outlive them. Empty text gives one empty line, and
// "a\n" gives "a" and "".
std::vector<std::string_view> SplitLines(std::string_view view) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (true) {
    size_t nl = view.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.push_back(view.substr(pos));
      return lines;
    }
    lines.push_back(view.substr(pos, nl - pos));
    pos = nl + 1;
  }
}

// A row is added when a character does not fit, not when the row fills up: ten columns at width 10
// take one row, eleven take two. Escape sequences and zero-width characters take no column.
int LineRows(std::string_view line, int width) {
  if (width <= 0) return 1;
  int rows = 1;
  int col = 0;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == 0x1b) {
      i += EscapeSequenceLength(line, i);
      continue;
    }
    size_t len = 1;
    int cp = platform::DecodeUtf8(line, i, len);
    int w = cp < 0 ? 1 : CharWidth(static_cast<char32_t>(cp));
    i += len;
    if (w == 0) continue;
    if (col + w > width) {
      ++rows;
      col = 0;
    }
    col += w;
  }
  return rows;
}

}  // namespace

int CountRows(std::string_view view, int width) {
  int rows = 0;
  for (std::string_view line : SplitLines(view)) rows += LineRows(line, width);
  return rows;
}

Renderer::Renderer(int fd, int fallback_width, bool plain)
    : fd_(fd), fallback_width_(fallback_width), plain_(plain) {}

WindowSize Renderer::Size() const {
  if (size_override_) return *size_override_;
  if (auto size = GetWindowSize(fd_)) return *size;
  return WindowSize{fallback_width_, 0};
}

void Renderer::AppendErase(std::string& out) const {
  if (rows_ == 0) return;
  if (plain_) {  // the old frame stays; the next one starts on a line of its own
    out += "\r\n";
    return;
  }
  // The cursor is on the frame's last row, so three rows need a move up of two.
  out += '\r';
  if (rows_ > 1) out += "\x1b[" + std::to_string(rows_ - 1) + "A";
  out += "\x1b[J";
}

void Renderer::AppendFrame(std::string& out, const std::string& view) {
  WindowSize size = Size();
  std::vector<std::string_view> lines = SplitLines(view);
  std::vector<int> rows(lines.size());
  // Whole lines are dropped from the top until the rest fits, but the last line is kept however
  // tall it is. A height of 0 means unknown and turns the cut off.
  int total = 0;
  for (size_t i = 0; i < lines.size(); ++i) total += rows[i] = LineRows(lines[i], size.width);
  // A frame taller than the terminal could not be moved back over: keep its last rows.
  size_t first = 0;
  while (size.height > 0 && total > size.height && first + 1 < lines.size()) total -= rows[first++];
  for (size_t i = first; i < lines.size(); ++i) {
    if (i > first) out += "\r\n";
    out += lines[i];
  }
  rows_ = view.empty() ? 0 : total;
}

void Renderer::Render(const std::string& view) {
  if (view == last_) return;
  std::string out;
  AppendErase(out);
  AppendFrame(out, view);
  last_ = view;
  Write(out);
}

void Renderer::PrintAbove(std::string_view text) {
  std::string out;
  AppendErase(out);
  for (std::string_view line : SplitLines(text)) {
    out += line;
    out += "\r\n";
  }
  rows_ = 0;
  // Draws the remembered view directly, as Render would skip it as unchanged.
  AppendFrame(out, last_);
  Write(out);
}

void Renderer::Finish(const std::string& view) {
  Render(view);
  if (rows_ > 0) Write("\r\n");
  rows_ = 0;
  last_.clear();
}

void Renderer::Write(std::string_view bytes) const {
  while (!bytes.empty()) {
    ssize_t w = write(fd_, bytes.data(), bytes.size());
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // a terminal that went away: the input side reports it
    }
    // A write may take part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(w));
  }
}

}  // namespace velkorin::tui
