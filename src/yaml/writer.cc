#include "yaml/writer.h"

#include <re2/re2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/bytes.h"
#include "platform/strings.h"

namespace velkorin::yaml {

namespace {

constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";

// Words that some YAML reader resolves to a boolean or null. YAML 1.1 lists a few spellings of
// each; some readers compare without case, so every casing is quoted.
constexpr std::array<std::string_view, 12> kReservedWords = {
    "y", "n", "yes", "no", "true", "false", "on", "off", "null", "~", "<<", "=",
};

// A superset of the integer, float and sexagesimal forms of YAML 1.1 (and of PyYAML, which
// differs slightly from the YAML 1.1 text) and of the YAML 1.2 core schema.
const RE2& NumberLike() {
  static const RE2 re(
      "(?i)[-+]?(?:"
      "0b[01_]+|0o?[0-7_]+|0x[0-9a-f_]+|[0-9][0-9_]*"
      "|[0-9][0-9_]*(?::[0-5]?[0-9])+(?:\\.[0-9_]*)?"
      "|(?:\\.[0-9_]+|[0-9][0-9_]*(?:\\.[0-9_.]*)?)(?:e[-+]?[0-9]+)?"
      "|(?:[0-9][0-9_]*)?\\.[0-9_.]*(?:e[-+][0-9]+)?"
      "|\\.(?:inf|nan))",
      RE2::Quiet);
  return re;
}

// A superset of YAML 1.1 timestamps: a date, optionally followed by a time part.
const RE2& TimestampLike() {
  static const RE2 re("(?s)[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}(?:[Tt \\t].*)?", RE2::Quiet);
  return re;
}

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// A cheap test that lets most strings (words, paths, hashes) skip the expressions below: every
// form they match is a date (four digits and "-"), has a base prefix ("0x", "0o", "0b"), is
// ".inf" or ".nan", or is made of digits, signs, "_", ".", ":" and the exponent letter only.
bool MayBeNumberOrDate(std::string_view text) {
  if (text.size() >= 5 && std::all_of(text.begin(), text.begin() + 4, IsAsciiDigit) &&
      text[4] == '-') {
    return true;
  }
  std::string_view body = text;
  if (body.front() == '+' || body.front() == '-') body.remove_prefix(1);
  if (body.empty()) return false;
  if (body.size() >= 2 && body[0] == '0' && std::string_view("xXoObB").find(body[1]) != body.npos) {
    return true;
  }
  if (body[0] == '.' && body.size() <= 4) return true;
  return text.find_first_not_of("0123456789_.:+-eE") == std::string_view::npos;
}

bool IsReservedWord(std::string_view text) {
  if (text.size() > 5) return false;
  std::string lower = platform::AsciiLower(text);
  return std::ranges::find(kReservedWords, lower) != kReservedWords.end();
}

// Characters that a double-quoted scalar writes as an escape; none of them may appear plain.
bool NeedsEscape(int cp) {
  if (cp < 0x20 || cp == 0x7f) return true;
  if (cp >= 0x80 && cp <= 0x9f) return true;  // C1 controls, NEL among them
  return cp == 0x2028 || cp == 0x2029 || cp == 0xfeff || cp == 0xfffe || cp == 0xffff;
}

// The short escapes of YAML double-quoted scalars; empty for a character that has none.
std::string_view NamedEscape(int cp) {
  switch (cp) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case 0x00:
      return "\\0";
    case 0x07:
      return "\\a";
    case 0x08:
      return "\\b";
    case 0x09:
      return "\\t";
    case 0x0a:
      return "\\n";
    case 0x0b:
      return "\\v";
    case 0x0c:
      return "\\f";
    case 0x0d:
      return "\\r";
    case 0x1b:
      return "\\e";
    case 0x2028:
      return "\\L";
    case 0x2029:
      return "\\P";
    default:
      return {};
  }
}

void AppendHex(std::string& out, char prefix, unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('\\');
  out.push_back(prefix);
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out.push_back(kHex[(value >> shift) & 0xf]);
}

}  // namespace

bool CanWritePlain(std::string_view text) {
  if (text.empty()) return false;
  if (kIndicators.find(text.front()) != std::string_view::npos) return false;
  if (text.front() == ' ' || text.back() == ' ' || text.back() == ':') return false;
  for (size_t i = 0; i < text.size();) {
    // Runs of printable ASCII are the common case.
    i = platform::SkipBytesIn(platform::kVisibleAscii, text, i);
    if (i == text.size()) break;
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ') {
      // ": " would end a key and " #" start a comment. The text neither starts nor ends with
      // the space, so it has a byte on either side.
      if (text[i - 1] == ':' || text[i + 1] == '#') return false;
      ++i;
      continue;
    }
    if (c < 0x80) return false;  // a control character
    size_t len = 1;
    int cp = platform::DecodeUtf8(text, i, len);
    if (cp < 0 || NeedsEscape(cp)) return false;
    i += len;
  }
  if (IsReservedWord(text)) return false;
  if (MayBeNumberOrDate(text)) {
    if (RE2::FullMatch(text, NumberLike()) || RE2::FullMatch(text, TimestampLike())) return false;
  }
  return true;
}

void AppendDoubleQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  size_t plain_from = 0;  // start of the run of characters copied as they are
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    size_t len = 1;
    int cp = platform::DecodeUtf8(text, i, len);
    std::string_view named = NamedEscape(cp);
    if (named.empty() && cp >= 0 && !NeedsEscape(cp)) {
      i += len;
      continue;
    }
    out.append(text.substr(plain_from, i - plain_from));
    if (!named.empty()) {
      out += named;
    } else if (cp < 0) {
      // Not valid UTF-8; callers check first. Writing U+FFFD keeps the document readable.
      out += "\\uFFFD";
    } else {
      // NEL goes here too: yaml-cpp decodes "\N" to a lone byte, "\x85" to proper UTF-8.
      AppendHex(out, cp <= 0xff ? 'x' : 'u', static_cast<unsigned>(cp), cp <= 0xff ? 2 : 4);
    }
    i += len;
    plain_from = i;
  }
  out.append(text.substr(plain_from));
  out.push_back('"');
}

void AppendScalar(std::string& out, std::string_view text) {
  if (CanWritePlain(text)) {
    out.append(text);
  } else {
    AppendDoubleQuoted(out, text);
  }
}

std::string DoubleQuote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  AppendDoubleQuoted(out, text);
  return out;
}

std::string FormatScalar(std::string_view text) {
  std::string out;
  AppendScalar(out, text);
  return out;
}

namespace {

// The character at `pos` (U+FFFD for a byte that is not UTF-8) and the position after it.
UChar32 NextChar(std::string_view s, size_t& pos) {
  size_t len = 1;
  int cp = platform::DecodeUtf8(s, pos, len);
  pos += len;
  return cp < 0 ? 0xfffd : cp;
}

// Reads the run of digits that starts at `pos` onto `value` (wrapping as a 64-bit count would)
// and returns its length in characters.
size_t DigitRun(std::string_view s, size_t pos, uint64_t& value) {
  size_t count = 0;
  while (pos < s.size()) {
    size_t next = pos;
    UChar32 c = NextChar(s, next);
    if (!u_isdigit(c)) break;
    value = value * 10 + static_cast<uint64_t>(static_cast<int64_t>(c) - '0');
    pos = next;
    ++count;
  }
  return count;
}

}  // namespace

bool NaturalKeyLess(std::string_view a, std::string_view b) {
  size_t pa = 0, pb = 0;
  bool digits = false;          // whether the last equal character was a digit
  bool nonzero_in_run = false;  // whether the digits just before hold one other than 0
  while (pa < a.size() && pb < b.size()) {
    const size_t at_a = pa, at_b = pb;
    UChar32 ca = NextChar(a, pa);
    UChar32 cb = NextChar(b, pb);
    if (ca == cb) {
      digits = u_isdigit(ca);
      nonzero_in_run = digits && (nonzero_in_run || ca != '0');
      continue;
    }
    bool a_letter = u_isalpha(ca);
    bool b_letter = u_isalpha(cb);
    if (a_letter && b_letter) return ca < cb;
    if (a_letter || b_letter) return digits ? a_letter : b_letter;
    // Digit runs compare by value; when the run started before the difference with a digit
    // other than 0, both values start from 1 so that leading zeros are not lost.
    uint64_t an = 0, bn = 0;
    if ((ca == '0' || cb == '0') && nonzero_in_run) an = bn = 1;
    size_t a_run = DigitRun(a, at_a, an);
    size_t b_run = DigitRun(b, at_b, bn);
    if (an != bn) return static_cast<int64_t>(an) < static_cast<int64_t>(bn);
    if (a_run != b_run) return a_run < b_run;
    return ca < cb;
  }
  return pa >= a.size() && pb < b.size();
}

Writer::Writer(int indent) : indent_(static_cast<size_t>(std::max(indent, 2))) {}

void Writer::Reserve(size_t bytes) {
  out_.reserve(bytes);
}

bool Writer::HandOver(const std::function<bool(std::string_view)>& sink) {
  if (error_) return true;
  for (const Frame& frame : frames_) {
    if (frame.key_pending) return true;
  }
  const bool go_on = sink(out_);
  out_.clear();
  return go_on;
}

bool Writer::Usable() {
  if (error_) return false;
  if (frames_.empty() && root_written_) {
    SetError("yaml: a document holds one root value");
    return false;
  }
  return true;
}

void Writer::SetError(std::string text) {
  if (!error_) error_ = clierror::Plain(std::move(text));
}

void Writer::StartEntry(Frame& frame) {
  if (frame.count == 0 && frame.header_open) out_.push_back(frame.inline_first ? ' ' : '\n');
  if (frame.count != 0 || !frame.inline_first) out_.append(frame.indent, ' ');
  ++frame.count;
}

bool Writer::StartValue() {
  if (frames_.empty()) {
    root_written_ = true;
    return true;
  }
  Frame& frame = frames_.back();
  if (frame.kind == Kind::kSequence) {
    StartEntry(frame);
    out_ += "- ";
    return true;
  }
  if (!frame.key_pending) {
    SetError("yaml: a mapping value without a key");
    return false;
  }
  out_ += ": ";
  frame.key_pending = false;
  return true;
}

void Writer::Key(std::string_view key) {
  if (!Usable()) return;
  if (frames_.empty() || frames_.back().kind != Kind::kMapping) {
    SetError("yaml: a key outside a mapping");
    return;
  }
  Frame& frame = frames_.back();
  if (frame.key_pending) {
    SetError("yaml: key " + platform::Quote(key) + " follows a key without a value");
    return;
  }
  bool plain = CanWritePlain(key);
  if (!plain && !platform::IsValidUtf8(key)) {
    SetError("yaml: key is not valid UTF-8: " + platform::Quote(key));
    return;
  }
  StartEntry(frame);
  frame.key_at = out_.size();
  if (plain) {
    out_.append(key);
  } else {
    AppendDoubleQuoted(out_, key);
  }
  frame.key_size = out_.size() - frame.key_at;
  frame.key_pending = true;
  if (frame.key_size > 1000) {
    out_.insert(frame.key_at, "? ");
    frame.key_at += 2;
    out_.push_back('\n');
    out_.append(frame.indent, ' ');
  }
}

void Writer::String(std::string_view value, ScalarStyle style) {
  if (!Usable()) return;
  // Text that can be written plain is valid UTF-8 too: only the others need the second look.
  bool plain = style == ScalarStyle::kAuto && CanWritePlain(value);
  if (!plain && !platform::IsValidUtf8(value)) {
    SetError("yaml: string is not valid UTF-8: " + platform::Quote(value));
    return;
  }
  if (!StartValue()) return;
  if (plain) {
    out_.append(value);
  } else {
    AppendDoubleQuoted(out_, value);
  }
  out_.push_back('\n');
}

void Writer::Integer(int64_t value) {
  if (!Usable() || !StartValue()) return;
  out_ += std::to_string(value);
  out_.push_back('\n');
}

void Writer::Bool(bool value) {
  if (!Usable() || !StartValue()) return;
  out_ += value ? "true\n" : "false\n";
}

void Writer::StringEntry(std::string_view key, std::string_view value, ScalarStyle style) {
  Key(key);
  String(value, style);
}

void Writer::IntegerEntry(std::string_view key, int64_t value) {
  Key(key);
  Integer(value);
}

void Writer::Begin(Kind kind) {
  if (!Usable()) return;
  Frame child{.kind = kind};
  if (frames_.empty()) {
    root_written_ = true;
    frames_.push_back(child);
    return;
  }
  Frame& parent = frames_.back();
  if (parent.kind == Kind::kSequence) {
    StartEntry(parent);
    out_.push_back('-');
    child.indent = parent.indent + 2;
    child.inline_first = true;
  } else {
    if (!parent.key_pending) {
      SetError("yaml: a mapping value without a key");
      return;
    }
    out_.push_back(':');
    parent.key_pending = false;
    child.indent = parent.indent + indent_;
  }
  child.header_open = true;
  frames_.push_back(child);
}

void Writer::End(Kind kind) {
  if (error_) return;
  if (frames_.empty() || frames_.back().kind != kind) {
    SetError(kind == Kind::kMapping ? "yaml: EndMapping without a mapping"
                                    : "yaml: EndSequence without a sequence");
    return;
  }
  const Frame& frame = frames_.back();
  if (frame.key_pending) {
    SetError("yaml: key " + out_.substr(frame.key_at, frame.key_size) + " has no value");
    return;
  }
  if (frame.count == 0) {
    if (frame.header_open) out_.push_back(' ');
    out_ += kind == Kind::kMapping ? "{}\n" : "[]\n";
  }
  frames_.pop_back();
}

void Writer::BeginMapping() { Begin(Kind::kMapping); }
void Writer::EndMapping() { End(Kind::kMapping); }
void Writer::BeginSequence() { Begin(Kind::kSequence); }
void Writer::EndSequence() { End(Kind::kSequence); }

clierror::Result<std::string> Writer::Finish() {
  if (error_) return clierror::Fail(*error_);
  if (!frames_.empty()) {
    return clierror::Fail(clierror::Plain("yaml: unclosed mapping or sequence"));
  }
  if (!root_written_) return clierror::Fail(clierror::Plain("yaml: empty document"));
  return std::move(out_);
}

}  // namespace velkorin::yaml
