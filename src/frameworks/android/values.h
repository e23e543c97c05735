// The text of Android string values on the reading side: undoing XML entities and Android's
// backslash escapes and double-quote quoting, telling escaped tag text from markup, finding the
// placeholders of a value, and the mapping from a language code to an Android resource qualifier.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frameworks/adapter.h"

namespace velkorin::frameworks::android {

/// `text` with "&lt;", "&gt;", "&apos;", "&quot;", "&amp;" and numeric character references
/// ("&#8230;", "&#xA0;") decoded, each once, in one pass ("&amp;lt;" gives "&lt;"). Anything
/// else that starts with "&" is kept as written.
std::string UnescapeXMLEntities(std::string_view text);

/// `text` without Android's enclosing double quotes: when it starts and ends with an unescaped
/// `"` and holds no other unescaped one, the inside is returned (white space and apostrophes in
/// it are then literal); otherwise `text` unchanged.
std::string_view StripAndroidQuotes(std::string_view text);

/// The value of a `string` element or an `item` from its inner XML, as Android displays it. Line
/// breaks are read as an XML reader reads them (CR LF and CR as LF). A value holding a CDATA
/// section is kept as written; otherwise comments are dropped, inline markup is kept as markup
/// and its text read as Android's resource compiler reads it: XML entities decoded, unescaped `"`
/// taken as quoting, runs of white space outside quotes collapsed to one space and the ends
/// trimmed, the escapes \" \' \? \@ \\ \n \t and \uXXXX undone (an escaped surrogate pair gives
/// its one character, a lone half U+FFFD), the backslash of any other escape dropped (its
/// character kept as text), and a backslash that ends a run of text dropped. With `markup`, the
/// positions in the value where its tags begin are appended to it.
std::string ValueFromInnerXML(std::string_view inner_xml, std::vector<size_t>* markup = nullptr);

/// How a value writes the tags of its display text where some of them are escaped text
/// (`&lt;b&gt;`, which Android shows as "<b>") rather than markup.
struct TagSplit {
  /// A tag of the display text, as written there, and whether the source wrote it as markup.
  struct Tag {
    std::string text;
    bool markup = false;
  };
  /// The tags in the order of the text; empty when none is markup (every tag is text then).
  std::vector<Tag> tags;
  bool any_markup = false;
};

/// The split of the tags of the value of `inner_xml` (ParseAndroidTagStart finds them in its
/// display text), when some tag there is escaped text; none when every tag is markup or there is
/// no tag, and for a value holding CDATA (which is kept as written).
std::optional<TagSplit> TagSplitOf(std::string_view inner_xml);

/// Whether an element whose inner XML is `inner_xml` is a resource reference and no text: it
/// holds no markup and its trimmed text is `@[+][package:]type/name`, `@null`, `@empty` or
/// `?[package:][type/]name`, with no backslash before the `@` or `?`.
bool IsResourceReferenceXML(std::string_view inner_xml);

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
