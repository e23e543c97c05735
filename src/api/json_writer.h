// JSON text as the service client writes it: compact or indented, strings escaped for safe
// embedding in HTML ("<", ">", "&" as \u003c, \u003e, \u0026, and U+2028, U+2029 escaped),
// invalid UTF-8 replaced by U+FFFD, and numbers in their shortest exact form ("1", "0.002",
// "1e+21").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velkorin::api {

/// Appends `s` to `out` as a JSON string literal, quotes included, with the escapes above.
void AppendJSONString(std::string& out, std::string_view s);

/// Appends the shortest text that reads back as `value` (no exponent between 1e-6 and 1e21).
/// NaN and infinities, which JSON cannot hold, are written as null.
void AppendJSONFloat(std::string& out, double value);

/// Builds one JSON document. Values are written in order; keys are written with Key before
/// their value. With an indent, each member and element goes on its own line; empty objects
/// and arrays stay "{}" and "[]".
class JSONWriter {
 public:
  /// `indent` spaces per level; 0 writes compact JSON.
  explicit JSONWriter(int indent = 0) : indent_(indent) {}

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view key);
  void String(std::string_view s);
  void Int(int64_t v);
  void Float(double v);
  void Bool(bool v);
  void Null();

  /// The text written so far (no final line break).
  const std::string& str() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void BeforeValue();
  void Close(char c);
  void NewLine(size_t depth);

  int indent_;
  std::string out_;
  // One entry per open object or array: the number of values written in it so far.
  std::vector<size_t> counts_;
  bool after_key_ = false;
};

}  // namespace velkorin::api
