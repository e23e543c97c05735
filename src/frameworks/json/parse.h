// Checked JSON reading for the adapters: nesting depth is limited (the adapters walk nested
// values recursively, so input must not drive that recursion without bound), and duplicate
// member names can be refused where a file must hold each key once.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "clierror/error.h"

namespace velkorin::frameworks {

/// The deepest nesting of objects and arrays any JSON input may have (the root is level 1).
inline constexpr int kMaxJSONDepth = 512;

/// How a text is read.
struct JSONParseOptions {
  /// Objects and arrays nested deeper than this fail.
  int max_depth = kMaxJSONDepth;
  /// Whether an object that names a member twice fails (else the last one wins).
  bool reject_duplicate_keys = false;
};

/// The JSON value of `text`. Errors: "invalid JSON at line L, column C: <reason>",
/// "JSON nesting deeper than N levels", "duplicate key %q in JSON object"; callers prefix the
/// file's name.
/// A UTF-8 byte order mark at the start is skipped.
clierror::Result<nlohmann::json> ParseJSON(std::string_view text,
                                           const JSONParseOptions& options = {});
/// As ParseJSON, keeping the members of every object in the order of the text.
clierror::Result<nlohmann::ordered_json> ParseOrderedJSON(std::string_view text,
                                                          const JSONParseOptions& options = {});

/// Whether `value` nests objects and arrays deeper than `max_depth` levels (the root is level
/// 1); checked without recursion.
template <typename Json>
bool ExceedsJSONDepth(const Json& value, int max_depth);

}  // namespace velkorin::frameworks
