// Small text helpers shared by every package (byte sets and UTF-8: platform/bytes.h).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkorin::platform {

/// `s` without white space (ASCII space, tab, line breaks, vertical tab, form feed) at both ends.
std::string_view TrimSpace(std::string_view s);

/// `s` double-quoted with backslash escapes, the way "%q" prints it: printable characters stay,
/// \a \b \f \n \r \t \v \\ \" are escaped, other control or invisible characters become \xNN,
/// \uNNNN or \UNNNNNNNN, and bytes that are not valid UTF-8 become \xNN.
std::string Quote(std::string_view s);

/// `s` lower-cased in ASCII (other bytes unchanged).
std::string AsciiLower(std::string_view s);

/// Whether `a` and `b` are equal without regard to ASCII letter case (other bytes must be the
/// same); allocates nothing.
bool EqualFoldAscii(std::string_view a, std::string_view b);

/// The value of the hexadecimal digit `c` (either letter case), or -1 for any other byte.
int HexDigitValue(char c);

/// Whether `code_point` is Unicode white space: the ASCII blanks, NEL, the no-break spaces and
/// the separators of the Z categories.
bool IsUnicodeSpace(int code_point);
/// Whether the one-byte character `c` (below 0x80) is white space; the same as IsUnicodeSpace
/// there.
constexpr bool IsAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/// `parts` joined with `sep`.
std::string Join(const std::vector<std::string>& parts, std::string_view sep);

/// `s` split at every `sep` (an empty `s` gives one empty piece).
std::vector<std::string> Split(std::string_view s, char sep);

/// Appends the unpadded URL-safe Base64 of `bytes` to `out` (alphabet A-Z a-z 0-9 - _).
void AppendBase64URL(std::string& out, std::string_view bytes);
/// The unpadded URL-safe Base64 of `bytes`.
std::string Base64URLEncode(std::string_view bytes);
/// The size of the unpadded URL-safe Base64 of `size` bytes.
constexpr size_t Base64URLSize(size_t size) { return (size * 4 + 2) / 3; }

/// The bytes of unpadded URL-safe Base64 `text`; nullopt on any other character or a length
/// that no bytes give (4n + 1). Bits left over after the last byte are not looked at.
std::optional<std::string> Base64URLDecode(std::string_view text);

}  // namespace velkorin::platform
