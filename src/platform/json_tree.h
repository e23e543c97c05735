// The program's one writer of a whole nlohmann JSON tree as text, built on the string and number
// pieces of json_text.h. Object members are written in the order the tree holds them: ascending
// byte order of their names for nlohmann::json, insertion order for nlohmann::ordered_json.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "clierror/error.h"
#include "platform/json_text.h"

namespace velkorin::platform {

/// How floating-point numbers of a tree are written.
enum class JSONFloats {
  /// The shortest text that reads back as the value (AppendJSONNumber: "1", "0.1", "1e-7");
  /// a value that is not finite fails the write.
  kShortest,
  /// As nlohmann's dump writes them, always with a fraction or an exponent ("1.0", "1e-07");
  /// a value that is not finite is written null.
  kLibrary,
};

/// How a tree is written.
struct JSONTreeOptions {
  /// The indent unit; empty writes the compact form, with no line breaks at all.
  std::string_view indent = {};
  /// What is written between a member's name and its value (":", ": ", " : ").
  std::string_view colon = ":";
  /// Whether "<", ">" and "&" in strings and names are written \u003c, \u003e and \u0026.
  bool escape_html = false;
  JSONFloats floats = JSONFloats::kShortest;
  /// Whether one line feed follows the value.
  bool final_newline = false;
};

/// What AppendJSONTree keeps of the text a tree was read from: nothing, every value and name is
/// written anew. A type that keeps text has the same three members: Text gives the text a value
/// stood as, to be written unchanged (none: write the value anew); Member and Element give what
/// is kept for a member (setting `name_text` to its name's text as it stood, else leaving it
/// empty) and for an element.
struct NoOriginalText {
  template <typename Json>
  std::optional<std::string_view> Text(const Json& /*value*/) const {
    return std::nullopt;
  }
  NoOriginalText Member(const std::string& /*name*/, std::string_view& /*name_text*/) const {
    return {};
  }
  NoOriginalText Element(size_t /*index*/) const { return {}; }
};

namespace internal {

template <typename Json, typename Original>
class JSONTreeWriter {
 public:
  JSONTreeWriter(std::string& out, const JSONTreeOptions& options) : out_(out), options_(options) {}

  clierror::Status Write(const Json& value, int level, const Original& original) {
    if (std::optional<std::string_view> text = original.Text(value)) {
      out_ += *text;
      return {};
    }
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
      case Type::null:
      case Type::discarded:
        out_ += "null";
        return {};
      case Type::boolean:
        out_ += value.template get<bool>() ? "true" : "false";
        return {};
      case Type::number_integer:
        out_ += std::to_string(value.template get<int64_t>());
        return {};
      case Type::number_unsigned:
        out_ += std::to_string(value.template get<uint64_t>());
        return {};
      case Type::number_float:
        return Float(value);
      case Type::string:
        AppendJSONString(out_, value.template get_ref<const std::string&>(), options_.escape_html);
        return {};
      case Type::binary:
        return clierror::Fail(clierror::Plain("json: unsupported type: binary"));
      case Type::array:
        return Array(value, level, original);
      case Type::object:
        return Object(value, level, original);
    }
    return {};
  }

 private:
  clierror::Status Float(const Json& value) {
    if (options_.floats == JSONFloats::kLibrary) {
      out_ += value.dump();
      return {};
    }
    const double number = value.template get<double>();
    if (!AppendJSONNumber(out_, number)) {
      return clierror::Fail(clierror::Plain("json: unsupported value: " + std::to_string(number)));
    }
    return {};
  }

  clierror::Status Array(const Json& value, int level, const Original& original) {
    if (value.empty()) {
      out_ += "[]";
      return {};
    }
    out_ += '[';
    size_t i = 0;
    for (const Json& element : value) {
      if (i > 0) out_ += ',';
      NewLine(level + 1);
      if (auto st = Write(element, level + 1, original.Element(i)); !st) return st;
      ++i;
    }
    NewLine(level);
    out_ += ']';
    return {};
  }

  clierror::Status Object(const Json& value, int level, const Original& original) {
    if (value.empty()) {
      out_ += "{}";
      return {};
    }
    out_ += '{';
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!first) out_ += ',';
      first = false;
      NewLine(level + 1);
      std::string_view name_text;
      const Original member = original.Member(it.key(), name_text);
      if (!name_text.empty()) {
        out_ += name_text;
      } else {
        AppendJSONString(out_, it.key(), options_.escape_html);
      }
      out_ += options_.colon;
      if (auto st = Write(it.value(), level + 1, member); !st) return st;
    }
    NewLine(level);
    out_ += '}';
    return {};
  }

  void NewLine(int level) {
    if (options_.indent.empty()) return;
    out_ += '\n';
    for (int i = 0; i < level; ++i) out_ += options_.indent;
  }

  std::string& out_;
  const JSONTreeOptions& options_;
};

}  // namespace internal

/// Appends `value` (a nlohmann::json or nlohmann::ordered_json) to `out` as JSON text. Indented,
/// every member and element stands on a line of its own, one indent unit deeper than its
/// parent; empty objects and arrays are {} and [] in both forms. Strings and names are escaped
/// by AppendJSONString. `original` may keep the text of values and names from the document the
/// tree was read from (see NoOriginalText). Fails for binary values and, with kShortest, for
/// floats that are not finite; `out` then holds the text up to the failure.
template <typename Json, typename Original = NoOriginalText>
clierror::Status AppendJSONTree(std::string& out, const Json& value, const JSONTreeOptions& options,
                                const Original& original = {}) {
  internal::JSONTreeWriter<Json, Original> writer(out, options);
  if (auto st = writer.Write(value, 0, original); !st) return st;
  if (options.final_newline) out += '\n';
  return {};
}

/// The text AppendJSONTree writes for `value`, or its failure.
template <typename Json, typename Original = NoOriginalText>
clierror::Result<std::string> WriteJSONTree(const Json& value, const JSONTreeOptions& options,
                                            const Original& original = {}) {
  std::string out;
  if (auto st = AppendJSONTree(out, value, options, original); !st) {
    return clierror::Fail(st.error());
  }
  return out;
}

}  // namespace velkorin::platform
