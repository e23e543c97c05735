#include "frameworks/android/escape.h"

#include <fmt/format.h>

#include <unordered_map>
#include <vector>

#include "frameworks/android/tables.h"
#include "frameworks/android/values.h"
#include "frameworks/android/xml_text.h"
#include "platform/bytes.h"
#include "platform/strings.h"

namespace velkorin::frameworks::android {

namespace {

// Inline elements nested deeper than this are written as text.
constexpr int kMaxInlineDepth = 100;

constexpr std::string_view kCDATAOpen = "<![CDATA[";
constexpr std::string_view kCDATAClose = "]]>";
constexpr std::string_view kCommentOpen = "<!--";
constexpr std::string_view kCommentClose = "-->";

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// An attribute name an XML reader accepts without a namespace declaration of ours: an XML name
// without a prefix, or one in the always-bound "xml" prefix.
bool IsPlainAttributeName(std::string_view name) {
  if (name.starts_with("xml:")) name.remove_prefix(4);
  if (name.empty()) return false;
  auto start = [](unsigned char c) { return IsAsciiLetter(c) || c == '_' || c >= 0x80; };
  auto rest = [&](unsigned char c) { return start(c) || IsAsciiDigit(c) || c == '-' || c == '.'; };
  if (!start(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name.substr(1)) {
    if (!rest(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Whether every "&" of `text` starts a reference.
bool AllAmpersandsAreReferences(std::string_view text) {
  for (size_t amp = text.find('&'); amp != std::string_view::npos; amp = text.find('&', amp + 1)) {
    size_t len = 0;
    DecodeReference(text, amp, len);
    if (len == 0) return false;
  }
  return true;
}

// The bytes written as they stand wherever they are: printable ASCII that is neither an escape's
// nor markup's. "?" and "@" count as such; only at the start are they escaped.
constexpr platform::ByteSet kPlainBytes =
    platform::Without(platform::BytesFrom(0x20, 0x7e), "&<>\"'\\");

// The bytes that stand for themselves in an attribute value: all but the markup characters, the
// quote and the white space an XML reader would turn into spaces.
constexpr platform::ByteSet kPlainAttributeBytes =
    platform::Without(platform::BytesFrom(0x00, 0xff), "&<>\"\t\n\r");

// Appends `text` with Android's backslash escapes; with `entities`, "&", "<", ">" and a carriage
// return as XML references too (no escape writes any of them, so one pass does both).
void AppendEscapedAndroidString(std::string& out, std::string_view text, bool entities = false) {
  if (!text.empty() && (text[0] == '?' || text[0] == '@')) out += '\\';
  for (size_t pos = 0; pos < text.size();) {
    const size_t plain = platform::SkipBytesIn(kPlainBytes, text, pos);
    out.append(text.data() + pos, plain - pos);
    pos = plain;
    if (pos == text.size()) break;
    size_t len = 0;
    int cp = platform::DecodeUtf8(text, pos, len);
    switch (cp) {
      case '&':
      case '<':
      case '>':
      case '\r':
        if (!entities) {
          out += static_cast<char>(cp);
        } else {
          out += cp == '&' ? "&amp;" : cp == '<' ? "&lt;" : cp == '>' ? "&gt;" : "&#13;";
        }
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (cp < 0) {
          out += "\xEF\xBF\xBD";
        } else if (!IsXMLChar(static_cast<char32_t>(cp))) {
          // Android decodes \uXXXX, so the character survives; no XML reader accepts it raw.
          out += fmt::format("\\u{:04X}", cp);
        } else {
          out.append(text.substr(pos, len));
        }
    }
    pos += len;
  }
}

// Appends `text` as the content of a double-quoted attribute value. With `keep_references`,
// the text is already attribute text (as a value keeps the attributes of its inline tags: the
// reader copies tags as written) and each "&" that starts a reference stays as written, so that
// "?a=1&amp;b=2" comes back as it went out; a bare "&" is escaped either way.
void AppendEscapedAttrValue(std::string& out, std::string_view text, bool keep_references = false) {
  for (size_t i = 0; i < text.size(); ++i) {
    // A run of bytes that stand for themselves is copied at once.
    const size_t plain = platform::SkipBytesIn(kPlainAttributeBytes, text, i);
    out.append(text.data() + i, plain - i);
    i = plain;
    if (i == text.size()) break;
    const char c = text[i];
    switch (c) {
      case '&':
        if (keep_references) {
          size_t len = 0;
          DecodeReference(text, i, len);
          if (len > 0) {
            out.append(text.substr(i, len));
            i += len - 1;
            break;
          }
        }
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
}

// The end of the CDATA section or the comment that starts at `text[lt]`, when one does and is
// closed (and the comment well-formed: no "--" inside, no "-" before its end); else npos.
size_t RawSectionEnd(std::string_view text, size_t lt) {
  std::string_view rest = text.substr(lt);
  if (rest.starts_with(kCDATAOpen)) {
    size_t close = rest.find(kCDATAClose, kCDATAOpen.size());
    return close == std::string_view::npos ? close : lt + close + kCDATAClose.size();
  }
  if (rest.starts_with(kCommentOpen)) {
    size_t close = rest.find(kCommentClose, kCommentOpen.size());
    if (close == std::string_view::npos) return close;
    std::string_view body = rest.substr(kCommentOpen.size(), close - kCommentOpen.size());
    if (body.find("--") != std::string_view::npos || body.ends_with('-')) {
      return std::string_view::npos;
    }
    return lt + close + kCommentClose.size();
  }
  return std::string_view::npos;
}

// FindAndroidMatchingCloseTag, with the "<" where `is_text` holds taken as text.
template <typename IsText>
size_t FindMatchingCloseTag(std::string_view text, size_t start, std::string_view name,
                            bool raw_xml, IsText is_text) {
  int depth = 1;
  size_t pos = start;
  while (pos < text.size()) {
    if (text[pos] != '<' || is_text(pos)) {
      ++pos;
      continue;
    }
    if (raw_xml) {
      if (size_t end = RawSectionEnd(text, pos); end != std::string_view::npos) {
        pos = end;
        continue;
      }
    }
    std::optional<AndroidTag> tag = ParseAndroidTagStart(text, pos);
    if (!tag) {
      ++pos;
      continue;
    }
    if (tag->name == name && !tag->self_closing) {
      if (!tag->closing) {
        ++depth;
      } else if (depth == 1) {
        return pos;
      } else {
        --depth;
      }
    }
    pos = tag->end;
  }
  return std::string_view::npos;
}

// Which "<" of `value` start tags to write as text by `split`: the n-th tag of a text in the value
// is written as the n-th tag of that text in the source was (beyond the source's count, as its
// last one was); a tag the source does not hold is markup where it can be. Empty when none is
// text.
std::vector<bool> TextTagStarts(std::string_view value, const TagSplit& split) {
  std::unordered_map<std::string_view, std::vector<bool>> markup_by_text;
  for (const TagSplit::Tag& tag : split.tags) markup_by_text[tag.text].push_back(tag.markup);
  std::unordered_map<std::string_view, size_t> seen;
  std::vector<bool> text_tags;
  for (size_t lt = value.find('<'); lt != std::string_view::npos; lt = value.find('<', lt + 1)) {
    std::optional<AndroidTag> tag = ParseAndroidTagStart(value, lt);
    if (!tag) continue;
    const std::string_view tag_text = value.substr(lt, tag->end - lt);
    auto source = markup_by_text.find(tag_text);
    if (source == markup_by_text.end()) continue;
    const std::vector<bool>& markup = source->second;
    if (markup[std::min(seen[tag_text]++, markup.size() - 1)]) continue;
    if (text_tags.empty()) text_tags.assign(value.size(), false);
    text_tags[lt] = true;
  }
  return text_tags;
}

bool IsRawXMLValue(std::string_view value) {
  if (!IsXMLText(value)) return false;
  for (size_t open = value.find(kCDATAOpen); open != std::string_view::npos;) {
    size_t close = value.find(kCDATAClose, open + kCDATAOpen.size());
    if (close == std::string_view::npos) return false;
    open = value.find(kCDATAOpen, close + kCDATAClose.size());
  }
  return true;
}

// Writes one value. Normal mode escapes every text run with Android's escapes; raw mode (a
// value that is already XML) keeps references and CDATA sections and adds no backslashes.
class ValueWriter {
 public:
  ValueWriter(std::string& out, bool raw, bool tags_as_text = false)
      : out_(out), raw_(raw), tags_as_text_(tags_as_text) {}

  bool uses_xliff() const { return uses_xliff_; }

  // The "<" of `whole` (the text Write is given at depth 0) at the positions set in `text_tags`
  // are escaped text, whatever follows them.
  void MarkTextTags(std::string_view whole, std::vector<bool> text_tags) {
    whole_ = whole;
    text_tags_ = std::move(text_tags);
  }

  // Whether Android would change the white space of the text written (outside tags) unless it
  // stood in double quotes: runs of spaces collapse, the ends are trimmed, a carriage return
  // counts as a space. Line feeds and tabs are written as escapes, which Android keeps.
  bool NeedsQuotes() const { return spacing_changes_ || last_text_ == ' '; }

  void Write(std::string_view text, int depth) {
    if (depth >= kMaxInlineDepth || tags_as_text_) {
      WriteText(text);
      return;
    }
    size_t pos = 0;
    while (pos < text.size()) {
      size_t lt = text.find('<', pos);
      if (lt == std::string_view::npos) {
        WriteText(text.substr(pos));
        return;
      }
      WriteText(text.substr(pos, lt - pos));
      if (raw_) {
        if (size_t end = RawSectionEnd(text, lt); end != std::string_view::npos) {
          out_.append(text.substr(lt, end - lt));
          pos = end;
          continue;
        }
      }
      pos = WriteTagAt(text, lt, depth);
    }
  }

 private:
  // Writes the tag starting at `text[lt]` (or "&lt;" when it cannot stay markup) and returns
  // where the walk goes on.
  size_t WriteTagAt(std::string_view text, size_t lt, int depth) {
    std::optional<AndroidTag> tag;
    if (!IsTextTagAt(text, lt)) tag = ParseAndroidTagStart(text, lt);
    if (tag && !tag->closing && IsAndroidInlineTag(tag->name)) {
      std::string_view tag_text = text.substr(lt, tag->end - lt);
      if (tag->self_closing) {
        if (WriteStartTag(tag_text, tag->name, true)) return tag->end;
      } else {
        size_t close = FindMatchingCloseTag(text, tag->end, tag->name, raw_,
                                            [&](size_t at) { return IsTextTagAt(text, at); });
        if (close != std::string_view::npos && WriteStartTag(tag_text, tag->name, false)) {
          Write(text.substr(tag->end, close - tag->end), depth + 1);
          std::optional<AndroidTag> close_tag = ParseAndroidTagStart(text, close);
          WriteCloseTag(text.substr(close, close_tag->end - close), tag->name);
          return close_tag->end;
        }
      }
    }
    NoteText("<");
    out_ += "&lt;";
    return lt + 1;
  }

  // Whether the "<" at `text[pos]` is escaped text by MarkTextTags (`text` is a part of the
  // whole text).
  bool IsTextTagAt(std::string_view text, size_t pos) const {
    if (text_tags_.empty()) return false;
    return text_tags_[static_cast<size_t>(text.data() - whole_.data()) + pos];
  }

  void NoteText(std::string_view run) {
    for (char c : run) {
      if ((c == ' ' && (last_text_ == ' ' || last_text_ == '\0')) || c == '\r') {
        spacing_changes_ = true;
      }
      last_text_ = c;
    }
  }

  void WriteText(std::string_view run) {
    if (run.empty()) return;
    NoteText(run);
    if (!raw_) {
      AppendEscapedAndroidString(out_, run, /*entities=*/true);
      return;
    }
    for (size_t i = 0; i < run.size(); ++i) {
      char c = run[i];
      if (c == '&') {
        size_t len = 0;
        DecodeReference(run, i, len);
        if (len > 0) {
          out_.append(run.substr(i, len));
          i += len - 1;
        } else {
          out_ += "&amp;";
        }
      } else if (c == '<') {
        out_ += "&lt;";
      } else if (c == '>' && i >= 2 && run[i - 1] == ']' && run[i - 2] == ']') {
        out_ += "&gt;";  // "]]>" may not stand in character data
      } else {
        out_ += c;
      }
    }
  }

  // Appends the start tag with its attributes in double quotes, or returns false (appending
  // nothing) when the attributes cannot be written as well-formed XML: a name without a value,
  // an unquoted value, an invalid or repeated name, a character XML does not allow. In raw mode
  // a tag that is already well-formed is copied as written.
  bool WriteStartTag(std::string_view tag_text, std::string_view name, bool self_closing) {
    size_t area_begin = 1 + name.size();
    size_t area_end = tag_text.size() - (self_closing ? 2 : 1);
    std::string_view area = tag_text.substr(area_begin, area_end - area_begin);
    std::string rewritten = "<" + std::string(name);
    std::vector<std::string_view> seen;
    size_t i = 0;
    while (true) {
      bool had_space = i == 0 || i >= area.size() || IsXMLSpace(area[i]);
      while (i < area.size() && IsXMLSpace(area[i])) ++i;
      if (i >= area.size()) break;
      size_t name_begin = i;
      while (i < area.size() && !IsXMLSpace(area[i]) && area[i] != '=') ++i;
      std::string_view attr = area.substr(name_begin, i - name_begin);
      int equals = 0;
      while (i < area.size() && (IsXMLSpace(area[i]) || area[i] == '=')) {
        if (area[i] == '=') ++equals;
        ++i;
      }
      if (i >= area.size()) return false;
      char quote = area[i];
      if (quote != '"' && quote != '\'') return false;
      size_t close = area.find(quote, i + 1);
      if (close == std::string_view::npos) return false;
      std::string_view value = area.substr(i + 1, close - i - 1);
      if (!IsPlainAttributeName(attr)) return false;
      for (std::string_view s : seen) {
        if (s == attr) return false;
      }
      seen.push_back(attr);
      if (raw_) {
        if (equals != 1 || !had_space || value.find('<') != std::string_view::npos ||
            !AllAmpersandsAreReferences(value)) {
          return false;
        }
      } else {
        if (!IsXMLText(value)) return false;
        rewritten += ' ';
        rewritten += attr;
        rewritten += "=\"";
        AppendEscapedAttrValue(rewritten, value, /*keep_references=*/true);
        rewritten += '"';
      }
      i = close + 1;
    }
    if (name == "xliff:g") uses_xliff_ = true;
    if (raw_) {
      out_.append(tag_text);
    } else {
      out_ += rewritten;
      out_ += self_closing ? "/>" : ">";
    }
    return true;
  }

  // A closing tag is copied as written ("</b >" included) unless it carries more than white
  // space after its name, which no XML reader accepts; then it is written plainly.
  void WriteCloseTag(std::string_view tag_text, std::string_view name) {
    std::string_view after = tag_text.substr(2 + name.size());
    after.remove_suffix(1);
    for (char c : after) {
      if (!IsXMLSpace(c)) {
        out_ += "</" + std::string(name) + ">";
        return;
      }
    }
    out_.append(tag_text);
  }

  std::string& out_;
  bool raw_;
  bool tags_as_text_;
  bool uses_xliff_ = false;
  std::string_view whole_;
  std::vector<bool> text_tags_;
  char last_text_ = '\0';
  bool spacing_changes_ = false;
};

}  // namespace

bool IsAndroidInlineTag(std::string_view name) {
  return Tables().android_inline_tags.contains(name);
}

bool AppendFormattedValue(std::string& out, std::string_view value, const TagSplit* split) {
  if (value.find(kCDATAOpen) != std::string_view::npos && IsRawXMLValue(value)) {
    ValueWriter writer(out, /*raw=*/true);
    writer.Write(value, 0);
    return writer.uses_xliff();
  }
  const size_t start = out.size();
  out.reserve(start + value.size() + value.size() / 8 + 2);
  // A source that wrote every tag of the value as text has its translation's tags written so.
  ValueWriter writer(out, /*raw=*/false,
                     /*tags_as_text=*/split != nullptr && !split->any_markup);
  if (split != nullptr && split->any_markup)
    writer.MarkTextTags(value, TextTagStarts(value, *split));
  writer.Write(value, 0);
  if (writer.NeedsQuotes()) {
    out.insert(start, 1, '"');
    out += '"';
  }
  return writer.uses_xliff();
}

FormattedValue FormatValueText(std::string_view value, const TagSplit* split) {
  FormattedValue formatted;
  formatted.uses_xliff = AppendFormattedValue(formatted.text, value, split);
  return formatted;
}

std::string FormatValue(const StringEntry& entry) { return FormatValueText(entry.value).text; }

std::string EscapeXML(std::string_view text) {
  std::string out;
  ValueWriter(out, /*raw=*/false).Write(text, 0);
  return out;
}

std::string EscapeAndroidString(std::string_view text) {
  std::string out;
  AppendEscapedAndroidString(out, text);
  return out;
}

std::string EscapeAndroidTextForXML(std::string_view text) {
  std::string out;
  AppendEscapedAndroidString(out, text, /*entities=*/true);
  return out;
}

std::string EscapeAndroidAttrValue(std::string_view text) {
  std::string out;
  AppendEscapedAttrValue(out, text);
  return out;
}

size_t FindAndroidMatchingCloseTag(std::string_view text, size_t start, std::string_view name,
                                   bool raw_xml) {
  return FindMatchingCloseTag(text, start, name, raw_xml, [](size_t) { return false; });
}

clierror::Status AppendQuotedAttribute(std::string& out, std::string_view value) {
  if (!IsXMLText(value)) {
    return clierror::Fail(clierror::Plain("cannot write " + platform::Quote(value) +
                                          " as an XML attribute: it holds characters that XML "
                                          "does not allow"));
  }
  out += '"';
  AppendEscapedAttrValue(out, value);
  out += '"';
  return {};
}

clierror::Result<std::string> QuoteAttribute(std::string_view value) {
  std::string out;
  if (auto st = AppendQuotedAttribute(out, value); !st) return clierror::Fail(st.error());
  return out;
}

}  // namespace velkorin::frameworks::android
