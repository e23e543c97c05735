#include "frameworks/android/values.h"

#include <re2/re2.h>

#include <charconv>
#include <set>

#include "frameworks/adapter_helpers.h"
#include "frameworks/android/xml_text.h"
#include "frameworks/android/tables.h"
#include "platform/strings.h"

namespace velkorin::frameworks::android {

std::string UnescapeXMLEntities(std::string_view text) {
  size_t amp = text.find('&');
  if (amp == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (amp != std::string_view::npos) {
    out.append(text.substr(pos, amp - pos));
    size_t len = 0;
    char32_t decoded = DecodeReference(text, amp, len);
    if (len > 0) {
      platform::AppendUtf8(out, decoded);
      pos = amp + len;
    } else {
      out += '&';
      pos = amp + 1;
    }
    amp = text.find('&', pos);
  }
  out.append(text.substr(pos));
  return out;
}

std::string UnescapeAndroidString(std::string_view text) {
  if (text.find('\\') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t len = 0;
    int cp = platform::DecodeUtf8(text, pos, len);
    if (cp != '\\' || pos + 1 >= text.size()) {
      // Walking by code points turns a byte that is not UTF-8 into U+FFFD.
      platform::AppendUtf8(out, cp < 0 ? U'\uFFFD' : static_cast<char32_t>(cp));
      pos += len;
      continue;
    }
    char next = text[pos + 1];
    switch (next) {
      case '"':
      case '\'':
      case '?':
      case '@':
      case '\\':
        out += next;
        pos += 2;
        continue;
      case 'n':
        out += '\n';
        pos += 2;
        continue;
      case 't':
        out += '\t';
        pos += 2;
        continue;
      case 'u': {
        if (pos + 6 <= text.size()) {
          int value = 0;
          bool hex = true;
          for (size_t i = pos + 2; i < pos + 6; ++i) {
            int d = platform::HexDigitValue(text[i]);
            if (d < 0) {
              hex = false;
              break;
            }
            value = value * 16 + d;
          }
          if (hex) {
            bool surrogate = value >= 0xD800 && value <= 0xDFFF;
            platform::AppendUtf8(out, surrogate ? U'\uFFFD' : static_cast<char32_t>(value));
            pos += 6;
            continue;
          }
        }
        break;
      }
      default:
        break;
    }
    // Not an escape: the backslash stays and the next code point is read normally.
    out += '\\';
    pos += 1;
  }
  return out;
}

namespace {

// Whether the `"` at `pos` has an even number of backslashes before it.
bool UnescapedQuoteAt(std::string_view text, size_t pos) {
  size_t backslashes = 0;
  while (backslashes < pos && text[pos - 1 - backslashes] == '\\') ++backslashes;
  return backslashes % 2 == 0;
}

}  // namespace

std::string_view StripAndroidQuotes(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return text;
  if (!UnescapedQuoteAt(text, text.size() - 1)) return text;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == '"' && UnescapedQuoteAt(text, i)) return text;
  }
  return text.substr(1, text.size() - 2);
}

std::string ValueFromInnerXML(std::string_view inner_xml) {
  std::string_view trimmed = TrimUnicodeSpace(inner_xml);
  if (trimmed.find("<![CDATA[") != std::string_view::npos) return std::string(trimmed);
  std::string xml_decoded = UnescapeXMLEntities(trimmed);
  return UnescapeAndroidString(StripAndroidQuotes(xml_decoded));
}

bool ValueFromInnerXMLIsBlank(std::string_view inner_xml) {
  std::string_view trimmed = TrimUnicodeSpace(inner_xml);
  if (trimmed.empty()) return true;
  // An ASCII character that starts no entity, quoting or escape passes every decoding step
  // unchanged and is no space, so the value keeps it.
  const char first = trimmed.front();
  if (static_cast<unsigned char>(first) < 0x80 && first != '&' && first != '"' && first != '\\') {
    return false;
  }
  return TrimUnicodeSpace(ValueFromInnerXML(trimmed)).empty();
}

std::vector<PlaceholderInfo> ExtractXliffGPlaceholders(std::string_view value) {
  std::vector<PlaceholderInfo> found;
  if (value.find("xliff:g") == std::string_view::npos) return found;
  const AndroidTables& t = Tables();
  re2::StringPiece input(value.data(), value.size());
  re2::StringPiece attributes, content;
  while (RE2::FindAndConsume(&input, t.xliff_g_pattern, &attributes, &content)) {
    std::string_view pattern = TrimUnicodeSpace(std::string_view(content.data(), content.size()));
    if (pattern.empty()) continue;
    PlaceholderInfo info{.pattern = std::string(pattern)};
    RE2::PartialMatch(attributes, t.xliff_id_pattern, &info.id);
    RE2::PartialMatch(attributes, t.xliff_example_pattern, &info.example);
    found.push_back(std::move(info));
  }
  return found;
}

std::vector<PlaceholderInfo> ExtractAndroidPlaceholders(std::string_view value) {
  std::vector<PlaceholderInfo> placeholders;
  std::set<std::string, std::less<>> listed;
  for (PlaceholderInfo& p : ExtractXliffGPlaceholders(value)) {
    if (listed.insert(p.pattern).second) placeholders.push_back(std::move(p));
  }
  if (value.find('%') == std::string_view::npos) return placeholders;
  const RE2& printf_pattern = Tables().android_printf_pattern;
  re2::StringPiece text(value.data(), value.size());
  re2::StringPiece match;
  size_t pos = 0;
  while (pos < text.size() &&
         printf_pattern.Match(text, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
    std::string_view pattern(match.data(), match.size());
    pos = static_cast<size_t>(match.data() - text.data()) + std::max<size_t>(match.size(), 1);
    if (pattern == "%%" || listed.contains(pattern)) continue;
    listed.insert(std::string(pattern));
    placeholders.push_back(PlaceholderInfo{.pattern = std::string(pattern)});
  }
  return placeholders;
}

std::string ToAndroidLocale(std::string_view language) {
  std::vector<std::string> parts = platform::Split(language, '-');
  if (parts.size() == 1) return std::string(language);
  auto plus_joined = [&] { return "b+" + platform::Join(parts, "+"); };
  if (parts.size() >= 3) return plus_joined();
  const std::string& region = parts[1];
  if (region.size() == 4) return plus_joined();
  if (region.size() == 3 &&
      std::all_of(region.begin(), region.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return plus_joined();
  }
  return parts[0] + "-r" + region;
}

}  // namespace velkorin::frameworks::android
