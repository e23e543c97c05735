/*
 * Writes JSON strings and numbers onto the end of a caller's buffer. Strings are copied in runs:
 * the scan moves ahead while bytes can stand as they are, and the pending run is flushed only when
 * something must be replaced. Numbers go through to_chars, with the notation chosen by magnitude.
 */
#include "platform/json_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include "platform/bytes.h"
#include "platform/strings.h"

namespace velkorin::platform {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  out += kHex[(code >> 12) & 0xF];
  out += kHex[(code >> 8) & 0xF];
  out += kHex[(code >> 4) & 0xF];
  out += kHex[code & 0xF];
}

// The bytes a JSON string takes as they stand where HTML characters are escaped.
constexpr ByteSet kPlainHTMLSafeJSONBytes = Without(kPlainJSONStringBytes, "<>&");

}  // namespace

void AppendJSONString(std::string& out, std::string_view s, bool escape_html) {
  out += '"';
  size_t run = 0;  // start of the bytes not yet copied
  size_t i = 0;
  auto flush = [&](size_t upto) { out.append(s.data() + run, upto - run); };
  const ByteSet& plain = escape_html ? kPlainHTMLSafeJSONBytes : kPlainJSONStringBytes;
  while (i < s.size()) {
    i = SkipBytesIn(plain, s, i);
    if (i == s.size()) break;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // An ASCII byte that stopped the scan always needs an escape.
    if (c < 0x80) {
      flush(i);
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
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
        default:
          AppendUnicodeEscape(out, c);
          break;
      }
      run = ++i;
      continue;
    }
    size_t len = 0;
    const int cp = DecodeUtf8(s, i, len);
    if (cp < 0) {
      flush(i);
      out += "\\ufffd";
      run = ++i;
      continue;
    }
    if (cp == 0x2028 || cp == 0x2029) {
      flush(i);
      AppendUnicodeEscape(out, static_cast<unsigned>(cp));
      i += len;
      run = i;
      continue;
    }
    // A valid character stays in the pending run and is copied with it later.
    i += len;
  }
  flush(s.size());
  out += '"';
}

bool AppendJSONNumber(std::string& out, double value) {
  if (!std::isfinite(value)) return false;
  char buf[64];
  const double abs = std::fabs(value);
  // Zero lies below 1e-6 too, but is kept out so that it is written as "0".
  const bool exponent = abs != 0 && (abs < 1e-6 || abs >= 1e21);
  auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, value,
                    exponent ? std::chars_format::scientific : std::chars_format::fixed);
  if (ec != std::errc()) return false;
  std::string_view text(buf, static_cast<size_t>(end - buf));
  // "1e-07" is written "1e-7", as JavaScript does.
  const size_t n = text.size();
  // to_chars pads the exponent to two digits. "1e-07" loses its zero, while "1e-10" has no '0'
  // after the sign and stays. Positive exponents start at 21 here, so they carry no padding.
  if (exponent && n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
    out.append(text.substr(0, n - 2));
    out += text[n - 1];
  } else {
    out.append(text);
  }
  return true;
}

}  // namespace velkorin::platform
