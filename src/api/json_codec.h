// Reading and writing the service's records through one description of their members.
//
// A record type T is described by specialising RecordInfo<T> with its name and the tuple of its
// members in wire order (name, member pointer, whether it is left out when empty). From that:
//  - writing gives the members in that order, leaving out empty omitempty members;
//  - reading ignores unknown members, matches a member name exactly or else without regard to
//    case, leaves a field alone on null (a list, map or optional record becomes empty), accepts
//    only integral numbers for integers and fails the whole decoding on a value of the wrong type.
// Used only inside the api package (its .cc files and tests).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "api/json_writer.h"
#include "clierror/error.h"
#include "platform/json_tokens.h"
#include "platform/strings.h"

namespace velkorin::api::codec {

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

/// A JSON text read value by value into records, with no tree of the whole text. A syntax error
/// ends the reading. A value of the wrong type is remembered (the first, with where it stood),
/// stepped over, and the reading goes on: a syntax error anywhere in the text is what fails the
/// decoding, as when the whole text is checked before any of it is decoded.
class Reader {
 public:
  enum class Kind { kNull, kObject, kArray, kString, kBool, kNumber, kInvalid };

  /// A UTF-8 byte order mark at the start is stepped over.
  explicit Reader(std::string_view text);

  /// The kind of the value at the position, after white space; kInvalid (a syntax error) where
  /// no value starts.
  Kind Peek();
  /// Whether no syntax error was met.
  bool ok() const { return syntax_.empty(); }

  /// Steps over the null at the position.
  void Null() { Literal("null"); }
  /// The bool at the position.
  bool Bool();
  /// The string at the position into `out`.
  void String(std::string& out);
  /// The text of the number at the position.
  std::string_view Number();
  /// Reads the object at the position: `member` is called with each member's name (valid until
  /// the value is read) and must read or skip the value.
  template <class F>
  void Object(F&& member);
  /// Reads the array at the position: `element` is called for each element and must read it.
  template <class F>
  void Array(F&& element);
  /// Steps over the value at the position, whatever it is.
  void Skip();
  /// Inside Object: names the member being read `name` (a view that outlives the reading) in
  /// what a mismatch reports, as the record names it where the text wrote it another way.
  void NameMember(std::string_view name);

  /// Remembers, unless one is remembered already, that the value at the position is not `want`
  /// and steps over it.
  void Mismatch(std::string_view want);
  /// Remembers, unless one is remembered already, that number `text`, just read, is not `want`.
  void NumberMismatch(std::string_view text, std::string_view want);

  /// Checks that only white space follows the value read, then gives why the decoding into a
  /// record named `record` failed: the syntax error, else the first value of a wrong type.
  std::optional<std::string> Finish(std::string_view record);

 private:
  // One step of the path from the record to the value being read: a member's name or an
  // element's index.
  struct Step {
    // The name as the text writes it, or decoded where it has escapes.
    std::string_view raw;
    std::string decoded;
    bool escaped = false;
    size_t index = 0;
    bool is_index = false;
    std::string_view Name() const { return escaped ? std::string_view(decoded) : raw; }
  };

  void Syntax(std::string_view reason);
  // A syntax error at the position: the end of the text where it ends, else `what` is wanted.
  void Expected(std::string_view what);
  void Literal(std::string_view word);
  // Reads the string token at the position; where it has escapes, decodes it into `decoded`.
  bool Text(std::string_view& raw, bool& escaped, std::string& decoded);
  // Steps over the bracket `open` at the position and white space; true when `close` follows
  // at once (the object or array is empty).
  bool Open(char open, char close);
  bool MemberName(Step& step);
  Step& Push();
  void Remember(std::string got, std::string_view want);
  // Where the next member or element ends: after white space, ',' (another follows, true) or
  // `close` (the last, false); anything else is a syntax error.
  bool More(char close);

  platform::JSONTokens tokens_;
  std::string syntax_;
  // The steps to the value being read are the first `depth_`; a deque keeps each where it is as
  // deeper ones are added, and the steps are kept for reuse.
  std::deque<Step> path_;
  size_t depth_ = 0;
  // The text of a string stepped over.
  std::string skipped_;
  std::optional<DecodeError> mismatch_;
};

template <class F>
void Reader::Object(F&& member) {
  if (Open('{', '}')) return;
  Step& step = Push();
  do {
    if (!MemberName(step)) break;
    member(step.Name());
  } while (ok() && More('}'));
  --depth_;
}

template <class F>
void Reader::Array(F&& element) {
  if (Open('[', ']')) return;
  Step& step = Push();
  step.is_index = true;
  step.index = 0;
  do {
    element();
    ++step.index;
  } while (ok() && More(']'));
  --depth_;
}

inline void Read(Reader& r, std::string& out) {
  switch (r.Peek()) {
    case Reader::Kind::kNull:
      return r.Null();
    case Reader::Kind::kString:
      return r.String(out);
    default:
      return r.Mismatch("string");
  }
}

/// The integer that number `text` writes; false for a fraction, an exponent or a number beyond
/// the range of int64_t.
bool ParseNumber(std::string_view text, int64_t& out);
/// The double that number `text` writes; one too small for a double reads as 0, as JSON readers
/// take it, and an integral text as that integer would ("-0" is 0). False for one too large.
bool ParseNumber(std::string_view text, double& out);

/// A number into `out` (int64_t or double); `want` is named when it does not fit.
template <class N>
void ReadNumber(Reader& r, N& out, std::string_view want) {
  switch (r.Peek()) {
    case Reader::Kind::kNull:
      return r.Null();
    case Reader::Kind::kNumber: {
      const std::string_view text = r.Number();
      if (r.ok() && !ParseNumber(text, out)) r.NumberMismatch(text, want);
      return;
    }
    default:
      return r.Mismatch(want);
  }
}

inline void Read(Reader& r, int64_t& out) { ReadNumber(r, out, "integer"); }
inline void Read(Reader& r, double& out) { ReadNumber(r, out, "float"); }

inline void Read(Reader& r, bool& out) {
  switch (r.Peek()) {
    case Reader::Kind::kNull:
      return r.Null();
    case Reader::Kind::kBool:
      out = r.Bool();
      return;
    default:
      return r.Mismatch("bool");
  }
}

template <Described T>
void Read(Reader& r, T& out);

template <class T>
void Read(Reader& r, std::vector<T>& out) {
  switch (r.Peek()) {
    case Reader::Kind::kNull:
      r.Null();
      out.clear();
      return;
    case Reader::Kind::kArray:
      out.clear();
      r.Array([&] { Read(r, out.emplace_back()); });
      return;
    default:
      return r.Mismatch("list");
  }
}

inline void Read(Reader& r, std::map<std::string, std::string>& out) {
  switch (r.Peek()) {
    case Reader::Kind::kNull:
      r.Null();
      out.clear();
      return;
    case Reader::Kind::kObject:
      out.clear();
      r.Object([&](std::string_view name) { Read(r, out[std::string(name)]); });
      return;
    default:
      return r.Mismatch("map");
  }
}

template <class T>
void Read(Reader& r, std::optional<T>& out) {
  if (r.Peek() == Reader::Kind::kNull) {
    r.Null();
    out.reset();
    return;
  }
  Read(r, out.emplace());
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

/// Reads the value of member `name` into the member of `out` it names (exactly, else without
/// regard to case); false when it names none.
template <Described T>
bool ReadMember(Reader& r, std::string_view name, T& out) {
  bool matched = false;
  auto try_members = [&](auto&& same) {
    std::apply(
        [&](const auto&... m) {
          (
              [&] {
                if (matched || !same(m.name)) return;
                matched = true;
                r.NameMember(m.name);
                Read(r, out.*(m.ptr));
              }(),
              ...);
        },
        RecordInfo<T>::kMembers);
  };
  try_members([&](std::string_view member) { return member == name; });
  if (!matched) {
    const std::string folded = FoldName(name);
    try_members([&](std::string_view member) { return FoldName(member) == folded; });
  }
  return matched;
}

template <Described T>
void Read(Reader& r, T& out) {
  switch (r.Peek()) {
    case Reader::Kind::kNull:
      return r.Null();
    case Reader::Kind::kObject:
      r.Object([&](std::string_view name) {
        if (!ReadMember(r, name, out)) r.Skip();
      });
      return;
    default:
      return r.Mismatch(RecordInfo<T>::kName);
  }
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
  Reader reader(text);
  T value{};
  Read(reader, value);
  if (std::optional<std::string> failure = reader.Finish(RecordInfo<T>::kName)) {
    return clierror::Fail(clierror::Plain(std::move(*failure)));
  }
  return value;
}

}  // namespace velkorin::api::codec
