/*
 * Builds JSON text by appending to one string. Keys and values first pass through BeforeValue,
 * which sets the comma and line break from a stack of counts, one per open level; Close pops that
 * stack. A Key must be followed by its value, and each Begin needs its matching End.
 */
#include "api/json_writer.h"

#include "platform/json_text.h"

namespace velkorin::api {

void AppendJSONString(std::string& out, std::string_view s) {
  platform::AppendJSONString(out, s, /*escape_html=*/true);
}

void AppendJSONFloat(std::string& out, double value) {
  if (!platform::AppendJSONNumber(out, value)) out += "null";
}

void JSONWriter::NewLine(size_t depth) {
  out_ += '\n';
  out_.append(depth * static_cast<size_t>(indent_), ' ');
}

void JSONWriter::BeforeValue() {
  // The key has already set the comma and been counted, so its value does neither: {"a":1} counts
  // as one.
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
  // Popped before the line break, so that the bracket is indented at the outer level's depth.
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
