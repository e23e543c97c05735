/*
 * Turns the bytes of a localization file into UTF-8 text and back, with the encoding found carried
 * along so that the file can be written in the form it had. DecodeLocalizationData accepts any
 * input: broken UTF-16 becomes U+FFFD, and bytes it takes for no other encoding pass through
 * unchanged. DecodeLocalizationText chooses the encoding by the same rules but fails with the
 * first bad line. EncodeLocalizationData puts back the byte-order mark that decoding removed.
 */
#include "frameworks/apple/encoding.h"

#include <cstdint>

#include "platform/bytes.h"
#include "platform/strings.h"

namespace velkorin::frameworks::apple {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Where a strict decoding failed: the 1-based line, and why.
struct DecodeFailure {
  int64_t line = 0;
  // Null means no failure so far; writers test it first, so the earliest failure is kept.
  const char* why = nullptr;
};

// Decodes to the end even when something is broken. Passing `failure` only adds the report and
// doesn't change the text produced.
std::string DecodeUTF16(std::string_view bytes, bool big_endian, DecodeFailure* failure = nullptr) {
  std::string out;
  out.reserve(bytes.size());
  int64_t line = 1;
  auto unit_at = [&](size_t i) -> char16_t {
    auto hi = static_cast<uint8_t>(bytes[big_endian ? i : i + 1]);
    auto lo = static_cast<uint8_t>(bytes[big_endian ? i + 1 : i]);
    return static_cast<char16_t>((hi << 8) | lo);
  };
  size_t i = 0;
  // Clears the lowest bit, so 7 bytes give three whole units and the last byte is dealt with after
  // the loop.
  const size_t whole = bytes.size() & ~size_t{1};
  while (i < whole) {
    char16_t u = unit_at(i);
    i += 2;
    // A high surrogate joins with a low one after it: D83D DE00 is 0x10000 + (0x3D << 10) + 0x200
    // = U+1F600. If the next unit is no low surrogate, it is not consumed and gets decoded in its
    // own turn.
    if (u >= 0xD800 && u <= 0xDBFF && i < whole) {
      char16_t next = unit_at(i);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        i += 2;
        platform::AppendUtf8(out,
                             0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(next) - 0xDC00));
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF && failure != nullptr && failure->why == nullptr) {
      *failure = {line, "unpaired UTF-16 surrogate"};
    }
    if (u == '\n') ++line;
    platform::AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : char32_t(u));
  }
  if (bytes.size() % 2 == 1) {
    if (failure != nullptr && failure->why == nullptr) {
      *failure = {line, "UTF-16 text that ends in half a character (an odd number of bytes)"};
    }
    platform::AppendUtf8(out, kReplacement);
  }
  return out;
}

// The first line of `text` that is not valid UTF-8, or 0.
int64_t FirstInvalidUTF8Line(std::string_view text) {
  // Valid text, the usual case, needs no line count; the scan below runs only to locate the error.
  if (platform::IsValidUtf8(text)) return 0;
  int64_t line = 1;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\n') ++line;
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    if (platform::DecodeUtf8(text, i, len) < 0) return line;
    i += len;
  }
  // Still a positive line, so the caller reports a failure even if the scan itself met no bad
  // sequence.
  return line;
}

// The next code point of `text` at `i` (advanced); an invalid byte is U+FFFD and one byte.
char32_t NextCodePoint(std::string_view text, size_t& i) {
  auto b = static_cast<uint8_t>(text[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  int length = 0;
  char32_t c = 0;
  // The smallest value that needs this many bytes. It rejects overlong forms: C0 AF decodes to
  // 0x2F, which is below 0x80.
  char32_t min = 0;
  if ((b & 0xE0) == 0xC0) {
    length = 2, c = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    length = 3, c = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    length = 4, c = b & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  if (i + length > text.size()) {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k < length; ++k) {
    auto cont = static_cast<uint8_t>(text[i + k]);
    // Only the first byte is given up, so the one that broke the sequence is read again: C3 41
    // gives U+FFFD and then "A".
    if ((cont & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    c = (c << 6) | (cont & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += length;
  return c;
}

// Invalid UTF-8 is written as U+FFFD, so such bytes are not recovered by decoding the result.
std::string EncodeUTF16(std::string_view text, bool big_endian) {
  std::string out;
  out.reserve(text.size() * 2);
  auto put = [&](char16_t u) {
    char hi = static_cast<char>(u >> 8);
    char lo = static_cast<char>(u & 0xFF);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  };
  for (size_t i = 0; i < text.size();) {
    char32_t c = NextCodePoint(text, i);
    if (c >= 0x10000) {
      // The reverse of the pairing in DecodeUTF16: U+1F600 leaves 0xF600, whose upper bits 0x3D
      // give D83D and lower ten bits 0x200 give DE00.
      c -= 0x10000;
      put(static_cast<char16_t>(0xD800 + (c >> 10)));
      put(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      put(static_cast<char16_t>(c));
    }
  }
  return out;
}

}  // namespace

DecodedText DecodeLocalizationData(std::string_view bytes) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
    return {std::string(bytes.substr(3)), TextEncoding::kUTF8WithBOM};
  }
  if (bytes.size() < 2) return {std::string(bytes), TextEncoding::kRaw};
  if (byte(0) == 0xFE && byte(1) == 0xFF) {
    return {DecodeUTF16(bytes.substr(2), true), TextEncoding::kUTF16BigEndian};
  }
  if (byte(0) == 0xFF && byte(1) == 0xFE) {
    return {DecodeUTF16(bytes.substr(2), false), TextEncoding::kUTF16LittleEndian};
  }
  // UTF-16 without a mark: read as bytes, it would be text with a NUL after every character,
  // and an update would append UTF-8 lines to UTF-16 ones.
  if (bytes.size() % 2 == 0) {
    // The first two bytes decide: 00 22 is read as big-endian and 22 00 as little-endian. Unmarked
    // UTF-16 that starts with a character outside ASCII stays raw.
    if (byte(0) == 0 && byte(1) != 0 && byte(1) < 0x80) {
      return {DecodeUTF16(bytes, true), TextEncoding::kUTF16BigEndianNoBOM};
    }
    if (byte(0) != 0 && byte(0) < 0x80 && byte(1) == 0) {
      return {DecodeUTF16(bytes, false), TextEncoding::kUTF16LittleEndianNoBOM};
    }
  }
  return {std::string(bytes), TextEncoding::kRaw};
}

clierror::Result<DecodedText> DecodeLocalizationText(std::string_view bytes) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  DecodedText decoded;
  DecodeFailure failure;
  auto utf16 = [&](std::string_view units, bool big_endian, TextEncoding encoding) {
    decoded = {DecodeUTF16(units, big_endian, &failure), encoding};
  };
  // Marked UTF-16 is decoded here rather than by DecodeLocalizationData, which would replace
  // broken units without reporting them.
  if (bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
    utf16(bytes.substr(2), true, TextEncoding::kUTF16BigEndian);
  } else if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
    utf16(bytes.substr(2), false, TextEncoding::kUTF16LittleEndian);
  } else {
    decoded = DecodeLocalizationData(bytes);
    if (decoded.encoding == TextEncoding::kUTF16BigEndianNoBOM ||
        decoded.encoding == TextEncoding::kUTF16LittleEndianNoBOM) {
      // Decodes the original bytes a second time, now recording failures. The encoding is passed
      // by value, so overwriting `decoded` in the lambda doesn't disturb it.
      utf16(bytes, decoded.encoding == TextEncoding::kUTF16BigEndianNoBOM, decoded.encoding);
    } else if (int64_t line = FirstInvalidUTF8Line(decoded.text); line > 0) {
      failure = {line,
                 "invalid UTF-8 (the text is neither UTF-8 nor UTF-16 with a byte-order mark)"};
    }
  }
  if (failure.why != nullptr) {
    return clierror::Fail(
        clierror::Plain("line " + std::to_string(failure.line) + ": " + failure.why));
  }
  return decoded;
}

std::string EncodeLocalizationData(std::string_view text, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::kRaw:
      return std::string(text);
    case TextEncoding::kUTF8WithBOM:
      return "\xEF\xBB\xBF" + std::string(text);
    case TextEncoding::kUTF16BigEndian:
      return "\xFE\xFF" + EncodeUTF16(text, true);
    case TextEncoding::kUTF16LittleEndian:
      return "\xFF\xFE" + EncodeUTF16(text, false);
    case TextEncoding::kUTF16BigEndianNoBOM:
      return EncodeUTF16(text, true);
    case TextEncoding::kUTF16LittleEndianNoBOM:
      return EncodeUTF16(text, false);
  }
  // Reached only by a value that matches none of the cases; the text is then returned as it is.
  return std::string(text);
}

}  // namespace velkorin::frameworks::apple
