/*
 * Trims, quotes, folds, splits and joins text, classifies white space, and converts bytes to and
 * from unpadded URL-safe Base64. The functions here keep no state between calls. Trimming, folding
 * and Base64 go byte by byte and ignore the locale, while Quote goes by code point, with
 * DecodeUtf8 giving each character and its length and ICU its category. The encoder sizes its
 * output with Base64URLSize before it writes, so the two must agree on every length.
 */
#include "platform/strings.h"

#include <unicode/uchar.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/bytes.h"

namespace velkorin::platform {

namespace {

// Printable in the sense of "%q": letters, marks, numbers, punctuation, symbols and the ASCII
// space; not other spaces, format, private-use, surrogate or unassigned characters.
bool IsPrintable(UChar32 c) {
  // The space separator category is missing from the cases below because it also holds blanks such
  // as U+00A0, which must come out escaped; the ASCII space therefore needs its own test.
  if (c == ' ') return true;
  switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  // On all-blank input the first loop stops at b == e, so the second never runs and the result is
  // empty. The result views the caller's bytes and must not outlive them.
  size_t b = 0, e = s.size();
  while (b < e && IsAsciiSpace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && IsAsciiSpace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  // The longest escape is \U with eight digits: ten characters and the terminating null.
  char buf[16];
  for (size_t i = 0; i < s.size();) {
    size_t len;
    int c = DecodeUtf8(s, i, len);
    if (c < 0) {
      // Only one byte is consumed, so decoding starts afresh at the next and later valid
      // characters survive. Without the cast, a negative char such as 0xff would print as
      // ffffffff.
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[i]));
      out += buf;
      i += 1;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (IsPrintable(c)) {
          out.append(s.substr(i, len));
        } else if (c < ' ' || c == 0x7F) {
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else if (c < 0x10000) {
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          std::snprintf(buf, sizeof buf, "\\U%08x", c);
          out += buf;
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  // ASCII folding never changes a length, and equal sizes let one index serve both views below.
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    // The separator goes before each part but the first, so an empty list gives an empty string.
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  // There is one piece more than there are separators. A separator at the very end leaves start ==
  // s.size(), which substr accepts, and so adds an empty last piece.
  for (;;) {
    size_t p = s.find(sep, start);
    if (p == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, p - start));
    start = p + 1;
  }
}

bool IsUnicodeSpace(int cp) {
  switch (cp) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

namespace {

// The position of a character is its value; Base64URLValue must stay the exact inverse.
constexpr char kBase64URL[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int Base64URLValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

}  // namespace

void AppendBase64URL(std::string& out, std::string_view bytes) {
  // The string grows once and is then filled through a raw pointer, so the loop and the tail must
  // write exactly the reserved size: five bytes give (5 * 4 + 2) / 3 = 7 characters, four and then
  // three. `bytes` must not view `out`, whose buffer the resize may move.
  const size_t start = out.size();
  out.resize(start + Base64URLSize(bytes.size()));
  char* to = out.data() + start;
  // Going through uint8_t stops a negative char from spreading sign bits over its neighbours in
  // the group.
  auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[k])); };
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    *to++ = kBase64URL[(v >> 18) & 63];
    *to++ = kBase64URL[(v >> 12) & 63];
    *to++ = kBase64URL[(v >> 6) & 63];
    *to++ = kBase64URL[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // A short group is filled with zero bits: "f" (0x66) gives 0x660000, whose top two sextets are
    // 25 and 32, hence "Zg".
    uint32_t v = byte(i) << 16;
    if (rest == 2) v |= byte(i + 1) << 8;
    *to++ = kBase64URL[(v >> 18) & 63];
    *to++ = kBase64URL[(v >> 12) & 63];
    if (rest == 2) *to++ = kBase64URL[(v >> 6) & 63];
  }
}

std::string Base64URLEncode(std::string_view bytes) {
  std::string out;
  AppendBase64URL(out, bytes);
  return out;
}

std::optional<std::string> Base64URLDecode(std::string_view text) {
  // One character left over carries six bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  // Only the low `bits` bits of acc are still pending; older ones shift out of the top harmlessly.
  // For "Zg", acc becomes 0x660 with 12 bits, and shifting by 4 yields 0x66.
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = Base64URLValue(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace velkorin::platform
