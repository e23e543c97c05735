// Key events decoded from the bytes a terminal sends: control characters, escape sequences in
// their common forms (CSI "ESC [" and SS3 "ESC O"), Alt-prefixed keys and UTF-8 text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velkorin::tui {

/// What kind of key a Key is.
enum class KeyType {
  kRunes,  // one printable character
  kSpace,  // the space bar
  kEnter,  // CR or LF
  kTab,
  kBackTab,    // Shift+Tab
  kBackspace,  // DEL (0x7f) or BS (0x08)
  kDelete,
  kInsert,
  kEsc,
  kCtrlC,
  kCtrl,  // another control character; `ctrl` names it ('a' for Ctrl+A)
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kUnknown,  // a recognised but unmapped escape sequence (function keys, ...)
};

/// One key event.
struct Key {
  KeyType type = KeyType::kUnknown;
  /// The text of a kRunes key (UTF-8), " " for kSpace, empty otherwise.
  std::string text;
  /// For kCtrl: the character that names the key, lower case ('a' for 0x01, '@' for 0x00).
  char ctrl = 0;
  /// Whether Alt (an ESC prefix) was held.
  bool alt = false;

  /// A short name: "enter", "ctrl+c", "alt+b", "up", or the text itself for kRunes.
  std::string String() const;
  /// Whether this is exactly the one printable character `c` typed without Alt.
  bool IsChar(char c) const;
  /// Keys are equal when type, text, control character and Alt are.
  bool operator==(const Key&) const = default;
};

/// Turns raw terminal bytes into keys, one key per character, so that what a model sees never
/// depends on how the bytes were split into reads. Bytes may arrive in any split: an escape
/// sequence or a UTF-8 character cut between two reads is kept until the rest arrives (or
/// Flush ends it).
class KeyDecoder {
 public:
  /// Decodes `bytes` after whatever was kept, appending every complete key to `out`.
  void Feed(std::string_view bytes, std::vector<Key>& out);
  /// Convenience form of Feed that returns the keys.
  std::vector<Key> Feed(std::string_view bytes);
  /// Whether an unfinished sequence is kept (the caller then waits a short time for the rest).
  bool Pending() const { return !pending_.empty(); }
  /// Ends an unfinished sequence because no more bytes came: a lone ESC becomes Esc, ESC [ and
  /// ESC O become Alt+[ and Alt+O, anything else unfinished is dropped.
  void Flush(std::vector<Key>& out);

 private:
  std::string pending_;
};

}  // namespace velkorin::tui
