/*
 * Converts between the quoted, escaped strings of PO files and plain text. Reading goes from
 * SplitPOLine, which cuts a line at its first quote, through ExtractQuotedString, which trims and
 * unquotes, to DecodePOEscapes. Writing goes through AppendPOString, which decides how the text is
 * spread over lines, to AppendEscapedPOContent; the variants that return a string only wrap the
 * appending ones. The two escape tables must stay in step, or a text written here would not read
 * back the same.
 */
#include "frameworks/gettext/strings.h"

#include "frameworks/adapter_helpers.h"
#include "platform/strings.h"

namespace velkorin::frameworks::gettext {

namespace {

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

}  // namespace

std::string_view TrimPOSpace(std::string_view s) {
  if (!s.empty()) {
    // Plain char may be signed, and a byte from 0x80 up would then be negative and pass the ASCII
    // test below. Such a byte can be part of a multi-byte space such as U+00A0, which needs the
    // full trim.
    const auto first = static_cast<unsigned char>(s.front());
    const auto last = static_cast<unsigned char>(s.back());
    // An ASCII byte is a whole character, so these two are the text's first and last.
    if (first < 0x80 && last < 0x80 && !platform::IsUnicodeSpace(first) &&
        !platform::IsUnicodeSpace(last)) {
      return s;
    }
  }
  return TrimUnicodeSpace(s);
}

std::string DecodePOEscapes(std::string_view content) {
  std::string out;
  out.reserve(content.size());
  size_t i = 0;
  while (i < content.size()) {
    size_t slash = content.find('\\', i);
    if (slash == std::string_view::npos) {
      out.append(content.substr(i));
      break;
    }
    out.append(content.substr(i, slash - i));
    i = slash + 1;
    if (i >= content.size()) {
      out.push_back('\\');
      break;
    }
    const char c = content[i];
    // Zero means that no single-letter escape matched. That is unambiguous because none of them
    // yields NUL; \0 is read by the octal branch.
    char simple = 0;
    switch (c) {
      case 'n':
        simple = '\n';
        break;
      case 't':
        simple = '\t';
        break;
      case 'r':
        simple = '\r';
        break;
      case '"':
        simple = '"';
        break;
      case '\\':
        simple = '\\';
        break;
      case 'a':
        simple = '\a';
        break;
      case 'b':
        simple = '\b';
        break;
      case 'f':
        simple = '\f';
        break;
      case 'v':
        simple = '\v';
        break;
      default:
        break;
    }
    if (simple != 0) {
      out.push_back(simple);
      ++i;
      continue;
    }
    if (IsOctal(c)) {
      unsigned value = 0;
      size_t digits = 0;
      while (digits < 3 && i < content.size() && IsOctal(content[i])) {
        value = value * 8 + static_cast<unsigned>(content[i] - '0');
        ++i;
        ++digits;
      }
      // Three octal digits can exceed a byte: \777 is 511, of which the low byte 255 is kept.
      out.push_back(static_cast<char>(value & 0xFF));
      continue;
    }
    if (c == 'x' && i + 1 < content.size() && platform::HexDigitValue(content[i + 1]) >= 0) {
      // msgfmt reads every hex digit that follows and keeps the low byte of the value.
      unsigned value = 0;
      ++i;
      while (i < content.size() && platform::HexDigitValue(content[i]) >= 0) {
        // Masking at each step keeps the value from overflowing however many digits follow, and
        // gives the same low byte. For \x4142 it runs 0x04, 0x41, 0x14, 0x42, which is the letter
        // B.
        value = (value * 16 + static_cast<unsigned>(platform::HexDigitValue(content[i]))) & 0xFF;
        ++i;
      }
      out.push_back(static_cast<char>(value));
      continue;
    }
    // Also reached by \x without a hex digit after it. Keeping the backslash loses nothing of an
    // unknown escape.
    out.push_back('\\');
    out.push_back(c);
    ++i;
  }
  return out;
}

std::string ExtractQuotedString(std::string_view token) {
  std::string_view trimmed = TrimPOSpace(token);
  // The size test keeps a lone quote, which is both front and back, from being taken for an empty
  // string.
  if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"') {
    return DecodePOEscapes(trimmed.substr(1, trimmed.size() - 2));
  }
  return std::string(trimmed);
}

std::string EscapePOContent(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 2);
  AppendEscapedPOContent(out, text);
  return out;
}

void AppendEscapedPOContent(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        out.push_back(c);
        break;
    }
  }
}

std::string FormatPOString(std::string_view value) {
  std::string out;
  AppendPOString(out, value);
  return out;
}

void AppendPOString(std::string& out, std::string_view value) {
  if (value.find('\n') == std::string_view::npos) {
    out += '"';
    AppendEscapedPOContent(out, value);
    out += '"';
    return;
  }
  out += "\"\"";
  size_t pos = 0;
  while (pos < value.size()) {
    size_t nl = value.find('\n', pos);
    // The line feed belongs to the piece it ends, so "a\nb" gives the pieces "a\n" and "b". After
    // a final line feed `pos` equals the size and the loop stops without an empty last line.
    const size_t end = nl == std::string_view::npos ? value.size() : nl + 1;
    out += "\n\"";
    AppendEscapedPOContent(out, value.substr(pos, end - pos));
    out += '"';
    pos = end;
  }
}

std::pair<std::string_view, std::string> SplitPOLine(std::string_view line) {
  size_t quote = line.find('"');
  if (quote == std::string_view::npos) return {line, std::string()};
  // The prefix is a view into `line` and is valid only as long as that text, while the value is a
  // string of its own.
  return {line.substr(0, quote), ExtractQuotedString(line.substr(quote))};
}

}  // namespace velkorin::frameworks::gettext
