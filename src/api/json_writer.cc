#include "api/json_writer.h"

#include <charconv>
#include <cmath>

#include "platform/strings.h"

namespace velkorin::api {

namespace {

constexpr char kHexLower[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  out += kHexLower[(code >> 12) & 0xf];
  out += kHexLower[(code >> 8) & 0xf];
  out += kHexLower[(code >> 4) & 0xf];
  out += kHexLower[code & 0xf];
}

}  // namespace

void AppendJSONString(std::string& out, std::string_view s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '<':
        case '>':
        case '&':
          AppendUnicodeEscape(out, b);
          break;
        default:
          if (b < 0x20) {
            AppendUnicodeEscape(out, b);
          } else {
            out += static_cast<char>(b);
          }
      }
      ++i;
      continue;
    }
    size_t len = 0;
    int cp = platform::DecodeUtf8(s, i, len);
    if (cp < 0) {
      out += "\\ufffd";
    } else if (cp == 0x2028 || cp == 0x2029) {
      // Valid JSON, but they end a line in JavaScript.
      AppendUnicodeEscape(out, static_cast<unsigned>(cp));
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out += '"';
}

void AppendJSONFloat(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[64];
  double abs = std::fabs(value);
  bool exponent = abs != 0 && (abs < 1e-6 || abs >= 1e21);
  auto [end, ec] =
      std::to_chars(buf, buf + sizeof(buf), value,
                    exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string_view text(buf, ec == std::errc() ? static_cast<size_t>(end - buf) : 0);
  // "1e-07" is written "1e-7", as JavaScript does.
  std::string t(text);
  size_t n = t.size();
  if (exponent && n >= 4 && t[n - 4] == 'e' && t[n - 3] == '-' && t[n - 2] == '0') {
    t.erase(n - 2, 1);
  }
  out += t;
}

void JSONWriter::NewLine(size_t depth) {
  out_ += '\n';
  out_.append(depth * static_cast<size_t>(indent_), ' ');
}

void JSONWriter::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (counts_.empty()) return;
  if (counts_.back() > 0) out_ += ',';
  if (indent_ > 0) NewLine(counts_.size());
  ++counts_.back();
}

void JSONWriter::Close(char c) {
  size_t count = counts_.back();
  counts_.pop_back();
  if (indent_ > 0 && count > 0) NewLine(counts_.size());
  out_ += c;
}

void JSONWriter::BeginObject() {
  BeforeValue();
  out_ += '{';
  counts_.push_back(0);
}

void JSONWriter::EndObject() { Close('}'); }

void JSONWriter::BeginArray() {
  BeforeValue();
  out_ += '[';
  counts_.push_back(0);
}

void JSONWriter::EndArray() { Close(']'); }

void JSONWriter::Key(std::string_view key) {
  BeforeValue();
  AppendJSONString(out_, key);
  out_ += indent_ > 0 ? ": " : ":";
  after_key_ = true;
}

void JSONWriter::String(std::string_view s) {
  BeforeValue();
  AppendJSONString(out_, s);
}

void JSONWriter::Int(int64_t v) {
  BeforeValue();
  out_ += std::to_string(v);
}

void JSONWriter::Float(double v) {
  BeforeValue();
  AppendJSONFloat(out_, v);
}

void JSONWriter::Bool(bool v) {
  BeforeValue();
  out_ += v ? "true" : "false";
}

void JSONWriter::Null() {
  BeforeValue();
  out_ += "null";
}

}  // namespace velkorin::api
