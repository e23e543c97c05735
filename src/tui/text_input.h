// A one-line text field: typing, deleting and moving within the line, with its own drawn
// cursor and an optional masked echo for secrets.
#pragma once

#include <string>
#include <string_view>

#include "tui/program.h"
#include "tui/style.h"

namespace velkorin::tui {

/// How typed text is shown.
enum class EchoMode {
  kNormal,    // as typed
  kPassword,  // each character as the echo character
  kNone,      // not at all
};

/// How the drawn cursor behaves.
enum class CursorMode { kBlink, kStatic, kHide };

/// How long the blinking cursor stays on, then off.
inline constexpr std::chrono::milliseconds kDefaultBlinkInterval{530};

/// A one-line text input for use inside a model.
///
/// Keys: printable characters and Space insert at the cursor; Backspace and Delete remove the
/// character before or under it; Left/Right, Home/End (Ctrl+B/F, Ctrl+A/E) move; Alt+Left and
/// Alt+Right move by words; Ctrl+W and Alt+Backspace delete the word before the cursor; Ctrl+U
/// and Ctrl+K delete to the start or end; Ctrl+D deletes under the cursor. With a masked echo,
/// word moves and deletions work on the whole text, since words cannot be seen.
class TextInput {
 public:
  TextInput() = default;

  /// The text shown before the typed text.
  std::string prompt = "> ";
  /// How typed text is shown.
  EchoMode echo_mode = EchoMode::kNormal;
  /// Shown for each character in kPassword mode.
  std::string echo_character = "*";
  /// Most characters accepted; 0 for no limit.
  size_t char_limit = 0;
  /// The style of the cursor cell, and how styles are drawn.
  Style cursor_style = Style().Reverse();
  ColorProfile profile = ColorProfile::kNoColor;

  /// Replaces the text and puts the cursor at its end.
  void SetValue(std::string_view text);
  /// The text typed so far (UTF-8).
  std::string Value() const;
  /// The cursor position, in characters.
  size_t Position() const { return pos_; }
  /// Moves the cursor to `pos` (clamped to the text).
  void SetPosition(size_t pos);

  /// Takes keys from now on; starts the cursor blinking when the mode is kBlink.
  Cmd Focus();
  /// Stops taking keys.
  void Blur() { focused_ = false; }
  /// Whether it takes keys.
  bool Focused() const { return focused_; }
  /// How the cursor is drawn; kBlink blinks on ticks of the blink interval.
  void SetCursorMode(CursorMode mode);
  /// How long the blinking cursor stays on, then off.
  void SetBlinkInterval(Clock::duration interval) { blink_interval_ = interval; }

  /// Handles keys (when focused) and the cursor's blink ticks.
  Cmd Update(const Msg& msg);
  /// The prompt, the text (masked as the echo mode says) and the cursor.
  std::string View() const;

 private:
  Cmd RestartBlink();
  void Insert(std::string_view text);
  void DeleteRange(size_t from, size_t to);
  size_t WordStartBefore(size_t pos) const;
  size_t WordEndAfter(size_t pos) const;
  std::string Shown(size_t from, size_t to) const;

  std::u32string value_;
  size_t pos_ = 0;
  bool focused_ = false;
  CursorMode cursor_mode_ = CursorMode::kBlink;
  Clock::duration blink_interval_ = kDefaultBlinkInterval;
  bool cursor_on_ = true;
  uint64_t blink_id_ = 0;
};

}  // namespace velkorin::tui
