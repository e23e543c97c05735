// XML property lists (the text of .stringsdict files) read strictly, as Apple's parser and
// Python's plistlib read them: well-formed XML, no entity declarations or undefined entities,
// one value under <plist>, and every <key> of a <dict> followed by its value. Each value
// remembers the line it starts on, so that callers can name it in their own errors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"

namespace velkorin::frameworks::apple {

struct PlistMember;

/// One value of a property list.
struct PlistValue {
  enum class Kind { kDict, kArray, kString, kInteger, kReal, kBoolean, kDate, kData };
  Kind kind = Kind::kString;
  /// The 1-based line of the value's start tag.
  int64_t line = 0;
  /// A string's text (entities decoded); the text of a number, date or data element as written.
  std::string text{};
  /// A dictionary's members in the order written, or an array's elements (with empty keys).
  std::vector<PlistMember> members{};

  /// The value of the last member `key` of a dictionary, or null.
  const PlistValue* Member(std::string_view key) const;
  /// The element name of `kind` ("dict", "string", "integer" ...).
  static std::string_view KindName(Kind kind);
};

/// A member of a dictionary: its key, the line of its <key> element, and its value.
struct PlistMember {
  std::string key{};
  int64_t line = 0;
  PlistValue value{};
};

/// The root value of the property list `text` (UTF-8 whatever its declaration names; a bare
/// root value without <plist> is taken too). Errors name the line: "line 7: mismatched tag",
/// "line 2: entity declarations are not allowed", "line 9: <key>a</key> has no value".
clierror::Result<PlistValue> ParsePlist(std::string_view text);

}  // namespace velkorin::frameworks::apple
