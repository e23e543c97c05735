// Character-level facts of XML text that the Android reader, writer and updater share.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/xml.h"

namespace velkorin::frameworks::android {

using platform::IsXMLChar;
using platform::IsXMLText;

/// Whether `c` is XML white space: space, tab, carriage return or line feed.
inline bool IsXMLSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

/// The character of the reference starting at `text[amp]` ("&lt;", "&gt;", "&amp;", "&apos;",
/// "&quot;", "&#NNN;", "&#xHHH;" naming a character XML allows), with `len` set to its length;
/// `len` is 0 when no such reference starts there.
char32_t DecodeReference(std::string_view text, size_t amp, size_t& len);

/// A tag found by ParseAndroidTagStart.
struct AndroidTag {
  /// The position just after the tag's ">".
  size_t end = 0;
  std::string_view name;
  bool closing = false;
  bool self_closing = false;
};

/// The tag starting at `text[pos]` ("<" then a name of ASCII letters, digits, "_", ":", "-",
/// "." starting with a letter or "_", quoted runs respected, up to ">" or "/>"); none for "<!",
/// "<?", an unterminated quote, a "<" outside quotes before the tag's end or a tag running past
/// the end.
std::optional<AndroidTag> ParseAndroidTagStart(std::string_view text, size_t pos);

}  // namespace velkorin::frameworks::android
