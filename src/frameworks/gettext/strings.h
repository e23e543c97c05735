// The quoted strings of PO files: decoding a quoted token with the full C escape set that
// msgfmt reads (\n \t \r \" \\ \a \b \f \v, octal and \x escapes), and writing a text back as
// one or several quoted lines with the same escapes.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace velkorin::frameworks::gettext {

/// `s` without its leading and trailing Unicode white space, as TrimUnicodeSpace gives it,
/// answered at once when both its first and last bytes are ASCII other than white space.
std::string_view TrimPOSpace(std::string_view s);

/// `content` (the text between the quotes) with its escapes decoded in one pass from left to
/// right, as msgfmt reads them: \n \t \r \" \\ \a \b \f \v, one to three octal digits, and \x
/// with every hex digit that follows (the low byte of the value). A backslash before any other
/// character, or at the end, stays together with what follows it.
std::string DecodePOEscapes(std::string_view content);

/// The value of a PO string token: white space is trimmed; a result of two or more bytes that
/// begins and ends with a double quote loses them and has its escapes decoded; anything else is
/// the trimmed text unchanged (an unterminated "abc keeps its quote).
std::string ExtractQuotedString(std::string_view token);

/// `text` escaped for the inside of a quoted PO string: backslash, double quote, line feed,
/// tab, carriage return, bell, backspace, form feed and vertical tab become their backslash
/// escapes; every other byte is written unchanged.
std::string EscapePOContent(std::string_view text);

/// EscapePOContent(text) appended to `out`.
void AppendEscapedPOContent(std::string& out, std::string_view text);

/// `value` as quoted PO string lines joined by line feeds: one quoted line when it holds no
/// line feed (never wrapped at a width); otherwise an empty quoted string first, then each
/// piece up to and including a line feed as its own line ending in \n, then the rest when it is
/// not empty.
std::string FormatPOString(std::string_view value);

/// FormatPOString(value) appended to `out`.
void AppendPOString(std::string& out, std::string_view value);

/// `line` cut at its first double quote: the text before it (such as "msgstr " or "" for a
/// continuation line) and the decoded token from the quote on. A line without a double quote
/// is all prefix with an empty value.
std::pair<std::string_view, std::string> SplitPOLine(std::string_view line);

}  // namespace velkorin::frameworks::gettext
