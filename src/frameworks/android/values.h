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

/// `text` with Android's backslash escapes undone: \" \' \? \@ \\ \n \t and \uXXXX (an
/// escaped surrogate pair gives its one character, a lone surrogate half U+FFFD); any other
/// backslash stays, and so does a final one.
std::string UnescapeAndroidString(std::string_view text);

/// `text` without Android's enclosing double quotes: when it starts and ends with an unescaped
/// `"` and holds no other unescaped one, the inside is returned (white space and apostrophes in
/// it are then literal); otherwise `text` unchanged.
std::string_view StripAndroidQuotes(std::string_view text);

/// The value of a `string` element or an `item` from its inner XML, as Android displays it:
/// kept verbatim when it holds a CDATA section; otherwise comments dropped, inline markup kept
/// as markup and its text read as Android reads it: XML entities decoded, unescaped `"` taken as
/// quoting, runs of white space outside quotes collapsed to one space and the ends trimmed,
/// Android escapes undone.
std::string ValueFromInnerXML(std::string_view inner_xml);

/// Whether an element whose inner XML is `inner_xml` is a resource reference and no text: it
/// holds no markup and its trimmed text is `@[+][package:]type/name`, `@null`, `@empty` or
/// `?[package:][type/]name`, with no backslash before the `@` or `?`.
bool IsResourceReferenceXML(std::string_view inner_xml);

/// Whether a value to be written is a resource reference, written as it is: `@[+][package:]
/// type/name`, `@null`, `@empty`, or `?` with a package or type (`?attr/x`, `?android:x`); a
/// bare `?word` is text.
bool IsResourceReferenceValue(std::string_view value);

/// Whether inner XML writes tags as escaped text (`&lt;b&gt;`, as for Html.fromHtml) and holds
/// no markup of its own.
bool WritesTagsAsText(std::string_view inner_xml);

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
