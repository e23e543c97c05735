/*
 * Reads JSON tokens in two stages. The JSONTokens methods check a token and move pos_ past it, and
 * ReadString hands out the raw bytes between the quotes with a note on whether they hold escapes.
 * DecodeJSONString then resolves those escapes, relying on the checks already made.
 */
#include "platform/json_tokens.h"

#include <array>

#include "platform/bytes.h"
#include "platform/strings.h"

namespace velkorin::platform {

// Expects pos_ at the opening quote. raw and escaped are set only on success.
bool JSONTokens::ReadString(std::string_view& raw, bool& escaped) {
  const size_t start = ++pos_;
  const size_t size = text_.size();
  bool escapes = false;
  while (true) {
    // Stops at a quote, a backslash, a control byte or a non-ASCII byte, which are told apart
    // below.
    pos_ = SkipBytesIn(kPlainJSONStringBytes, text_, pos_);
    if (pos_ >= size) return Fail("unterminated string");
    const unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') break;
    if (c < 0x20) return Fail("control character in a string");
    if (c == '\\') {
      escapes = true;
      if (pos_ + 1 >= size) return Fail("unterminated string");
      const char e = text_[pos_ + 1];
      if (e == 'u') {
        // The four hex digits stand at offsets 2 to 5 from the backslash. Surrogates are not
        // paired here; that is left to the decoder.
        for (size_t k = 2; k < 6; ++k) {
          if (pos_ + k >= size || platform::HexDigitValue(text_[pos_ + k]) < 0) {
            return Fail("invalid \\u escape");
          }
        }
        pos_ += 6;
        continue;
      }
      if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' &&
          e != 't') {
        return Fail("invalid escape");
      }
      pos_ += 2;
      continue;
    }
    size_t len = 0;  // c >= 0x80
    if (platform::DecodeUtf8(text_, pos_, len) < 0) return Fail("invalid UTF-8 in a string");
    pos_ += len;
  }
  raw = text_.substr(start, pos_ - start);
  ++pos_;  // closing quote
  escaped = escapes;
  return true;
}

bool JSONTokens::ReadNumber(bool* has_exponent) {
  const size_t start = pos_;
  auto digits = [&] {
    const size_t from = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ > from;
  };
  Take('-');
  // A leading zero ends the integer part: "012" yields 0 and leaves pos_ at the 1 for the caller
  // to deal with.
  if (!Take('0') && !digits()) {
    // Undoes a minus sign already taken, so the failure refers to the start of the token.
    pos_ = start;
    return Fail("unexpected character");
  }
  if (Take('.') && !digits()) return Fail("invalid number");
  const bool exponent = Take('e') || Take('E');
  if (exponent) {
    if (!Take('+')) Take('-');
    if (!digits()) return Fail("invalid number");
  }
  if (has_exponent != nullptr) *has_exponent = exponent;
  return true;
}

// Compares only as many bytes as word has; what follows it is left for the caller.
bool JSONTokens::ReadLiteral(std::string_view word) {
  if (text_.substr(pos_, word.size()) != word) return Fail("invalid literal");
  pos_ += word.size();
  return true;
}

// Appends to out. raw must have passed ReadString, since the byte after a backslash and the hex
// digits are read without checks. Returns false when a lone surrogate had to be replaced; the text
// is still complete.
bool DecodeJSONString(std::string_view raw, std::string& out) {
  bool paired = true;
  out.reserve(out.size() + raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      const size_t next = raw.find('\\', i);
      const size_t end = next == std::string_view::npos ? raw.size() : next;
      out.append(raw.substr(i, end - i));
      // The loop's own increment then lands on the backslash.
      i = end - 1;
      continue;
    }
    const char e = raw[++i];
    switch (e) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        auto hex4 = [&](size_t at) {
          unsigned v = 0;
          for (size_t k = 0; k < 4; ++k)
            v = v * 16 + static_cast<unsigned>(platform::HexDigitValue(raw[at + k]));
          return v;
        };
        unsigned cp = hex4(i + 1);
        i += 4;  // at the last digit
        // i is at the first escape's last digit, so a second escape would end at i + 6.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 6 < raw.size() && raw[i + 1] == '\\' &&
            raw[i + 2] == 'u') {
          const unsigned low = hex4(i + 3);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            // D834 with DD1E gives 0x10000 + 0xD000 + 0x11E = 0x1D11E. If the second value is no
            // low surrogate, i stays put and that escape is decoded by itself in the next round.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
          }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) {
          cp = 0xFFFD;
          paired = false;
        }
        platform::AppendUtf8(out, static_cast<char32_t>(cp));
        break;
      }
      default:  // " \ /
        out += e;
        break;
    }
  }
  return paired;
}

}  // namespace velkorin::platform
