// Byte scanning for every reader and writer: sets of byte values, the step over a run of bytes of
// a set, and UTF-8. A reader or writer names the bytes it cares about as a ByteSet built here and
// steps over the others with SkipBytesIn; it keeps no byte table or word-wide loop of its own.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace velkorin::platform {

/// A set of byte values: `set[b]` holds for each byte `b` in it.
using ByteSet = std::array<bool, 256>;

/// The bytes from `first` to `last`, both included.
constexpr ByteSet BytesFrom(unsigned char first, unsigned char last) {
  ByteSet set{};
  for (unsigned c = first; c <= last; ++c) set[c] = true;
  return set;
}

/// The bytes of `members`.
constexpr ByteSet BytesOf(std::string_view members) {
  ByteSet set{};
  for (char c : members) set[static_cast<unsigned char>(c)] = true;
  return set;
}

/// The bytes of either set.
constexpr ByteSet Union(const ByteSet& a, const ByteSet& b) {
  ByteSet set{};
  for (size_t c = 0; c < set.size(); ++c) set[c] = a[c] || b[c];
  return set;
}

/// The bytes of `set` but those of `members`.
constexpr ByteSet Without(const ByteSet& set, std::string_view members) {
  ByteSet rest = set;
  for (char c : members) rest[static_cast<unsigned char>(c)] = false;
  return rest;
}

/// The one-byte characters of UTF-8 (below 0x80).
inline constexpr ByteSet kAsciiBytes = BytesFrom(0x00, 0x7f);
/// The C0 controls and DEL.
inline constexpr ByteSet kControlBytes = Union(BytesFrom(0x00, 0x1f), BytesOf("\x7f"));
/// The ASCII letters and digits.
inline constexpr ByteSet kAsciiAlphanumerics =
    Union(Union(BytesFrom('a', 'z'), BytesFrom('A', 'Z')), BytesFrom('0', '9'));
/// Printable ASCII but the space (0x21 to 0x7e).
inline constexpr ByteSet kVisibleAscii = BytesFrom(0x21, 0x7e);
/// The bytes a JSON string holds as they stand, read or written: ASCII from the space up (DEL
/// included), but the quote and the backslash.
inline constexpr ByteSet kPlainJSONStringBytes = Without(BytesFrom(0x20, 0x7f), "\"\\");

/// The position of the first byte of `s` from `pos` (at most s.size()) that `set` lacks, or
/// s.size(). Long runs are gone through eight bytes a step.
// Performance-critical (catalog_read_bench, lockfile_bench): benchmark any change. The plain
// reference is the byte-at-a-time loop at its end, which the test compares it with.
inline size_t SkipBytesIn(const ByteSet& set, std::string_view s, size_t pos) {
  const auto in = [&](size_t at) { return set[static_cast<unsigned char>(s[at])]; };
  for (; s.size() - pos >= 8; pos += 8) {
    bool all = true;  // the eight looks are made without a branch between them
    for (size_t k = 0; k < 8; ++k) all &= in(pos + k);
    if (!all) break;
  }
  while (pos < s.size() && in(pos)) ++pos;
  return pos;
}

/// Whether `s` is valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view s);

/// Decodes one UTF-8 character at `s[pos]`: returns the code point and sets `len` to its byte
/// length; an invalid sequence gives -1 with `len` 1.
int DecodeUtf8(std::string_view s, size_t pos, size_t& len);

/// Appends the UTF-8 form of `code_point` to `out`.
void AppendUtf8(std::string& out, char32_t code_point);

}  // namespace velkorin::platform
