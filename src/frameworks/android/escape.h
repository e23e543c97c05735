// The text a value becomes inside an Android resource element. A fixed set of inline formatting
// tags is kept as markup, everything else is escaped, and the result is always well-formed XML
// whatever the value holds (service text can never close the element or add elements).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "clierror/error.h"
#include "frameworks/adapter.h"
#include "frameworks/android/values.h"

namespace velkorin::frameworks::android {

/// The namespace that a kept `xliff:g` tag needs declared on the root element.
inline constexpr std::string_view kXliffNamespaceAttribute =
    R"(xmlns:xliff="urn:oasis:names:tc:xliff:document:1.2")";

/// Whether `name` is one of the 18 tag names a value keeps as markup.
bool IsAndroidInlineTag(std::string_view name);

/// A formatted value and whether it keeps an `xliff:g` tag (whose prefix the file must declare).
struct FormattedValue {
  std::string text;
  bool uses_xliff = false;
};

/// The element text of `value`, a display text (what the reader gives, or a translation of it):
///  - a value holding CDATA sections that are all closed is raw XML (the reader keeps such
///    values verbatim): its CDATA sections, comments, character references and kept inline tags
///    are written as they are, any other markup and any "&" that starts no reference is escaped;
///  - any other value is escaped once for the file: backslashes, quotes, tabs and line feeds as
///    Android's escapes, "@" or "?" at the start with a backslash, "&", "<" and ">" as entities;
///    its tags stay markup (as EscapeXML keeps them) except those that `split` says the source
///    wrote as text; and it is enclosed in double quotes when Android would otherwise collapse
///    or trim its white space (leading, trailing or repeated spaces, a carriage return).
FormattedValue FormatValueText(std::string_view value, const TagSplit* split = nullptr);

/// FormatValueText appended to `out`; whether it keeps an `xliff:g` tag.
bool AppendFormattedValue(std::string& out, std::string_view value,
                          const TagSplit* split = nullptr);

/// FormatValueText of the entry's value, text only.
std::string FormatValue(const StringEntry& entry);

/// `text` escaped at depth 0: inline tags of the set with a matching closing tag (or
/// self-closing) stay markup, with their attributes rewritten in double quotes (the references
/// in their values kept as written, as the reader keeps a tag: "?a=1&amp;b=2" stays); tags
/// nested 100 deep and every other "<" become text.
std::string EscapeXML(std::string_view text);

/// Android's backslash escapes: tab, line feed, `"`, `'` and backslash; `?` or `@` as the first
/// byte. A byte that is not UTF-8 becomes U+FFFD, a character XML does not allow "\uXXXX".
std::string EscapeAndroidString(std::string_view text);

/// EscapeAndroidString, then "&", "<", ">" as entities and a carriage return as "&#13;" (so
/// that an XML reader does not turn it into a line feed).
std::string EscapeAndroidTextForXML(std::string_view text);

/// "&", "<", ">" and `"` as entities, and tab, line feed and carriage return as character
/// references (an XML reader would turn them into spaces); no backslash escapes.
std::string EscapeAndroidAttrValue(std::string_view text);

/// The position of the closing tag that balances a start tag `name` ending at `start`, or npos.
/// Tags of other names and self-closing ones are jumped over; with `raw_xml`, closed CDATA
/// sections and comments are jumped over too.
size_t FindAndroidMatchingCloseTag(std::string_view text, size_t start, std::string_view name,
                                   bool raw_xml = false);

/// `value` as a double-quoted XML attribute value (the entities of EscapeAndroidAttrValue).
/// Fails, naming the value, when it holds a byte that is not UTF-8 or a character XML does not
/// allow, which no attribute can carry.
clierror::Result<std::string> QuoteAttribute(std::string_view value);

/// QuoteAttribute appended to `out`, which is left as it was when it fails.
clierror::Status AppendQuotedAttribute(std::string& out, std::string_view value);

}  // namespace velkorin::frameworks::android
