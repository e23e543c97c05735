/*
 * Finds the members of a catalog's root object by scanning characters, so that their position and
 * exact spelling survive, which a parsed JSON value would lose. One route walks line by line and
 * reports keys that begin a line at depth 1; the other moves a single offset through the whole
 * text and cuts out each name and value. Both decode keys with the same helper, which hands
 * escapes to the real JSON parser. Lines and raw members are views into the caller's text, which
 * must outlive them.
 */
#include "frameworks/flutter/catalog.h"

#include <algorithm>

#include "frameworks/json/lines.h"
#include "frameworks/json/parse.h"
#include "frameworks/json/writer.h"
#include "platform/bytes.h"
#include "platform/strings.h"

namespace velkorin::frameworks::flutter {

namespace {

constexpr std::string_view kBOM = "\xef\xbb\xbf";

bool IsJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The decoded text of the string literal whose content (between the quotes) is `raw`; none when
// an escape is malformed.
std::optional<std::string> DecodeJSONStringContent(std::string_view raw) {
  if (raw.find('\\') == std::string_view::npos) return std::string(raw);
  std::string literal;
  literal.reserve(raw.size() + 2);
  literal += '"';
  literal += raw;
  literal += '"';
  auto parsed = ParseJSON(literal);
  if (!parsed || !parsed->is_string()) return std::nullopt;
  return parsed->get<std::string>();
}

// The offset just after the string literal that opens at `pos` (a '"'); text.size() when it
// never closes.
size_t SkipString(std::string_view text, size_t pos) {
  for (size_t i = pos + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      // Steps over the escaped character, so \" does not end the string, while the second quote in
      // \\" does.
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

// The offset just after the JSON value that starts at `pos`.
size_t SkipValue(std::string_view text, size_t pos) {
  if (pos >= text.size()) return pos;
  const char first = text[pos];
  if (first == '"') return SkipString(text, pos);
  if (first == '{' || first == '[') {
    int depth = 0;
    for (size_t i = pos; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"') {
        // Skipping strings whole keeps brackets inside them out of the depth. The minus one
        // offsets the loop's own increment: in [1,"]"] the string ends at offset 6, i becomes 5,
        // and the next turn sees the closing bracket, giving 7.
        i = SkipString(text, i) - 1;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
    }
    return text.size();
  }
  // Numbers, true, false and null have no closing mark, so they end at white space, a comma or a
  // closing bracket.
  size_t i = pos;
  while (i < text.size() && !IsJSONSpace(text[i]) && text[i] != ',' && text[i] != '}' &&
         text[i] != ']') {
    ++i;
  }
  return i;
}

size_t SkipSpace(std::string_view text, size_t pos) {
  while (pos < text.size() && IsJSONSpace(text[pos])) ++pos;
  return pos;
}

// The key of a root member line: the line (after spaces and tabs) starts with a string literal
// followed by optional blanks and ":".
std::optional<std::string> RootKeyOfLine(std::string_view line) {
  const size_t indent = LeadingWhitespace(line).size();
  if (indent >= line.size() || line[indent] != '"') return std::nullopt;
  std::optional<size_t> close = FindClosingQuote(line, indent + 1);
  if (!close) return std::nullopt;
  size_t p = *close + 1;
  while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
  // A string with no colon after it is a value that was put on its own line, not a key.
  if (p >= line.size() || line[p] != ':') return std::nullopt;
  return DecodeJSONStringContent(line.substr(indent + 1, *close - indent - 1));
}

}  // namespace

std::vector<std::string_view> SplitLineViews(std::string_view text) {
  std::vector<std::string_view> lines;
  // One more line than there are newlines: "a\n" gives "a" and an empty view, and an empty text
  // gives one empty view.
  lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  size_t pos = 0;
  while (true) {
    const size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(pos));
      return lines;
    }
    lines.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
}

FlutterCatalogRoot ScanFlutterCatalogLines(const std::vector<std::string_view>& lines,
                                           const RootKeyLineVisitor& visit) {
  FlutterCatalogRoot root;
  int depth = 0;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    const std::string_view line = lines[i];
    // Depth is the one at the start of the line, before its own characters count. A key on the
    // same line as the opening brace is therefore not reported, nor is a second key on a line.
    if (root.open >= 0 && depth == 1) {
      // The index counts from 0, so the second line of the file is passed as 1.
      if (std::optional<std::string> key = RootKeyOfLine(line)) visit(i, std::move(*key));
    }
    // String state starts afresh on each line, which holds because valid JSON has no raw newline
    // inside a string.
    bool in_string = false;
    bool escaped = false;
    for (char c : line) {
      if (in_string) {
        if (escaped) {
          escaped = false;
        } else if (c == '\\') {
          escaped = true;
        } else if (c == '"') {
          in_string = false;
        }
        continue;
      }
      if (c == '"') {
        in_string = true;
      } else if (c == '{' || c == '[') {
        if (depth == 0 && root.open < 0) {
          // The first value decides: an array is no catalog.
          if (c == '[') return root;
          root.open = i;
        }
        ++depth;
      } else if (c == '}' || c == ']') {
        --depth;
        if (depth == 0 && root.open >= 0) {
          root.close = i;
          // Stops at the root's closing brace, so text after the object cannot add keys.
          return root;
        }
      }
    }
  }
  return root;
}

std::optional<std::vector<JSONRootMember>> SplitJSONRootMembers(std::string_view text) {
  size_t p = text.starts_with(kBOM) ? kBOM.size() : 0;
  p = SkipSpace(text, p);
  if (p >= text.size() || text[p] != '{') return std::nullopt;
  std::vector<JSONRootMember> members;
  p = SkipSpace(text, p + 1);
  while (p < text.size() && text[p] != '}') {
    if (text[p] != '"') return std::nullopt;
    const size_t name_end = SkipString(text, p);
    JSONRootMember member;
    member.raw_name = text.substr(p, name_end - p);
    // Drops the two quotes; an unterminated literal would break this arithmetic, hence the need
    // for valid JSON.
    std::optional<std::string> name =
        DecodeJSONStringContent(member.raw_name.substr(1, member.raw_name.size() - 2));
    if (!name) return std::nullopt;
    member.name = std::move(*name);
    p = SkipSpace(text, name_end);
    if (p >= text.size() || text[p] != ':') return std::nullopt;
    p = SkipSpace(text, p + 1);
    const size_t value_end = SkipValue(text, p);
    // Ends where the value ends: for "a": [1, 2] , the view is [1, 2] without the blank or the
    // comma.
    member.raw_value = text.substr(p, value_end - p);
    members.push_back(std::move(member));
    p = SkipSpace(text, value_end);
    if (p < text.size() && text[p] == ',') p = SkipSpace(text, p + 1);
  }
  return members;
}

std::string SanitizeUtf8ForJSON(std::string_view s) {
  if (platform::IsValidUtf8(s)) return std::string(s);
  // Goes through the writers' own encoder and back, so the result matches what a later read of the
  // file gives: "bad\xff" becomes "bad" plus U+FFFD. Comparing unsanitized keys with keys read
  // from disk would miss such a match.
  auto decoded = ParseJSON(QuoteJSONString(s));
  if (!decoded || !decoded->is_string()) return std::string(s);
  return decoded->get<std::string>();
}

}  // namespace velkorin::frameworks::flutter
