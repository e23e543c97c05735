/*
 * Turns string entries into ordered JSON objects and back. Writing runs from StringEntryToJSON
 * through the to_json overload for an entry, which hands its placeholders to the other overload.
 * Reading builds a fresh entry member by member and stops at the first mistyped one, so the caller
 * gets a whole entry or an error. Members left out in writing because they are empty or false keep
 * their defaults when read back.
 */
#include "api/string_entry_json.h"

#include <cstdint>
#include <string>

namespace velkorin::model {

using nlohmann::ordered_json;

void to_json(ordered_json& out, const PlaceholderInfo& placeholder) {
  out = ordered_json::object();
  out["pattern"] = placeholder.pattern;
  if (!placeholder.example.empty()) out["example"] = placeholder.example;
  if (!placeholder.id.empty()) out["id"] = placeholder.id;
}

void to_json(ordered_json& out, const StringEntry& entry) {
  out = ordered_json::object();
  out["key"] = entry.key;
  out["value"] = entry.value;
  if (!entry.comment.empty()) out["comment"] = entry.comment;
  if (!entry.placeholders.empty()) {
    ordered_json list = ordered_json::array();
    // push_back takes a JSON value, so `p` is converted on the way in by the to_json overload
    // above.
    for (const PlaceholderInfo& p : entry.placeholders) list.push_back(p);
    out["placeholders"] = std::move(list);
  }
  if (!entry.plural_form.empty()) out["plural_form"] = entry.plural_form;
  if (!entry.plural_variable.empty()) out["plural_variable"] = entry.plural_variable;
  if (!entry.plural_source.empty()) out["plural_source"] = entry.plural_source;
  // Written even when it is -1, since 0 is a real index and cannot stand for "no array item".
  out["array_index"] = entry.array_index;
  if (entry.has_icu_format) out["has_icu_format"] = true;
}

}  // namespace velkorin::model

namespace velkorin::api {

using nlohmann::ordered_json;

ordered_json StringEntryToJSON(const StringEntry& entry) {
  ordered_json out;
  to_json(out, entry);
  return out;
}

namespace {

clierror::Error WrongType(std::string_view member, std::string_view want) {
  return clierror::Plain("string entry member \"" + std::string(member) + "\" is not " +
                         std::string(want));
}

// Copies the string member `name` into `out` (a string or a sparse text) when present; null
// counts as absent.
template <typename Text>
clierror::Status ReadString(const ordered_json& object, std::string_view name, Text& out) {
  auto it = object.find(name);
  // Success without touching `out`, so an absent member keeps the field's default.
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_string()) return clierror::Fail(WrongType(name, "a string"));
  out = it->get<std::string>();
  return {};
}

}  // namespace

clierror::Result<StringEntry> StringEntryFromJSON(const ordered_json& value) {
  if (!value.is_object()) return clierror::Fail(clierror::Plain("string entry is not an object"));
  StringEntry entry;
  // The braced list takes its pair type from the first element, so the fields in one loop must
  // share a type. Presence is not checked: {} reads as a default entry.
  for (auto [name, field] : {std::pair{"key", &entry.key}, {"value", &entry.value}}) {
    if (auto st = ReadString(value, name, *field); !st) return clierror::Fail(st.error());
  }
  for (auto [name, field] : {std::pair{"plural_form", &entry.plural_form},
                             {"comment", &entry.comment},
                             {"plural_variable", &entry.plural_variable},
                             {"plural_source", &entry.plural_source}}) {
    if (auto st = ReadString(value, name, *field); !st) return clierror::Fail(st.error());
  }
  if (auto it = value.find("array_index"); it != value.end() && !it->is_null()) {
    // An entry keeps its index in 32 bits.
    if (!it->is_number_integer() || it->get<int64_t>() < INT32_MIN ||
        it->get<int64_t>() > INT32_MAX) {
      return clierror::Fail(WrongType("array_index", "an integer of 32 bits"));
    }
    entry.array_index = static_cast<int32_t>(it->get<int64_t>());
  }
  if (auto it = value.find("has_icu_format"); it != value.end() && !it->is_null()) {
    if (!it->is_boolean()) return clierror::Fail(WrongType("has_icu_format", "a boolean"));
    entry.has_icu_format = it->get<bool>();
  }
  if (auto it = value.find("placeholders"); it != value.end() && !it->is_null()) {
    if (!it->is_array()) return clierror::Fail(WrongType("placeholders", "a list"));
    for (const ordered_json& item : *it) {
      // Needed because find on a value that is no object gives end(), so ReadString would take the
      // item 5 for a placeholder with nothing set.
      if (!item.is_object()) return clierror::Fail(WrongType("placeholders", "a list of objects"));
      PlaceholderInfo p;
      for (auto [name, field] :
           {std::pair{"pattern", &p.pattern}, {"example", &p.example}, {"id", &p.id}}) {
        if (auto st = ReadString(item, name, *field); !st) return clierror::Fail(st.error());
      }
      entry.placeholders.push_back(std::move(p));
    }
  }
  return entry;
}

}  // namespace velkorin::api
