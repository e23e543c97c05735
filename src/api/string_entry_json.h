// The wire form of the string model: entries as the service's requests and the tests' readable
// dumps carry them.
#pragma once

#include <nlohmann/json.hpp>

#include "clierror/error.h"
#include "model/string_entry.h"

namespace velkorin::model {

// Found by nlohmann's lookup in the namespace of the types.
/// The JSON form of a placeholder: "pattern" always, "example" and "id" when not empty.
void to_json(nlohmann::ordered_json& out, const PlaceholderInfo& placeholder);
/// The JSON form of an entry, members in declaration order: "key", "value", then "comment",
/// "placeholders", "plural_form", "plural_variable", "plural_source" when not empty,
/// "array_index" always and "has_icu_format" when true. `file` and `line` are never written.
void to_json(nlohmann::ordered_json& out, const StringEntry& entry);
}  // namespace velkorin::model

namespace velkorin::api {

using model::PlaceholderInfo;
using model::StringEntry;

/// The same JSON form as an ordered_json value.
nlohmann::ordered_json StringEntryToJSON(const StringEntry& entry);
/// Reads the JSON form of an entry; a missing "array_index" reads as -1 (no array item). Fails
/// with a message naming the member when a member has the wrong type.
clierror::Result<StringEntry> StringEntryFromJSON(const nlohmann::ordered_json& value);

}  // namespace velkorin::api
