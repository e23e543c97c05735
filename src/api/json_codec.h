// Reading and writing the service's records through one description of their members.
//
// A record type T is described by specialising RecordInfo<T> with its name and the tuple of its
// members in wire order (name, member pointer, whether it is left out when empty). From that:
//  - writing gives the members in that order, leaving out empty omitempty members;
//  - reading ignores unknown members, matches a member name exactly or else without regard to
//    case, leaves a field alone on null (a list, map or optional record becomes empty), accepts
//    only integral numbers for integers and fails the whole decoding on a value of the wrong type.
// Used only inside the api package (its .cc files and tests); it pulls in nlohmann/json.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "api/json_writer.h"
#include "clierror/error.h"
#include "platform/strings.h"

namespace velkorin::api::codec {

using Json = nlohmann::ordered_json;

inline constexpr bool kOmitEmpty = true;

template <class R, class M>
struct Member {
  std::string_view name;
  M R::*ptr;
  bool omit_empty;
};

/// A member of record R; `ptr` may point into a base of R (an embedded record).
template <class R, class M, class C>
constexpr Member<R, M> Field(std::string_view name, M C::*ptr, bool omit_empty = false) {
  return Member<R, M>{name, static_cast<M R::*>(ptr), omit_empty};
}

/// Specialise with `static constexpr std::string_view kName` and `static constexpr auto
/// kMembers` (a tuple of Member).
template <class T>
struct RecordInfo;

template <class T>
concept Described = requires {
  RecordInfo<T>::kName;
  RecordInfo<T>::kMembers;
};

/// Where and why a value did not fit; `path` is the dotted member path from the record.
struct DecodeError {
  std::string path;
  std::string got;
  std::string want;
};
using ReadStatus = std::optional<DecodeError>;

// ---- writing ----

inline bool IsEmpty(const std::string& v) { return v.empty(); }
inline bool IsEmpty(int64_t v) { return v == 0; }
inline bool IsEmpty(double v) { return v == 0; }
inline bool IsEmpty(bool v) { return !v; }
template <class T>
bool IsEmpty(const std::vector<T>& v) {
  return v.empty();
}
template <class K, class V>
bool IsEmpty(const std::map<K, V>& v) {
  return v.empty();
}
template <class T>
bool IsEmpty(const std::optional<T>& v) {
  return !v.has_value();
}
template <Described T>
bool IsEmpty(const T&) {
  return false;
}

inline void Write(JSONWriter& w, const std::string& v) { w.String(v); }
inline void Write(JSONWriter& w, int64_t v) { w.Int(v); }
inline void Write(JSONWriter& w, double v) { w.Float(v); }
inline void Write(JSONWriter& w, bool v) { w.Bool(v); }
template <Described T>
void Write(JSONWriter& w, const T& r);
template <class T>
void Write(JSONWriter& w, const std::vector<T>& v) {
  w.BeginArray();
  for (const T& e : v) Write(w, e);
  w.EndArray();
}
inline void Write(JSONWriter& w, const std::map<std::string, std::string>& v) {
  // std::map orders its keys byte by byte, the order in which map members are written.
  w.BeginObject();
  for (const auto& [k, e] : v) {
    w.Key(k);
    w.String(e);
  }
  w.EndObject();
}
template <class T>
void Write(JSONWriter& w, const std::optional<T>& v) {
  if (v) {
    Write(w, *v);
  } else {
    w.Null();
  }
}
template <Described T>
void Write(JSONWriter& w, const T& r) {
  w.BeginObject();
  std::apply(
      [&](const auto&... m) {
        (
            [&] {
              const auto& value = r.*(m.ptr);
              if (m.omit_empty && IsEmpty(value)) return;
              w.Key(m.name);
              Write(w, value);
            }(),
            ...);
      },
      RecordInfo<T>::kMembers);
  w.EndObject();
}

// ---- reading ----

inline std::string KindOf(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::object:
      return "object";
    case Json::value_t::array:
      return "array";
    case Json::value_t::string:
      return "string";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::number_float:
      return "number " + j.dump();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "number " + j.dump();
    default:
      return "value";
  }
}

inline DecodeError Mismatch(const Json& j, std::string want) {
  std::string got = KindOf(j);
  // The text of a number says little about a type mismatch unless an integer was wanted.
  if (got.starts_with("number ") && want != "integer") got = "number";
  return DecodeError{"", got, std::move(want)};
}

inline ReadStatus Read(const Json& j, std::string& out) {
  if (j.is_null()) return std::nullopt;
  if (!j.is_string()) return Mismatch(j, "string");
  out = j.get_ref<const std::string&>();
  return std::nullopt;
}

inline ReadStatus Read(const Json& j, int64_t& out) {
  if (j.is_null()) return std::nullopt;
  if (j.is_number_integer() && !j.is_number_unsigned()) {
    out = j.get<int64_t>();
    return std::nullopt;
  }
  if (j.is_number_unsigned()) {
    auto u = j.get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      out = static_cast<int64_t>(u);
      return std::nullopt;
    }
  }
  return Mismatch(j, "integer");
}

inline ReadStatus Read(const Json& j, double& out) {
  if (j.is_null()) return std::nullopt;
  if (!j.is_number()) return Mismatch(j, "float");
  out = j.get<double>();
  return std::nullopt;
}

inline ReadStatus Read(const Json& j, bool& out) {
  if (j.is_null()) return std::nullopt;
  if (!j.is_boolean()) return Mismatch(j, "bool");
  out = j.get<bool>();
  return std::nullopt;
}

template <Described T>
ReadStatus Read(const Json& j, T& out);

template <class T>
ReadStatus Read(const Json& j, std::vector<T>& out) {
  if (j.is_null()) {
    out.clear();
    return std::nullopt;
  }
  if (!j.is_array()) return Mismatch(j, "list");
  std::vector<T> items(j.size());
  for (size_t i = 0; i < j.size(); ++i) {
    if (ReadStatus err = Read(j[i], items[i])) {
      err->path = "[" + std::to_string(i) + "]" +
                  (err->path.empty() || err->path[0] == '[' ? err->path : "." + err->path);
      return err;
    }
  }
  out = std::move(items);
  return std::nullopt;
}

inline ReadStatus Read(const Json& j, std::map<std::string, std::string>& out) {
  if (j.is_null()) {
    out.clear();
    return std::nullopt;
  }
  if (!j.is_object()) return Mismatch(j, "map");
  std::map<std::string, std::string> m;
  for (const auto& [k, v] : j.items()) {
    std::string text;
    if (ReadStatus err = Read(v, text)) {
      err->path = k;
      return err;
    }
    m[k] = std::move(text);
  }
  out = std::move(m);
  return std::nullopt;
}

template <class T>
ReadStatus Read(const Json& j, std::optional<T>& out) {
  if (j.is_null()) {
    out.reset();
    return std::nullopt;
  }
  T value{};
  if (ReadStatus err = Read(j, value)) return err;
  out = std::move(value);
  return std::nullopt;
}

/// `name` folded for the comparison without regard to case: ASCII letters lower-cased, and the
/// two non-ASCII letters that fold onto ASCII ones (U+017F long s, U+212A Kelvin sign) mapped.
inline std::string FoldName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    if (name.substr(i, 2) == "\xC5\xBF") {
      out += 's';
      ++i;
    } else if (name.substr(i, 3) == "\xE2\x84\xAA") {
      out += 'k';
      i += 2;
    } else {
      char c = name[i];
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return out;
}

template <Described T>
ReadStatus Read(const Json& j, T& out) {
  if (j.is_null()) return std::nullopt;
  if (!j.is_object()) return Mismatch(j, std::string(RecordInfo<T>::kName));
  for (const auto& [key, value] : j.items()) {
    ReadStatus err;
    bool matched = false;
    auto try_members = [&](auto&& same) {
      std::apply(
          [&](const auto&... m) {
            (
                [&] {
                  if (matched || !same(m.name)) return;
                  matched = true;
                  err = Read(value, out.*(m.ptr));
                  if (err) {
                    err->path = err->path.empty()     ? std::string(m.name)
                                : err->path[0] == '[' ? std::string(m.name) + err->path
                                                      : std::string(m.name) + "." + err->path;
                  }
                }(),
                ...);
          },
          RecordInfo<T>::kMembers);
    };
    try_members([&](std::string_view name) { return name == key; });
    if (!matched) {
      std::string folded = FoldName(key);
      try_members([&](std::string_view name) { return FoldName(name) == folded; });
    }
    if (err) return err;
  }
  return std::nullopt;
}

/// The compact (indent 0) or indented JSON text of a record.
template <Described T>
std::string Encode(const T& value, int indent = 0) {
  JSONWriter w(indent);
  Write(w, value);
  return w.Take();
}

/// Decodes JSON text into a fresh record; on failure nothing is returned.
template <Described T>
clierror::Result<T> Decode(std::string_view text) {
  if (platform::TrimSpace(text).empty()) {
    return clierror::Fail(clierror::Plain("unexpected end of JSON input"));
  }
  Json j;
  try {
    j = Json::parse(text);
  } catch (const Json::exception& e) {
    std::string what = e.what();
    // nlohmann prefixes its messages with "[json.exception.<kind>.<id>] ".
    if (size_t close = what.find("] "); what.starts_with("[json.") && close != std::string::npos) {
      what.erase(0, close + 2);
    }
    return clierror::Fail(clierror::Plain(what));
  }
  T value{};
  if (ReadStatus err = Read(j, value)) {
    std::string where = err->path.empty() ? "value of type " + std::string(RecordInfo<T>::kName)
                                          : "field " + std::string(RecordInfo<T>::kName) + "." +
                                                err->path + " of type " + err->want;
    return clierror::Fail(clierror::Plain("cannot unmarshal " + err->got + " into " + where));
  }
  return value;
}

}  // namespace velkorin::api::codec
