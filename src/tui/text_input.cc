/*
 * Keeps the line as UTF-32 characters with a cursor index between 0 and the length, and converts
 * from and to UTF-8 at the edges. Update turns a key into an edit or a move; when something
 * changed it calls RestartBlink, which shows the cursor and returns a command for the next tick.
 * Ticks come back through Update and are matched by id, so the caller has to run the returned
 * commands for blinking to go on. View draws the result from the same state.
 */
#include "tui/text_input.h"

#include <algorithm>

#include "platform/bytes.h"
#include "platform/strings.h"

namespace velkorin::tui {
namespace {

// Drops control characters and DEL, and also malformed bytes, for which DecodeUtf8 gives a
// negative value. A pasted line break therefore vanishes and the field stays on one line.
std::u32string Decode(std::string_view text) {
  std::u32string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t len = 1;
    int cp = platform::DecodeUtf8(text, i, len);
    if (cp >= 0x20 && cp != 0x7f) out.push_back(static_cast<char32_t>(cp));
    i += len;
  }
  return out;
}

bool IsSpace(char32_t c) { return c == U' ' || c == U'\t'; }

}  // namespace

void TextInput::SetValue(std::string_view text) {
  value_ = Decode(text);
  if (char_limit > 0 && value_.size() > char_limit) value_.resize(char_limit);
  pos_ = value_.size();
}

std::string TextInput::Value() const {
  std::string out;
  for (char32_t c : value_) platform::AppendUtf8(out, c);
  return out;
}

void TextInput::SetPosition(size_t pos) { pos_ = std::min(pos, value_.size()); }

Cmd TextInput::Focus() {
  focused_ = true;
  return RestartBlink();
}

// Id 0 means no blink is running, so ticks still on their way are ignored. This returns no
// command: blinking begins with the next Focus or the next key that changes something.
void TextInput::SetCursorMode(CursorMode mode) {
  cursor_mode_ = mode;
  cursor_on_ = true;
  blink_id_ = 0;
}

Cmd TextInput::RestartBlink() {
  cursor_on_ = true;
  if (cursor_mode_ != CursorMode::kBlink || !focused_) {
    blink_id_ = 0;
    return {};
  }
  // A new id retires the ticks of the previous blink cycle.
  blink_id_ = NewTickId();
  return Tick(blink_interval_, blink_id_);
}

void TextInput::Insert(std::string_view text) {
  std::u32string chars = Decode(text);
  if (char_limit > 0) {
    // char_limit is public and may have been lowered below the current length; the test keeps the
    // unsigned subtraction from wrapping. With limit 3 and "ab" present, room is 1, so inserting
    // "cde" adds just "c".
    size_t room = value_.size() >= char_limit ? 0 : char_limit - value_.size();
    if (chars.size() > room) chars.resize(room);
  }
  value_.insert(pos_, chars);
  pos_ += chars.size();
}

// Removes the half-open range [from, to) and leaves the cursor at its start. An empty range is a
// no-op, so callers such as Ctrl+K at the end need no check.
void TextInput::DeleteRange(size_t from, size_t to) {
  if (from >= to) return;
  value_.erase(from, to - from);
  pos_ = from;
}

// Skips spaces first, then the word: from the end of "one two " (8) it passes the space to 7 and
// stops at 4. A masked echo returns 0, so that a jump does not give away where the words are.
size_t TextInput::WordStartBefore(size_t pos) const {
  if (echo_mode != EchoMode::kNormal) return 0;
  while (pos > 0 && IsSpace(value_[pos - 1])) --pos;
  while (pos > 0 && !IsSpace(value_[pos - 1])) --pos;
  return pos;
}

size_t TextInput::WordEndAfter(size_t pos) const {
  if (echo_mode != EchoMode::kNormal) return value_.size();
  while (pos < value_.size() && IsSpace(value_[pos])) ++pos;
  while (pos < value_.size() && !IsSpace(value_[pos])) ++pos;
  return pos;
}

Cmd TextInput::Update(const Msg& msg) {
  if (const auto* tick = std::get_if<TickMsg>(&msg)) {
    // Only the tick of the current cycle flips the cursor. Asking for the next one under the same
    // id keeps exactly one chain going.
    if (blink_id_ == 0 || tick->id != blink_id_ || cursor_mode_ != CursorMode::kBlink) return {};
    cursor_on_ = !cursor_on_;
    return Tick(blink_interval_, blink_id_);
  }
  const auto* key_msg = std::get_if<KeyMsg>(&msg);
  if (key_msg == nullptr || !focused_) return {};
  const Key& key = key_msg->key;
  // Position and text are both kept for the comparison at the end, since Delete changes the text
  // without moving the cursor.
  size_t before = pos_;
  std::u32string old = value_;
  switch (key.type) {
    case KeyType::kRunes:
      if (!key.alt) Insert(key.text);
      break;
    case KeyType::kSpace:
      if (!key.alt) Insert(" ");
      break;
    case KeyType::kBackspace:
      if (key.alt) {
        DeleteRange(WordStartBefore(pos_), pos_);
      } else if (pos_ > 0) {
        DeleteRange(pos_ - 1, pos_);
      }
      break;
    case KeyType::kDelete:
      if (pos_ < value_.size()) DeleteRange(pos_, pos_ + 1);
      break;
    case KeyType::kLeft:
      pos_ = key.alt ? WordStartBefore(pos_) : (pos_ > 0 ? pos_ - 1 : 0);
      break;
    case KeyType::kRight:
      pos_ = key.alt ? WordEndAfter(pos_) : std::min(pos_ + 1, value_.size());
      break;
    case KeyType::kHome:
      pos_ = 0;
      break;
    case KeyType::kEnd:
      pos_ = value_.size();
      break;
    case KeyType::kCtrl:
      switch (key.ctrl) {
        case 'a':
          pos_ = 0;
          break;
        case 'e':
          pos_ = value_.size();
          break;
        case 'b':
          pos_ = pos_ > 0 ? pos_ - 1 : 0;
          break;
        case 'f':
          pos_ = std::min(pos_ + 1, value_.size());
          break;
        case 'd':
          if (pos_ < value_.size()) DeleteRange(pos_, pos_ + 1);
          break;
        case 'k':
          DeleteRange(pos_, value_.size());
          break;
        case 'u':
          DeleteRange(0, pos_);
          break;
        case 'w':
          DeleteRange(WordStartBefore(pos_), pos_);
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
  // A key without effect, such as Backspace at the start, leaves the running blink cycle alone.
  // Any real change shows the cursor at once and starts a new cycle.
  if (pos_ == before && value_ == old) return {};
  return RestartBlink();
}

std::string TextInput::Shown(size_t from, size_t to) const {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    switch (echo_mode) {
      case EchoMode::kNormal:
        platform::AppendUtf8(out, value_[i]);
        break;
      case EchoMode::kPassword:
        out += echo_character;
        break;
      case EchoMode::kNone:
        break;
    }
  }
  return out;
}

std::string TextInput::View() const {
  std::string out = prompt;
  // With no echo the text is treated as empty, so the cursor stays right after the prompt and does
  // not betray the length.
  size_t shown_pos = echo_mode == EchoMode::kNone ? 0 : pos_;
  size_t shown_len = echo_mode == EchoMode::kNone ? 0 : value_.size();
  out += Shown(0, shown_pos);
  // Past the last character the cursor needs a cell of its own, so a space stands in. For "ab" at
  // position 1 the pieces are "a", the cursor on "b", and an empty rest.
  std::string under = shown_pos < shown_len ? Shown(shown_pos, shown_pos + 1) : std::string(" ");
  bool visible = focused_ && cursor_mode_ != CursorMode::kHide && cursor_on_;
  out += visible ? cursor_style.Render(under, profile) : under;
  if (shown_pos < shown_len) out += Shown(shown_pos + 1, shown_len);
  return out;
}

}  // namespace velkorin::tui
