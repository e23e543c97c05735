/*
 * Decodes terminal bytes into Key events and gives each key its name. KeyDecoder::Feed walks over
 * the kept bytes plus the new ones, hands each ESC to DecodeEscape and each byte from 0x80 up to
 * DecodeChar, and maps the other bytes itself. Both helpers answer kIncomplete when the buffer
 * ends too early; Feed then stores the tail in pending_ and stops, so the next call decodes that
 * sequence again from its first byte. A lone ESC cannot be told from the start of a sequence, so
 * the caller has to call Flush once it stops waiting for more.
 */
#include "tui/key.h"

#include <charconv>

#include "platform/bytes.h"
#include "platform/strings.h"

namespace velkorin::tui {
namespace {

constexpr char kEscByte = 0x1b;
// Longest CSI sequence accepted; a longer run without a final byte is garbage and dropped.
constexpr size_t kMaxCsiLength = 32;

Key Make(KeyType type, bool alt = false) {
  Key k;
  k.type = type;
  k.alt = alt;
  return k;
}

// `b` must satisfy IsControl and must not be ESC (0x1b), which has no entry here; both callers
// branch on ESC first.
Key ControlKey(unsigned char b, bool alt) {
  switch (b) {
    case 0x03:
      return Make(KeyType::kCtrlC, alt);
    case 0x08:
    case 0x7f:
      return Make(KeyType::kBackspace, alt);
    case 0x09:
      return Make(KeyType::kTab, alt);
    case 0x0a:
    case 0x0d:
      return Make(KeyType::kEnter, alt);
    default:
      break;
  }
  Key k = Make(KeyType::kCtrl, alt);
  if (b == 0x00) {
    k.ctrl = '@';
  } else if (b <= 0x1a) {
    // 0x01 gives 'a' and 0x17 gives 'a' + 22 = 'w'.
    k.ctrl = static_cast<char>('a' + b - 1);
  } else {
    static constexpr char kRest[] = {'\\', ']', '^', '_'};
    // Only 0x1c to 0x1f get here, as index 0 to 3. ESC would make the index negative.
    k.ctrl = kRest[b - 0x1c];
  }
  return k;
}

bool IsControl(unsigned char b) { return b < 0x20 || b == 0x7f; }

// Length of the UTF-8 sequence that `lead` starts, 0 for a byte that cannot start one.
size_t Utf8Length(unsigned char lead) {
  // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 would pass U+10FFFF, so
  // both give 0, as do continuation bytes (0x80 to 0xBF).
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

enum class Step { kDone, kIncomplete, kInvalid };

// Decodes the UTF-8 character at buf[i]. kDone sets `text` (empty for a character that is not
// printable) and `len`; kInvalid means the lead byte is to be dropped.
Step DecodeChar(std::string_view buf, size_t i, std::string& text, size_t& len) {
  size_t need = Utf8Length(static_cast<unsigned char>(buf[i]));
  if (need == 0) return Step::kInvalid;
  // Checks byte by byte, so a wrong byte is found even when the character is also cut short: 0xE2
  // followed by 'a' is kInvalid at once instead of being kept to wait for a third byte.
  for (size_t k = 1; k < need; ++k) {
    if (i + k >= buf.size()) return Step::kIncomplete;
    if ((static_cast<unsigned char>(buf[i + k]) & 0xC0) != 0x80) return Step::kInvalid;
  }
  int cp = platform::DecodeUtf8(buf, i, len);
  // The lead and continuation bytes have the right form by now, but the decoder may still refuse
  // the value they encode.
  if (cp < 0) return Step::kInvalid;
  // C1 control characters are not text.
  text = (cp >= 0x80 && cp < 0xA0) ? std::string() : std::string(buf.substr(i, len));
  return Step::kDone;
}

// Reads the decimal field number `index` (from 0) of a list separated by semicolons. A field that
// is missing, empty, too large for an int or not wholly a number gives `fallback`: in "1;5" field
// 1 is 5, in "3" it is the fallback.
int ParamAt(std::string_view params, size_t index, int fallback) {
  size_t start = 0;
  for (size_t n = 0; n < index; ++n) {
    size_t semi = params.find(';', start);
    if (semi == std::string_view::npos) return fallback;
    start = semi + 1;
  }
  size_t end = params.find(';', start);
  std::string_view field = params.substr(start, end == std::string_view::npos ? end : end - start);
  int value = fallback;
  if (field.empty()) return fallback;
  auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  // The pointer test refuses a number with something after it, such as "1:2", which from_chars
  // alone would read as 1.
  if (ec != std::errc() || ptr != field.data() + field.size()) return fallback;
  return value;
}

Key CsiKey(std::string_view params, char final) {
  // xterm sends modifiers as a second parameter: 1 + (shift 1 | alt 2 | ctrl 4 | meta 8).
  int modifier = ParamAt(params, 1, 1);
  // "1;3" gives 3 - 1 = 2, which has the alt bit; "1;5" gives 4, which has not. Shift, ctrl and
  // meta are not kept, so Ctrl+Up comes out as a plain Up.
  bool alt = modifier > 1 && ((modifier - 1) & 2) != 0;
  switch (final) {
    case 'A':
      return Make(KeyType::kUp, alt);
    case 'B':
      return Make(KeyType::kDown, alt);
    case 'C':
      return Make(KeyType::kRight, alt);
    case 'D':
      return Make(KeyType::kLeft, alt);
    case 'H':
      return Make(KeyType::kHome, alt);
    case 'F':
      return Make(KeyType::kEnd, alt);
    case 'Z':
      return Make(KeyType::kBackTab, alt);
    case '~':
      // In the '~' form the first parameter names the key: "3~" is Delete. Without a parameter the
      // value is 0, which ends as kUnknown.
      switch (ParamAt(params, 0, 0)) {
        case 1:
        case 7:
          return Make(KeyType::kHome, alt);
        case 4:
        case 8:
          return Make(KeyType::kEnd, alt);
        case 2:
          return Make(KeyType::kInsert, alt);
        case 3:
          return Make(KeyType::kDelete, alt);
        case 5:
          return Make(KeyType::kPageUp, alt);
        case 6:
          return Make(KeyType::kPageDown, alt);
        default:
          break;
      }
      break;
    default:
      break;
  }
  return Make(KeyType::kUnknown);
}

// This form carries no parameters here, so no modifier can be read from it.
Key Ss3Key(char final) {
  switch (final) {
    case 'A':
      return Make(KeyType::kUp);
    case 'B':
      return Make(KeyType::kDown);
    case 'C':
      return Make(KeyType::kRight);
    case 'D':
      return Make(KeyType::kLeft);
    case 'H':
      return Make(KeyType::kHome);
    case 'F':
      return Make(KeyType::kEnd);
    case 'M':
      return Make(KeyType::kEnter);
    default:
      return Make(KeyType::kUnknown);
  }
}

Key AltText(std::string text) {
  Key k = Make(KeyType::kRunes, true);
  k.text = std::move(text);
  return k;
}

// Decodes the escape sequence at buf[i] (buf[i] is ESC). Sets `key` and `len` on kDone;
// `emit` is false when the bytes are consumed without a key (an invalid Alt+byte).
Step DecodeEscape(std::string_view buf, size_t i, Key& key, size_t& len, bool& emit) {
  // Only the branch for an overlong CSI run turns this off; every other kDone yields a key.
  emit = true;
  size_t n = buf.size();
  if (i + 1 >= n) return Step::kIncomplete;
  unsigned char c = static_cast<unsigned char>(buf[i + 1]);
  if (c == '[') {
    size_t j = i + 2;
    if (j >= n) return Step::kIncomplete;
    // Takes four bytes whatever the last one is: with i = 0, j is 2 and len is 4. If the last byte
    // were left, its letter would come out as typed text.
    if (buf[j] == '[') {  // Linux console function keys: ESC [ [ A
      if (j + 1 >= n) return Step::kIncomplete;
      key = Make(KeyType::kUnknown);
      len = j + 2 - i;
      return Step::kDone;
    }
    // A CSI sequence is parameter bytes (0x30 to 0x3F), then intermediate bytes (0x20 to 0x2F),
    // then one final byte. CsiKey sees only the parameters and the final byte.
    size_t params_start = j;
    while (j < n && buf[j] >= 0x30 && buf[j] <= 0x3F) ++j;
    size_t params_end = j;
    while (j < n && buf[j] >= 0x20 && buf[j] <= 0x2F) ++j;
    if (j >= n) {
      // The limit matters only when the buffer ends without a final byte. ESC [ and 40 digits make
      // 42 bytes, more than 32, so the run is dropped instead of growing in pending_ with every
      // read.
      if (j - i > kMaxCsiLength) {
        key = Make(KeyType::kUnknown);
        len = j - i;
        emit = false;
        return Step::kDone;
      }
      return Step::kIncomplete;
    }
    unsigned char final = static_cast<unsigned char>(buf[j]);
    if (final >= 0x40 && final <= 0x7E) {
      key = CsiKey(buf.substr(params_start, params_end - params_start), static_cast<char>(final));
      len = j + 1 - i;
    } else {
      // A byte that cannot be part of the sequence: end it here and decode that byte anew.
      key = Make(KeyType::kUnknown);
      // `len` stops before the offending byte: ESC [ 1 CR consumes three bytes as an unknown key,
      // and the CR then becomes Enter.
      len = j - i;
    }
    return Step::kDone;
  }
  if (c == 'O') {
    if (i + 2 >= n) return Step::kIncomplete;
    unsigned char f = static_cast<unsigned char>(buf[i + 2]);
    // Such a byte cannot finish an SS3 sequence, so ESC O was Alt+O. Only two bytes are consumed
    // and Feed decodes the third by itself.
    if (IsControl(f) || f >= 0x80) {
      key = AltText("O");
      len = 2;
    } else {
      key = Ss3Key(static_cast<char>(f));
      len = 3;
    }
    return Step::kDone;
  }
  if (c == kEscByte) {
    // Two ESCs: the first is a key of its own, the second starts afresh.
    key = Make(KeyType::kEsc);
    len = 1;
    return Step::kDone;
  }
  // ESC was handled above, as ControlKey requires. ESC 0x7f becomes Alt+Backspace.
  if (IsControl(c)) {
    key = ControlKey(c, true);
    len = 2;
    return Step::kDone;
  }
  if (c == ' ') {
    key = Make(KeyType::kSpace, true);
    key.text = " ";
    len = 2;
    return Step::kDone;
  }
  if (c < 0x80) {
    key = AltText(std::string(1, static_cast<char>(c)));
    len = 2;
    return Step::kDone;
  }
  std::string text;
  size_t char_len = 0;
  Step s = DecodeChar(buf, i + 1, text, char_len);
  if (s == Step::kIncomplete) return Step::kIncomplete;
  if (s == Step::kInvalid || text.empty()) {
    // ESC then garbage: the Esc stands, the garbage is dropped by the main loop.
    key = Make(KeyType::kEsc);
    len = 1;
    return Step::kDone;
  }
  key = AltText(std::move(text));
  // The ESC counts too: ESC and a two-byte character give 3.
  len = 1 + char_len;
  return Step::kDone;
}

}  // namespace

// The switch has no default, so a new KeyType without a case here would get an empty name.
std::string Key::String() const {
  std::string name;
  switch (type) {
    case KeyType::kRunes:
      name = text;
      break;
    case KeyType::kSpace:
      name = "space";
      break;
    case KeyType::kEnter:
      name = "enter";
      break;
    case KeyType::kTab:
      name = "tab";
      break;
    case KeyType::kBackTab:
      name = "shift+tab";
      break;
    case KeyType::kBackspace:
      name = "backspace";
      break;
    case KeyType::kDelete:
      name = "delete";
      break;
    case KeyType::kInsert:
      name = "insert";
      break;
    case KeyType::kEsc:
      name = "esc";
      break;
    case KeyType::kCtrlC:
      name = "ctrl+c";
      break;
    case KeyType::kCtrl:
      name = std::string("ctrl+") + ctrl;
      break;
    case KeyType::kUp:
      name = "up";
      break;
    case KeyType::kDown:
      name = "down";
      break;
    case KeyType::kLeft:
      name = "left";
      break;
    case KeyType::kRight:
      name = "right";
      break;
    case KeyType::kHome:
      name = "home";
      break;
    case KeyType::kEnd:
      name = "end";
      break;
    case KeyType::kPageUp:
      name = "pgup";
      break;
    case KeyType::kPageDown:
      name = "pgdown";
      break;
    case KeyType::kUnknown:
      name = "unknown";
      break;
  }
  return alt ? "alt+" + name : name;
}

// The size is in bytes, so a decoded key matches only for an ASCII `c`. A space never matches,
// because it arrives as kSpace.
bool Key::IsChar(char c) const {
  return type == KeyType::kRunes && !alt && text.size() == 1 && text[0] == c;
}

void KeyDecoder::Feed(std::string_view bytes, std::vector<Key>& out) {
  std::string joined;
  std::string_view buf = bytes;
  // `joined` is declared outside this block because `buf` views it for the whole loop. It is also
  // separate from pending_, which can therefore be assigned from `buf` below.
  if (!pending_.empty()) {
    joined = std::move(pending_);
    joined.append(bytes);
    buf = joined;
  }
  pending_.clear();
  auto emit_text = [&](std::string text) {
    Key k = Make(KeyType::kRunes);
    k.text = std::move(text);
    out.push_back(std::move(k));
  };
  size_t i = 0;
  while (i < buf.size()) {
    unsigned char b = static_cast<unsigned char>(buf[i]);
    if (b == kEscByte) {
      Key key;
      size_t len = 0;
      bool emit = true;
      if (DecodeEscape(buf, i, key, len, emit) == Step::kIncomplete) {
        pending_.assign(buf.substr(i));
        break;
      }
      if (emit) out.push_back(std::move(key));
      // Each kDone sets `len` to at least 1, so the loop moves forward.
      i += len;
    } else if (IsControl(b)) {
      out.push_back(ControlKey(b, false));
      ++i;
    } else if (b == ' ') {
      Key k = Make(KeyType::kSpace);
      k.text = " ";
      out.push_back(std::move(k));
      ++i;
    } else if (b < 0x80) {
      emit_text(std::string(1, static_cast<char>(b)));
      ++i;
    } else {
      std::string ch;
      size_t len = 0;
      Step s = DecodeChar(buf, i, ch, len);
      if (s == Step::kIncomplete) {
        pending_.assign(buf.substr(i));
        break;
      }
      if (s == Step::kInvalid) {
        ++i;  // a byte that is no UTF-8 is dropped
        continue;
      }
      if (!ch.empty()) emit_text(std::move(ch));
      i += len;
    }
  }
}

std::vector<Key> KeyDecoder::Feed(std::string_view bytes) {
  std::vector<Key> out;
  Feed(bytes, out);
  return out;
}

void KeyDecoder::Flush(std::vector<Key>& out) {
  std::string p = std::move(pending_);
  pending_.clear();
  if (p.empty() || p[0] != kEscByte) return;  // a cut UTF-8 character is dropped
  // ESC [ with parameters, such as ESC [ 1 2 ;, matches none of these branches and is dropped
  // without a key.
  if (p.size() == 1) {
    out.push_back(Make(KeyType::kEsc));
  } else if (p.size() == 2 && (p[1] == '[' || p[1] == 'O')) {
    out.push_back(AltText(std::string(1, p[1])));
  } else if (p[1] != '[' && p[1] != 'O') {
    out.push_back(Make(KeyType::kEsc));  // ESC before a cut UTF-8 character
  }
}

}  // namespace velkorin::tui
