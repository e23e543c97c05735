// The text of Android string values on the reading side: undoing XML entities and Android's
// backslash escapes and double-quote quoting, finding the placeholders of a value, and the
// mapping from a language code to an Android resource qualifier.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "frameworks/adapter.h"

namespace velkorin::frameworks::android {

/// `text` with "&lt;", "&gt;", "&apos;", "&quot;", "&amp;" and numeric character references
/// ("&#8230;", "&#xA0;") decoded, each once, in one pass ("&amp;lt;" gives "&lt;"). Anything
/// else that starts with "&" is kept as written.
std::string UnescapeXMLEntities(std::string_view text);

/// `text` with Android's backslash escapes undone: \" \' \? \@ \\ \n \t and \uXXXX (a UTF-16
/// surrogate half gives U+FFFD); any other backslash stays, and so does a final one.
std::string UnescapeAndroidString(std::string_view text);

/// `text` without Android's enclosing double quotes: when it starts and ends with an unescaped
/// `"` and holds no other unescaped one, the inside is returned (white space and apostrophes in
/// it are then literal); otherwise `text` unchanged.
std::string_view StripAndroidQuotes(std::string_view text);

/// The value of a `string` element or an `item` from its inner XML: trimmed; kept verbatim when
/// it holds a CDATA section; otherwise XML entities, enclosing quotes and Android escapes undone
/// (inline markup stays markup).
std::string ValueFromInnerXML(std::string_view inner_xml);

/// Whether the value ValueFromInnerXML gives for `inner_xml` is blank (empty once trimmed);
/// most values are told by their first character, without being decoded.
bool ValueFromInnerXMLIsBlank(std::string_view inner_xml);

/// The placeholders of every `<xliff:g ...>content</xliff:g>` in `value`, in order: the trimmed
/// content as pattern (empty content gives none), with the `id` and `example` attributes.
std::vector<PlaceholderInfo> ExtractXliffGPlaceholders(std::string_view value);

/// The xliff:g placeholders first (each pattern once), then every printf placeholder except
/// "%%" and patterns already listed.
std::vector<PlaceholderInfo> ExtractAndroidPlaceholders(std::string_view value);

/// The Android resource qualifier of a (path-checked) language code: "fr" stays "fr", "pt-BR"
/// gives "pt-rBR", "zh-Hans" gives "b+zh+Hans", "es-419" gives "b+es+419", three or more parts
/// give "b+" and the parts joined by "+". Letter case is kept.
std::string ToAndroidLocale(std::string_view language);

}  // namespace velkorin::frameworks::android
