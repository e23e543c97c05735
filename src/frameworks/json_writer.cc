/*
 * Turns an nlohmann::json or ordered_json tree into JSON text. Both WriteJSON overloads go through
 * WriteAny, which owns the output string and lends it to one recursive Writer, so the whole tree
 * is appended to a single buffer. Strings and member names pass through AppendJSONString,
 * floating-point numbers through AppendFloat. A failure at any depth is passed straight up the
 * recursion, and the text written so far is dropped with the buffer instead of being returned.
 */
#include "frameworks/json_writer.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "platform/strings.h"

namespace velkorin::frameworks {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  out += kHex[(code >> 12) & 0xF];
  out += kHex[(code >> 8) & 0xF];
  out += kHex[(code >> 4) & 0xF];
  out += kHex[code & 0xF];
}

// Numbers as Go writes them: the shortest text that reads back as the same double, in plain
// decimal for magnitudes from 1e-6 up to 1e21, else in exponent form with at least one exponent
// digit ("1e-7", "1e+21").
clierror::Status AppendFloat(std::string& out, double v) {
  // JSON has no text for infinities or NaN, so they must stop here, before to_chars would write
  // "inf" or "nan".
  if (!std::isfinite(v)) {
    return clierror::Fail(clierror::Plain("json: unsupported value: " + std::to_string(v)));
  }
  char buf[64];
  const double abs = std::fabs(v);
  // Zero is excluded because it is below 1e-6 and would otherwise come out as "0e+00"; in fixed
  // form it is "0", or "-0" for negative zero.
  const bool exponent = abs != 0 && (abs < 1e-6 || abs >= 1e21);
  auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, v,
                    exponent ? std::chars_format::scientific : std::chars_format::fixed);
  if (ec != std::errc()) return clierror::Fail(clierror::Plain("json: cannot format number"));
  std::string text(buf, end);
  // to_chars pads the exponent to two digits. 1e-7 arrives as "1e-07", the test matches the last
  // four characters "e-07", and erasing the "0" leaves "1e-7". Positive exponents start at 21
  // here, so they have no padding to remove.
  if (exponent) {
    size_t n = text.size();
    if (n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
      text.erase(n - 2, 1);
    }
  }
  out += text;
  return {};
}

// Keeps references to the options and the output string, so both must outlive the writer.
template <typename Json>
class Writer {
 public:
  Writer(const JSONWriteOptions& options, std::string& out) : options_(options), out_(out) {}

  // `level` is the depth of `v` itself: its children are indented by level + 1 and its closing
  // bracket by `level`. The opening bracket goes where the output stands, right after a key or an
  // indent that the caller wrote.
  clierror::Status Write(const Json& v, int level) {
    switch (v.type()) {
      case nlohmann::json::value_t::null:
      case nlohmann::json::value_t::discarded:
        out_ += "null";
        return {};
      case nlohmann::json::value_t::boolean:
        out_ += v.template get<bool>() ? "true" : "false";
        return {};
      case nlohmann::json::value_t::number_integer:
        out_ += std::to_string(v.template get<int64_t>());
        return {};
      // Kept apart from the signed case so that values above the int64_t range, up to
      // 18446744073709551615, keep their digits.
      case nlohmann::json::value_t::number_unsigned:
        out_ += std::to_string(v.template get<uint64_t>());
        return {};
      case nlohmann::json::value_t::number_float:
        return AppendFloat(out_, v.template get<double>());
      case nlohmann::json::value_t::string:
        AppendJSONString(out_, v.template get_ref<const std::string&>(), options_.escape_html);
        return {};
      case nlohmann::json::value_t::binary:
        return clierror::Fail(clierror::Plain("json: unsupported type: binary"));
      case nlohmann::json::value_t::array: {
        // Returning early keeps an empty array as "[]"; the general path would put a line break
        // between the brackets in the indented form.
        if (v.empty()) {
          out_ += "[]";
          return {};
        }
        out_ += '[';
        bool first = true;
        for (const Json& item : v) {
          if (!first) out_ += ',';
          first = false;
          NewLine(level + 1);
          // Without this check a failing element, such as a nested NaN, would leave a gap in text
          // reported as good.
          if (auto st = Write(item, level + 1); !st) return st;
        }
        NewLine(level);
        out_ += ']';
        return {};
      }
      case nlohmann::json::value_t::object: {
        if (v.empty()) {
          out_ += "{}";
          return {};
        }
        out_ += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
          if (!first) out_ += ',';
          first = false;
          NewLine(level + 1);
          AppendJSONString(out_, it.key(), options_.escape_html);
          out_ += options_.indent.empty() ? ":" : ": ";
          if (auto st = Write(it.value(), level + 1); !st) return st;
        }
        NewLine(level);
        out_ += '}';
        return {};
      }
    }
    return {};
  }

 private:
  // An empty indent unit selects the compact form, so nothing at all is written, not even the line
  // feed.
  void NewLine(int level) {
    if (options_.indent.empty()) return;
    out_ += '\n';
    for (int i = 0; i < level; ++i) out_ += options_.indent;
  }

  const JSONWriteOptions& options_;
  std::string& out_;
};

template <typename Json>
clierror::Result<std::string> WriteAny(const Json& value, const JSONWriteOptions& options) {
  std::string out;
  Writer<Json> writer(options, out);
  if (auto st = writer.Write(value, 0); !st) return clierror::Fail(st.error());
  return out;
}

}  // namespace

// Copies bytes that need no escape in whole runs. Bytes before `run` are already in `out`, and
// those from `run` up to `i` are pending. For a"b the quote at 1 flushes "a", writes the escape
// and sets `run` to 2; the final flush adds "b". Every branch that writes an escape must therefore
// flush first and then move `run` past the escaped bytes, or text would be lost or doubled.
void AppendJSONString(std::string& out, std::string_view s, bool escape_html) {
  out += '"';
  size_t run = 0;  // start of the bytes not yet copied
  size_t i = 0;
  auto flush = [&](size_t upto) { out.append(s.data() + run, upto - run); };
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      const bool html = escape_html && (c == '<' || c == '>' || c == '&');
      if (c >= 0x20 && c != '"' && c != '\\' && !html) {
        ++i;
        continue;
      }
      flush(i);
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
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
        default:
          AppendUnicodeEscape(out, c);
          break;
      }
      run = ++i;
      continue;
    }
    size_t len = 0;
    const int cp = platform::DecodeUtf8(s, i, len);
    if (cp < 0) {
      flush(i);
      out += "\\ufffd";
      // Moves on by one byte only, so decoding restarts at the next byte and each bad byte gets
      // its own escape: the cut-off sequence E2 82 gives two.
      run = ++i;
      continue;
    }
    if (cp == 0x2028 || cp == 0x2029) {
      flush(i);
      AppendUnicodeEscape(out, static_cast<unsigned>(cp));
      i += len;
      run = i;
      continue;
    }
    // Other valid characters just join the pending run, a U+FFFD already in the input included.
    i += len;
  }
  flush(s.size());
  out += '"';
}

std::string QuoteJSONString(std::string_view s, bool escape_html) {
  std::string out;
  // Room for the text and its two quotes; escapes may still make the string grow.
  out.reserve(s.size() + 2);
  AppendJSONString(out, s, escape_html);
  return out;
}

clierror::Result<std::string> WriteJSON(const nlohmann::json& value,
                                        const JSONWriteOptions& options) {
  return WriteAny(value, options);
}

clierror::Result<std::string> WriteJSON(const nlohmann::ordered_json& value,
                                        const JSONWriteOptions& options) {
  return WriteAny(value, options);
}

}  // namespace velkorin::frameworks
