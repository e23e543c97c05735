#include "frameworks/apple/strings_parser.h"

#include <array>

#include "platform/bytes.h"
#include "platform/strings.h"

namespace velkorin::frameworks::apple {
namespace {

// The characters of the bytes 0x80 to 0xFD of the NeXTSTEP encoding, which octal escapes name
// (0xFE and 0xFF name none).
constexpr std::array<char16_t, 126> kNeXTSTEPHigh = {
    0x00A0, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB,
    0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D9,
    0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00B5, 0x00D7, 0x00F7, 0x00A9, 0x00A1, 0x00A2, 0x00A3,
    0x2044, 0x00A5, 0x0192, 0x00A7, 0x00A4, 0x2019, 0x201C, 0x00AB, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x00AE, 0x2013, 0x2020, 0x2021, 0x00B7, 0x00A6, 0x00B6, 0x2022, 0x201A, 0x201E, 0x201D, 0x00BB,
    0x2026, 0x2030, 0x00AC, 0x00BF, 0x00B9, 0x02CB, 0x00B4, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9,
    0x00A8, 0x00B2, 0x02DA, 0x00B8, 0x00B3, 0x02DD, 0x02DB, 0x02C7, 0x2014, 0x00B1, 0x00BC, 0x00BD,
    0x00BE, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB,
    0x00EC, 0x00C6, 0x00ED, 0x00AA, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x0141, 0x00D8, 0x0152, 0x00BA,
    0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00E6, 0x00F9, 0x00FA, 0x00FB, 0x0131, 0x00FC, 0x00FD,
    0x0142, 0x00F8, 0x0153, 0x00DF, 0x00FE, 0x00FF};

bool IsUnquotedChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '/' || c == ':' || c == '.' || c == '-';
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// The lines of a block comment's text, each trimmed; an empty first or last line (the one of
// "/*" or of "*/") left out.
std::string CommentText(std::string_view body) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    const size_t lf = body.find('\n', start);
    lines.push_back(platform::TrimSpace(body.substr(start, lf - start)));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  size_t first = 0;
  size_t last = lines.size();
  if (lines.front().empty()) ++first;
  if (last > first + 1 && lines.back().empty()) --last;
  std::string text;
  for (size_t i = first; i < last; ++i) {
    if (i > first) text += '\n';
    text += lines[i];
  }
  return text;
}

class StringsParser {
 public:
  explicit StringsParser(std::string_view text) : text_(text) {}

  clierror::Result<StringsTable> Parse() {
    while (true) {
      if (auto skipped = SkipSpace(); !skipped) return clierror::Fail(skipped.error());
      if (AtEnd()) break;
      if (auto pair = Pair(); !pair) return clierror::Fail(pair.error());
    }
    table_.style.unicode_escapes = escaped_non_ascii_ > plain_non_ascii_;
    table_.style.lower_case_hex = lower_hex_ > upper_hex_;
    return std::move(table_);
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return text_[pos_]; }

  // Steps over one byte, counting lines (a CR on its own ends a line too).
  void Advance() {
    const char c = text_[pos_++];
    if (c == '\n' || (c == '\r' && (AtEnd() || Peek() != '\n'))) ++line_;
  }

  clierror::Error At(int64_t line, std::string_view what) const {
    return clierror::Plain("line " + std::to_string(line) + ": " + std::string(what));
  }

  // Steps over white space (also U+2028 and U+2029) and comments; a block comment becomes the
  // next pair's comment unless it follows a pair on that pair's own line.
  clierror::Status SkipSpace() {
    while (!AtEnd()) {
      const unsigned char c = static_cast<unsigned char>(Peek());
      if ((c >= 9 && c <= 13) || c == ' ') {
        Advance();
        continue;
      }
      if (c == 0xE2 && text_.substr(pos_, 2) == "\xE2\x80" && pos_ + 2 < text_.size() &&
          (text_[pos_ + 2] == '\xA8' || text_[pos_ + 2] == '\xA9')) {
        pos_ += 3;
        ++line_;
        continue;
      }
      if (c != '/' || pos_ + 1 >= text_.size()) return {};
      if (text_[pos_ + 1] == '/') {
        while (!AtEnd() && Peek() != '\n' && Peek() != '\r') Advance();
        continue;
      }
      if (text_[pos_ + 1] != '*') return {};
      const int64_t opened = line_;
      const size_t body = pos_ + 2;
      const size_t close = text_.find("*/", body);
      if (close == std::string_view::npos) {
        return clierror::Fail(At(opened, "comment opened here is never closed"));
      }
      while (pos_ < close + 2) Advance();
      if (opened != last_pair_line_) {
        pending_comment_ = CommentText(text_.substr(body, close - body));
      }
    }
    return {};
  }

  clierror::Status Pair() {
    StringsPair pair;
    pair.line = line_;
    pair.key_begin = pos_;
    if (auto key = Token(pair.key, nullptr, "a key"); !key) return key;
    pair.key_end = pos_;
    const int64_t key_line = line_;
    if (auto skipped = SkipSpace(); !skipped) return skipped;
    if (!AtEnd() && Peek() == ';') {
      pair.short_form = true;
      pair.value = pair.key;
      pair.value_begin = pair.key_begin;
      pair.value_end = pair.key_end;
      pair.value_quote =
          text_[pair.key_begin] == '"' || text_[pair.key_begin] == '\'' ? text_[pair.key_begin] : 0;
    } else {
      if (AtEnd() || Peek() != '=') {
        return clierror::Fail(
            At(key_line, "expected '=' or ';' after the key " + platform::Quote(pair.key)));
      }
      Advance();
      if (auto skipped = SkipSpace(); !skipped) return skipped;
      pair.value_begin = pos_;
      if (auto value = Token(pair.value, &pair.value_quote, "a value"); !value) return value;
      pair.value_end = pos_;
      // Named where the value ends, not where whatever follows it stands.
      const int64_t value_line = line_;
      if (auto skipped = SkipSpace(); !skipped) return skipped;
      if (AtEnd() || Peek() != ';') {
        return clierror::Fail(
            At(value_line, "missing ';' after the value of " + platform::Quote(pair.key)));
      }
    }
    Advance();  // the ';'
    last_pair_line_ = line_;
    pair.comment = std::move(pending_comment_);
    pending_comment_.clear();
    table_.pairs.push_back(std::move(pair));
    return {};
  }

  // A quoted or unquoted string token into `out`; `quote` (when given) gets its quote.
  clierror::Status Token(std::string& out, char* quote, std::string_view what) {
    if (AtEnd())
      return clierror::Fail(
          At(line_, "unexpected end of the table, expected " + std::string(what)));
    const char c = Peek();
    if (quote != nullptr) *quote = 0;
    if (c == '"' || c == '\'') {
      if (quote != nullptr) *quote = c;
      return Quoted(out, c);
    }
    if (IsUnquotedChar(c)) {
      const size_t start = pos_;
      while (!AtEnd() && IsUnquotedChar(Peek())) Advance();
      out.assign(text_.substr(start, pos_ - start));
      return {};
    }
    if (quote != nullptr && (c == '{' || c == '(' || c == '<')) {
      return clierror::Fail(At(line_, "a table's values must be strings"));
    }
    return clierror::Fail(At(line_, "unexpected " + platform::Quote(text_.substr(pos_, 1)) +
                                        ", expected " + std::string(what)));
  }

  clierror::Status Quoted(std::string& out, char quote) {
    const int64_t opened = line_;
    Advance();
    while (true) {
      // Runs without a quote or backslash are copied at once.
      const size_t run = pos_;
      while (!AtEnd() && Peek() != quote && Peek() != '\\') {
        if (static_cast<unsigned char>(Peek()) >= 0xC0) ++plain_non_ascii_;
        Advance();
      }
      out.append(text_.substr(run, pos_ - run));
      if (AtEnd()) return clierror::Fail(At(opened, "string opened here is never closed"));
      if (Peek() == quote) {
        Advance();
        return {};
      }
      Advance();  // the backslash
      if (AtEnd()) return clierror::Fail(At(opened, "string opened here is never closed"));
      if (auto escape = Escape(out); !escape) return escape;
    }
  }

  // One escape after its backslash.
  clierror::Status Escape(std::string& out) {
    const int64_t line = line_;
    const char c = Peek();
    Advance();
    switch (c) {
      case 'a':
        out += '\a';
        return {};
      case 'b':
        out += '\b';
        return {};
      case 'f':
        out += '\f';
        return {};
      case 'n':
        out += '\n';
        return {};
      case 'r':
        out += '\r';
        return {};
      case 't':
        out += '\t';
        return {};
      case 'v':
        out += '\v';
        return {};
      case 'U':
        return Unicode(out, line);
      default:
        break;
    }
    if (IsOctal(c)) {
      unsigned value = static_cast<unsigned>(c - '0');
      for (int more = 0; more < 2 && !AtEnd() && IsOctal(Peek()); ++more) {
        value = value * 8 + static_cast<unsigned>(Peek() - '0');
        Advance();
      }
      value &= 0xFF;
      if (value < 0x80) {
        out += static_cast<char>(value);
      } else if (value - 0x80 < kNeXTSTEPHigh.size()) {
        platform::AppendUtf8(out, kNeXTSTEPHigh[value - 0x80]);
      } else {
        return clierror::Fail(At(line, "the escape \\" + std::to_string(value / 64) +
                                           std::to_string(value / 8 % 8) +
                                           std::to_string(value % 8) + " names no character"));
      }
      return {};
    }
    // Any other character stands for itself (\" \\ \' and a line break among them), also one
    // beyond ASCII, whose other bytes follow.
    out += c;
    if (static_cast<unsigned char>(c) >= 0xC0) {
      ++plain_non_ascii_;
      while (!AtEnd() && (static_cast<unsigned char>(Peek()) & 0xC0) == 0x80) out += text_[pos_++];
    }
    return {};
  }

  // A \U escape after its "U": up to four hex digits, one UTF-16 unit; a high surrogate must be
  // followed by the \U escape of a low one.
  clierror::Status Unicode(std::string& out, int64_t line) {
    auto unit = [this](char16_t& value) {
      int digits = 0;
      value = 0;
      while (digits < 4 && !AtEnd() && platform::HexDigitValue(Peek()) >= 0) {
        const char c = Peek();
        if (c >= 'a' && c <= 'f') ++lower_hex_;
        if (c >= 'A' && c <= 'F') ++upper_hex_;
        value = static_cast<char16_t>(value * 16 + platform::HexDigitValue(c));
        Advance();
        ++digits;
      }
      return digits > 0;
    };
    char16_t high = 0;
    if (!unit(high)) return clierror::Fail(At(line, "\\U escape without hex digits"));
    char32_t code = high;
    if (high >= 0xDC00 && high <= 0xDFFF) {
      return clierror::Fail(At(line, "\\U escape of an unpaired surrogate"));
    }
    if (high >= 0xD800 && high <= 0xDBFF) {
      char16_t low = 0;
      if (text_.substr(pos_, 2) != "\\U") {
        return clierror::Fail(At(line, "\\U escape of an unpaired surrogate"));
      }
      pos_ += 2;
      if (!unit(low) || low < 0xDC00 || low > 0xDFFF) {
        return clierror::Fail(At(line, "\\U escape of an unpaired surrogate"));
      }
      code = 0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
    }
    if (code >= 0x80) ++escaped_non_ascii_;
    platform::AppendUtf8(out, code);
    return {};
  }

  std::string_view text_;
  size_t pos_ = 0;
  int64_t line_ = 1;
  int64_t last_pair_line_ = 0;
  std::string pending_comment_{};
  StringsTable table_{};
  size_t escaped_non_ascii_ = 0;
  size_t plain_non_ascii_ = 0;
  size_t lower_hex_ = 0;
  size_t upper_hex_ = 0;
};

}  // namespace

clierror::Result<StringsTable> ParseStringsText(std::string_view text) {
  return StringsParser(text).Parse();
}

bool IsUnquotedStringsToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsUnquotedChar(c)) return false;
  }
  return true;
}

std::string EscapeStringsText(std::string_view text, char quote, const StringsEscapeStyle& style) {
  const char* hex = style.lower_case_hex ? "0123456789abcdef" : "0123456789ABCDEF";
  auto unit = [&](std::string& out, unsigned v) {
    out += "\\U";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(v >> shift) & 0xF];
  };
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      size_t len = 0;
      const int cp = platform::DecodeUtf8(text, i, len);
      if (style.unicode_escapes && cp >= 0) {
        if (cp >= 0x10000) {
          unit(out, 0xD800 + ((static_cast<unsigned>(cp) - 0x10000) >> 10));
          unit(out, 0xDC00 + ((static_cast<unsigned>(cp) - 0x10000) & 0x3FF));
        } else {
          unit(out, static_cast<unsigned>(cp));
        }
      } else {
        out.append(text.substr(i, len));
      }
      i += len;
      continue;
    }
    ++i;
    if (c == '\\' || c == static_cast<unsigned char>(quote)) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      unit(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace velkorin::frameworks::apple
