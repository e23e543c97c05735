// The JSON text of the JSON formats' files: the program's tree writer (platform/json_tree.h) in
// the forms these files take, keeping the text of values a rewrite leaves alone. Objects of
// nlohmann::json are written in ascending byte order of their keys (maps); objects of
// nlohmann::ordered_json in insertion order (records).
//
// Strings: `"` and `\` get a backslash; \b \f \n \r \t as such; other bytes below 0x20 as \u00XX
// (lower-case hex); every byte that is not part of valid UTF-8 as \ufffd; U+2028 and U+2029 as
// \u2028 and \u2029; with HTML escaping (go-i18n files) also "<", ">" and "&" as \u003c, \u003e,
// \u0026. Everything else, DEL and non-ASCII included, is written unchanged.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "clierror/error.h"
#include "platform/json_text.h"

namespace velkorin::frameworks {

/// Appends `s` to `out` as a JSON string literal, quotes included.
using platform::AppendJSONString;

/// `s` as a JSON string literal, quotes included.
std::string QuoteJSONString(std::string_view s, bool escape_html = false);

/// The values of a JSON text as written, so that a file written anew keeps the text of every
/// value it leaves alone (12345678901234567890123, 1E2, "a\/b"). Points into the text.
struct RawJSONValue {
  enum class Kind { kScalar, kObject, kArray };
  Kind kind = Kind::kScalar;
  /// A scalar's or an array's text as written (a string with its quotes); empty for objects.
  std::string_view text;
  /// The members (in the order written) or elements.
  std::vector<RawJSONValue> children;
  /// For an object: each member's name (decoded) and its literal as written, quotes included.
  std::vector<std::string> names;
  std::vector<std::string_view> raw_names;

  /// The child of the member named `name` (the last one written), or null; `raw_name` gets the
  /// name's literal.
  const RawJSONValue* Member(const std::string& name, std::string_view* raw_name = nullptr) const;
  /// The `i`th element, or null.
  const RawJSONValue* Element(size_t i) const;

 private:
  friend std::optional<RawJSONValue> ReadRawJSON(std::string_view text);
  std::unordered_map<std::string, size_t> index_;
};

/// The values of `text` (one valid JSON value, a byte order mark ahead allowed), or none when it
/// is not valid JSON.
std::optional<RawJSONValue> ReadRawJSON(std::string_view text);

/// How a value is written.
struct JSONWriteOptions {
  /// The indent unit; empty writes the compact form (no white space between tokens).
  std::string indent;
  /// Whether "<", ">" and "&" in strings are written \u003c, \u003e, \u0026.
  bool escape_html = false;
  /// The text the value was read from: each scalar, and each array written there on one line,
  /// that still holds the value it read as there (at the same member names and element
  /// positions) is written as it stood, and so is each member name.
  const RawJSONValue* original = nullptr;
};

/// The JSON text of `value`, without a final line feed. Indented: every member and element on
/// a line of its own, one unit per level, ": " after keys, empty objects and arrays as {} and [].
/// Fails for numbers that are not finite and for binary values.
clierror::Result<std::string> WriteJSON(const nlohmann::json& value,
                                        const JSONWriteOptions& options);
clierror::Result<std::string> WriteJSON(const nlohmann::ordered_json& value,
                                        const JSONWriteOptions& options);

/// The compact form without HTML escaping (Flutter and i18next files).
template <typename Json>
clierror::Result<std::string> MarshalJSONNoHTMLEscape(const Json& value) {
  return WriteJSON(value, JSONWriteOptions{});
}

/// The indented form with `indent` as unit, without HTML escaping (Flutter and i18next files).
template <typename Json>
clierror::Result<std::string> MarshalIndentJSONNoHTMLEscape(const Json& value,
                                                            std::string_view indent) {
  return WriteJSON(value, JSONWriteOptions{std::string(indent), false});
}

/// The compact form with "<", ">" and "&" escaped (go-i18n files).
template <typename Json>
clierror::Result<std::string> MarshalJSONHTMLEscape(const Json& value) {
  return WriteJSON(value, JSONWriteOptions{"", true});
}

/// The indented form with "<", ">" and "&" escaped (go-i18n files).
template <typename Json>
clierror::Result<std::string> MarshalIndentJSONHTMLEscape(const Json& value,
                                                          std::string_view indent) {
  return WriteJSON(value, JSONWriteOptions{std::string(indent), true});
}

}  // namespace velkorin::frameworks
