/*
 * Turns a stream of terminal output into a grid of character cells that can be read back as text.
 * Feed splits the bytes into escape sequences, controls and UTF-8 characters, hands cursor and
 * erase sequences to Csi and characters to Put, and keeps an unfinished tail for its next call.
 * All of them work on one cursor, which stays inside the grid; a full row is recorded in
 * wrap_pending_ instead of by a column past the edge. Row and Text only read the grid.
 */
#include "tests/support/pty/virtual_screen.h"

#include <algorithm>
#include <charconv>

namespace velkorin::testsupport {
namespace {

// Splits at semicolons and yields 0 for a field that is empty or not a number: "2;3" gives {2, 3},
// ";5" gives {0, 5}. Even an empty string gives {0}, which is why Csi can read p[0] unchecked.
std::vector<int> Params(std::string_view params) {
  std::vector<int> out;
  size_t pos = 0;
  while (true) {
    size_t semi = params.find(';', pos);
    std::string_view field = params.substr(pos, semi == std::string_view::npos ? semi : semi - pos);
    int v = 0;
    std::from_chars(field.data(), field.data() + field.size(), v);
    out.push_back(v);
    if (semi == std::string_view::npos) break;
    pos = semi + 1;
  }
  return out;
}

// Bytes that cannot start a character count as length 1, so Feed still moves forward on malformed
// input.
size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

}  // namespace

VirtualScreen::VirtualScreen(int cols, int rows)
    : cols_(cols), rows_(rows), cells_(rows, std::vector<std::string>(cols, " ")) {}

// Keeps the column. On the bottom row the grid moves up instead of the cursor.
void VirtualScreen::LineFeed() {
  if (row_ + 1 < rows_) {
    ++row_;
    return;
  }
  cells_.erase(cells_.begin());
  cells_.emplace_back(cols_, " ");
  ++scrolled_;
}

void VirtualScreen::Put(std::string cell) {
  if (wrap_pending_) {
    wrap_pending_ = false;
    col_ = 0;
    LineFeed();
  }
  cells_[row_][col_] = std::move(cell);
  // The cursor stays on the last column until another character comes. With 10 columns, the tenth
  // lands in column 9 and the eleventh in column 0 of the next row.
  if (col_ + 1 >= cols_) {
    wrap_pending_ = true;
  } else {
    ++col_;
  }
}

// Blanks the half-open range [from, to), clipped to the row's width; the row itself must be valid.
void VirtualScreen::EraseCells(int row, int from, int to) {
  for (int c = std::max(0, from); c < std::min(cols_, to); ++c) cells_[row][c] = " ";
}

void VirtualScreen::Csi(std::string_view params, char final) {
  bool priv = !params.empty() && params[0] == '?';
  if (priv) params.remove_prefix(1);
  std::vector<int> p = Params(params);
  // Moves treat a missing or zero count as 1, while J and K below read p[0] itself because 0 is a
  // choice of its own there.
  int n = std::max(1, p[0]);
  switch (final) {
    case 'A':
      row_ = std::max(0, row_ - n);
      break;
    case 'B':
      row_ = std::min(rows_ - 1, row_ + n);
      break;
    case 'C':
      col_ = std::min(cols_ - 1, col_ + n);
      break;
    case 'D':
      col_ = std::max(0, col_ - n);
      break;
    case 'E':
      row_ = std::min(rows_ - 1, row_ + n);
      col_ = 0;
      break;
    case 'F':
      row_ = std::max(0, row_ - n);
      col_ = 0;
      break;
    case 'G':
      col_ = std::clamp(n - 1, 0, cols_ - 1);
      break;
    case 'H':
    case 'f':
      // Positions in the sequence count from 1: "2;3" puts the cursor at row 1, column 2.
      row_ = std::clamp(n - 1, 0, rows_ - 1);
      col_ = std::clamp((p.size() > 1 ? std::max(1, p[1]) : 1) - 1, 0, cols_ - 1);
      break;
    case 'J':
      if (p[0] == 0) {
        EraseCells(row_, col_, cols_);
        for (int r = row_ + 1; r < rows_; ++r) EraseCells(r, 0, cols_);
      } else if (p[0] == 1) {
        for (int r = 0; r < row_; ++r) EraseCells(r, 0, cols_);
        EraseCells(row_, 0, col_ + 1);
      } else {
        for (int r = 0; r < rows_; ++r) EraseCells(r, 0, cols_);
      }
      break;
    case 'K':
      if (p[0] == 0) EraseCells(row_, col_, cols_);
      if (p[0] == 1) EraseCells(row_, 0, col_ + 1);
      if (p[0] == 2) EraseCells(row_, 0, cols_);
      break;
    case 'h':
    case 'l':
      if (priv && p[0] == 25) cursor_visible_ = final == 'h';
      return;  // mode changes leave a pending wrap alone
    case 'm':
      return;
    default:
      return;
  }
  // Reached by the moves and erasures only; a colour change returns earlier, so text after it
  // still wraps.
  wrap_pending_ = false;
}

void VirtualScreen::Feed(std::string_view bytes) {
  std::string buf = std::move(pending_);
  pending_.clear();
  buf.append(bytes);
  size_t i = 0;
  const size_t n = buf.size();
  // Throughout the loop, i is the start of the first item not yet applied. Leaving early on an
  // incomplete item therefore keeps it whole for pending_.
  while (i < n) {
    unsigned char b = static_cast<unsigned char>(buf[i]);
    if (b == 0x1b) {
      if (i + 1 >= n) break;
      char kind = buf[i + 1];
      if (kind == '[') {
        size_t j = i + 2;
        while (j < n && !(buf[j] >= 0x40 && buf[j] <= 0x7e)) ++j;
        if (j >= n) break;
        Csi(std::string_view(buf).substr(i + 2, j - i - 2), buf[j]);
        i = j + 1;
      } else if (kind == ']') {
        size_t j = i + 2;
        bool done = false;
        // The string's content is skipped up to BEL or ESC backslash; without a terminator the
        // whole sequence waits for more bytes.
        for (; j < n; ++j) {
          if (buf[j] == '\a') {
            done = true;
            ++j;
            break;
          }
          if (buf[j] == 0x1b && j + 1 < n && buf[j + 1] == '\\') {
            done = true;
            j += 2;
            break;
          }
        }
        if (!done) break;
        i = j;
      } else {
        i += 2;
      }
      continue;
    }
    if (b == '\r') {
      col_ = 0;
      wrap_pending_ = false;
    } else if (b == '\n') {
      wrap_pending_ = false;
      LineFeed();
    } else if (b == '\b') {
      wrap_pending_ = false;
      col_ = std::max(0, col_ - 1);
    } else if (b == '\t') {
      // Goes to the next multiple of 8, from column 3 to 8, but no further than the last column.
      col_ = std::min(cols_ - 1, (col_ / 8 + 1) * 8);
    } else if (b < 0x20 || b == 0x7f) {
      // bell and other controls: nothing to show
    } else {
      size_t len = Utf8Length(b);
      if (i + len > n) break;
      Put(buf.substr(i, len));
      i += len;
      continue;
    }
    ++i;
  }
  pending_ = buf.substr(i);
}

std::string VirtualScreen::Row(int row) const {
  std::string out;
  for (const std::string& c : cells_[row]) out += c;
  size_t end = out.find_last_not_of(' ');
  // A blank row has no last non-space character and becomes an empty string.
  out.resize(end == std::string::npos ? 0 : end + 1);
  return out;
}

// Blank rows above the last used one stay as empty lines, and no newline follows the final row.
std::string VirtualScreen::Text() const {
  std::vector<std::string> rows;
  for (int r = 0; r < rows_; ++r) rows.push_back(Row(r));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::string out;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) out += '\n';
    out += rows[r];
  }
  return out;
}

}  // namespace velkorin::testsupport
