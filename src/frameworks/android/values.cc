#include "frameworks/android/values.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <unordered_set>

#include "frameworks/adapter_helpers.h"
#include "frameworks/android/tables.h"
#include "frameworks/android/xml_text.h"
#include "platform/bytes.h"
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

namespace {

// The value of the four hexadecimal digits at `text[pos]`, or -1.
int Hex4(std::string_view text, size_t pos) {
  if (pos + 4 > text.size()) return -1;
  int value = 0;
  for (size_t i = pos; i < pos + 4; ++i) {
    int d = platform::HexDigitValue(text[i]);
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
}

// The character of the escape "\uXXXX" at `text[pos]` (an escaped surrogate pair, "\uD83D\uDE00",
// taken whole, a high and a low half in a row), with `len` its length; `len` is 0 when no such
// escape starts there.
char32_t DecodeUnicodeEscape(std::string_view text, size_t pos, size_t& len) {
  len = 0;
  if (!text.substr(pos).starts_with("\\u")) return 0;
  int value = Hex4(text, pos + 2);
  if (value < 0) return 0;
  len = 6;
  if (value >= 0xD800 && value <= 0xDBFF && text.substr(pos + 6).starts_with("\\u")) {
    int low = Hex4(text, pos + 8);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      len = 12;
      return 0x10000 + ((static_cast<char32_t>(value) - 0xD800) << 10) +
             (static_cast<char32_t>(low) - 0xDC00);
    }
  }
  if (value >= 0xD800 && value <= 0xDFFF) return U'\uFFFD';
  return static_cast<char32_t>(value);
}

}  // namespace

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

namespace {

bool IsAndroidSpace(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The bytes of plain text: ASCII without quoting, escapes or white space.
constexpr platform::ByteSet kPlainTextBytes =
    platform::Without(platform::kAsciiBytes, "\"\\\t\n\r ");

bool IsPlainText(char c) { return kPlainTextBytes[static_cast<unsigned char>(c)]; }

// Builds a value as Android reads an element's text: quoting and white-space state carry over
// from one text run to the next across inline tags.
class AndroidTextReader {
 public:
  explicit AndroidTextReader(size_t capacity) { out_.reserve(capacity); }

  // One run of character data with its XML entities already decoded.
  // Performance-critical (android_bench BM_DryRunExtractStrings): benchmark any change. The plain
  // reference is the same text read a character at a time, which the test compares it with.
  void Text(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
      // A run of plain text is taken whole, with the single spaces between its words (quoted or
      // not, such a space reads as itself). The words are short: a byte at a time beats
      // SkipBytesIn's steps of eight here.
      size_t plain = pos;
      for (;;) {
        while (plain < text.size() && IsPlainText(text[plain])) ++plain;
        if (plain == pos || plain + 1 >= text.size() || text[plain] != ' ' ||
            !IsPlainText(text[plain + 1])) {
          break;
        }
        plain += 2;
      }
      if (plain > pos) {
        FlushSpace();
        out_.append(text.substr(pos, plain - pos));
        has_text_ = true;
        pos = plain;
        if (pos == text.size()) break;
      }
      size_t len = 0;
      int cp = platform::DecodeUtf8(text, pos, len);
      if (cp >= 0x80) {
        // A well-formed sequence is written back as the same bytes.
        FlushSpace();
        out_.append(text.substr(pos, len));
        has_text_ = true;
        pos += len;
        continue;
      }
      char32_t c = cp < 0 ? U'\uFFFD' : static_cast<char32_t>(cp);
      if (c == '"') {
        quoted_ = !quoted_;
        pos += len;
        continue;
      }
      if (c == '\\') {
        // A backslash that ends a run (before a tag, or at the value's end) escapes nothing, and
        // Android drops it.
        pos += pos + 1 < text.size() ? Escape(text, pos) : 1;
        continue;
      }
      if (IsAndroidSpace(c) && !quoted_) {
        pending_space_ = has_text_;
        pos += len;
        continue;
      }
      Append(c);
      pos += len;
    }
  }

  // An opening (or self-closing) tag takes a pending space before it; a closing tag leaves it
  // for the text that follows, so that trailing space inside an element is trimmed too.
  void Tag(std::string_view tag, bool closing) {
    if (!closing) FlushSpace();
    if (markup_ != nullptr) markup_->push_back(out_.size());
    out_.append(tag);
  }

  // Where each tag of the value begins will be noted in `markup`.
  void NoteMarkupIn(std::vector<size_t>* markup) { markup_ = markup; }

  std::string Take() { return std::move(out_); }

 private:
  // Reads the escape at `text[pos]` (a backslash with something after it); returns its length.
  size_t Escape(std::string_view text, size_t pos) {
    char next = text[pos + 1];
    switch (next) {
      case '"':
      case '\'':
      case '?':
      case '@':
      case '\\':
        Append(static_cast<char32_t>(next));
        return 2;
      case 'n':
        Append('\n');
        return 2;
      case 't':
        Append('\t');
        return 2;
      case 'u': {
        size_t len = 0;
        char32_t cp = DecodeUnicodeEscape(text, pos, len);
        if (len > 0) {
          Append(cp);
          return len;
        }
        // "\u" without four hexadecimal digits, which Android's compiler refuses: the backslash
        // stays, so that the text shows what the file says.
        Append('\\');
        return 1;
      }
      default:
        break;
    }
    // An escape Android does not know: it drops the backslash and keeps the character, as
    // text (an escaped space is never collapsed or trimmed).
    size_t len = 0;
    const int cp = platform::DecodeUtf8(text, pos + 1, len);
    Append(cp < 0 ? U'\uFFFD' : static_cast<char32_t>(cp));
    return 1 + len;
  }

  void FlushSpace() {
    if (pending_space_) out_ += ' ';
    pending_space_ = false;
  }

  void Append(char32_t c) {
    FlushSpace();
    platform::AppendUtf8(out_, c);
    has_text_ = true;
  }

  std::string out_;
  std::vector<size_t>* markup_ = nullptr;
  bool quoted_ = false;
  bool pending_space_ = false;
  bool has_text_ = false;
};

}  // namespace

namespace {

// `text` with its line breaks as an XML reader gives them: CR LF and a lone CR as LF. (The inner
// XML is cut from the file's bytes, which no reader has normalised; a CR written "&#13;" is an
// entity here and stays.)
std::string WithXMLLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
      out += '\n';
    }
  }
  return out;
}

}  // namespace

std::string ValueFromInnerXML(std::string_view inner_xml, std::vector<size_t>* markup) {
  std::string_view trimmed = TrimUnicodeSpace(inner_xml);
  std::string normalized;
  if (trimmed.find('\r') != std::string_view::npos) {
    normalized = WithXMLLineEnds(trimmed);
    trimmed = normalized;
  }
  if (trimmed.find("<![CDATA[") != std::string_view::npos) return std::string(trimmed);
  AndroidTextReader reader(trimmed.size());
  reader.NoteMarkupIn(markup);
  std::string decoded;  // a run's text with its entities decoded, when it has any
  size_t pos = 0;
  while (pos < trimmed.size()) {
    size_t lt = trimmed.find('<', pos);
    if (lt == std::string_view::npos) lt = trimmed.size();
    if (lt > pos) {
      const std::string_view run = trimmed.substr(pos, lt - pos);
      if (run.find('&') == std::string_view::npos) {
        reader.Text(run);
      } else {
        decoded = UnescapeXMLEntities(run);
        reader.Text(decoded);
      }
    }
    if (lt == trimmed.size()) break;
    std::string_view rest = trimmed.substr(lt);
    // Comments and processing instructions are no part of the value.
    if (rest.starts_with("<!--") || rest.starts_with("<?")) {
      size_t close = trimmed.find(rest[1] == '!' ? "-->" : "?>", lt + 2);
      pos = close == std::string_view::npos ? trimmed.size() : close + (rest[1] == '!' ? 3 : 2);
      continue;
    }
    std::optional<AndroidTag> tag = ParseAndroidTagStart(trimmed, lt);
    size_t end = tag ? tag->end : trimmed.find('>', lt);
    end = end == std::string_view::npos ? trimmed.size() : tag ? end : end + 1;
    reader.Tag(trimmed.substr(lt, end - lt), tag && tag->closing);
    pos = end;
  }
  return reader.Take();
}

bool ValueFromInnerXMLIsBlank(std::string_view inner_xml) {
  std::string_view trimmed = TrimUnicodeSpace(inner_xml);
  if (trimmed.empty()) return true;
  // An ASCII character that starts no entity, quoting, escape or comment passes every decoding
  // step unchanged and is no space, so the value keeps it.
  const char first = trimmed.front();
  if (static_cast<unsigned char>(first) < 0x80 && first != '&' && first != '"' && first != '\\' &&
      first != '<') {
    return false;
  }
  return TrimUnicodeSpace(ValueFromInnerXML(trimmed)).empty();
}

namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.';
}

// Takes a run of name characters from the front of `text`; whether there was one.
bool TakeName(std::string_view& text) {
  size_t n = 0;
  while (n < text.size() && IsNameChar(text[n])) ++n;
  text.remove_prefix(n);
  return n > 0;
}

// `@[+|*][package:]type/name`, `@null`, `@empty`, `?[package:][type/]name`.
bool IsReferenceSyntax(std::string_view text) {
  if (text.empty() || (text[0] != '@' && text[0] != '?')) return false;
  const bool attr = text[0] == '?';
  text.remove_prefix(1);
  if (!attr && (text == "null" || text == "empty")) return true;
  if (!attr && !text.empty() && (text[0] == '+' || text[0] == '*')) text.remove_prefix(1);
  if (size_t colon = text.find(':'); colon != std::string_view::npos) {
    std::string_view package = text.substr(0, colon);
    if (!TakeName(package) || !package.empty()) return false;
    text.remove_prefix(colon + 1);
  }
  if (size_t slash = text.find('/'); slash != std::string_view::npos) {
    std::string_view type = text.substr(0, slash);
    if (type.empty() ||
        type.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") != std::string_view::npos) {
      return false;
    }
    text.remove_prefix(slash + 1);
  } else if (!attr) {
    return false;
  }
  return TakeName(text) && text.empty();
}

}  // namespace

// Performance-critical (android_bench BM_DryRunExtractStrings): benchmark any change.
bool IsResourceReferenceXML(std::string_view inner_xml) {
  std::string_view trimmed = TrimUnicodeSpace(inner_xml);
  // Most values are text: their first character tells, before the rest is decoded and looked
  // through.
  if (trimmed.empty()) return false;
  if (trimmed[0] != '@' && trimmed[0] != '?' && trimmed[0] != '&') return false;
  if (trimmed.find('<') != std::string_view::npos) return false;
  std::string decoded = UnescapeXMLEntities(trimmed);
  return IsReferenceSyntax(TrimUnicodeSpace(decoded));
}

std::optional<TagSplit> TagSplitOf(std::string_view inner_xml) {
  // Escaped tag text needs "&lt;" (a "<" that is no markup is written so); most values have none.
  if (inner_xml.find("&lt;") == std::string_view::npos ||
      inner_xml.find("<![CDATA[") != std::string_view::npos) {
    return std::nullopt;
  }
  std::vector<size_t> markup;
  const std::string value = ValueFromInnerXML(inner_xml, &markup);
  TagSplit split;
  bool any_text = false;
  for (size_t lt = value.find('<'); lt != std::string::npos; lt = value.find('<', lt + 1)) {
    std::optional<AndroidTag> tag = ParseAndroidTagStart(value, lt);
    if (!tag) continue;
    const bool is_markup = std::binary_search(markup.begin(), markup.end(), lt);
    split.any_markup = split.any_markup || is_markup;
    any_text = any_text || !is_markup;
    split.tags.push_back({value.substr(lt, tag->end - lt), is_markup});
  }
  if (!any_text) return std::nullopt;
  if (!split.any_markup) split.tags.clear();
  return split;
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

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsPrintfFlag(char c) {
  return c == '-' || c == '+' || c == '#' || c == ' ' || c == '0' || c == ',' || c == '(';
}

bool IsPrintfConversion(char c) {
  return std::string_view("diouxXeEfgGaAsScCbBhHn%").find(c) != std::string_view::npos;
}

// The length of the printf placeholder `%[n$][flags][width][.precision]conversion` starting at
// the "%" at `text[pos]`, or 0. No character of the part before the conversion can be a
// conversion, so the only candidate end is the first character that cannot belong to that part.
size_t PrintfPlaceholderAt(std::string_view text, size_t pos) {
  size_t i = pos + 1;
  // An argument index: digits and "$" (a "$" belongs to nothing else).
  size_t digits = i;
  while (digits < text.size() && IsDigit(text[digits])) ++digits;
  if (digits > i && digits < text.size() && text[digits] == '$') i = digits + 1;
  while (i < text.size() && IsPrintfFlag(text[i])) ++i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  if (i < text.size() && text[i] == '.') ++i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  if (i >= text.size() || !IsPrintfConversion(text[i])) return 0;
  return i + 1 - pos;
}

// The patterns already listed, looked up by a walk while they are few.
class ListedPatterns {
 public:
  bool contains(std::string_view pattern) const {
    if (!set_.empty()) return set_.contains(pattern);
    return std::find(small_.begin(), small_.begin() + small_count_, pattern) !=
           small_.begin() + small_count_;
  }
  // Adds a view of a pattern that outlives this list; whether it was new.
  bool insert(std::string_view pattern) {
    if (contains(pattern)) return false;
    if (!set_.empty()) {
      set_.insert(pattern);
    } else if (small_count_ < small_.size()) {
      small_[small_count_++] = pattern;
    } else {
      set_.insert(small_.begin(), small_.end());
      set_.insert(pattern);
    }
    return true;
  }

 private:
  std::array<std::string_view, 16> small_;
  size_t small_count_ = 0;
  std::unordered_set<std::string_view> set_;
};

}  // namespace

std::vector<PlaceholderInfo> ExtractAndroidPlaceholders(std::string_view value) {
  // The xliff patterns are kept apart while the list is made, so that views of them stay put.
  std::vector<PlaceholderInfo> xliff = ExtractXliffGPlaceholders(value);
  const size_t first_percent = value.find('%');
  // Most values hold no placeholder at all.
  if (xliff.empty() && first_percent == std::string_view::npos) return xliff;
  std::vector<PlaceholderInfo> placeholders;
  ListedPatterns listed;
  std::vector<bool> kept(xliff.size(), false);
  for (size_t i = 0; i < xliff.size(); ++i) kept[i] = listed.insert(xliff[i].pattern);
  for (size_t i = 0; i < xliff.size(); ++i) {
    if (kept[i]) placeholders.push_back(xliff[i]);
  }
  for (size_t pos = first_percent; pos != std::string_view::npos;) {
    const size_t len = PrintfPlaceholderAt(value, pos);
    if (len == 0) {
      pos = value.find('%', pos + 1);
      continue;
    }
    std::string_view pattern = value.substr(pos, len);
    pos = value.find('%', pos + len);
    if (pattern == "%%" || !listed.insert(pattern)) continue;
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
