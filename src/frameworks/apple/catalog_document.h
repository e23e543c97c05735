// The JSON text of a string catalog read as strict JSON readers read it (a name written twice in
// one object, a trailing comma, a bare word: each an error naming its line), into a tree that
// remembers where each value and each member's name stands in the text. The catalog's update
// changes a catalog by splicing new text in at those places, so every other byte of the file
// stays as it was: its order of members, its escapes, its spacing and its last line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"
#include "collections/block_store.h"
#include "collections/position_table.h"

namespace velkorin::frameworks::apple {

struct JSONMember;

/// The members of an object or the elements of an array, side by side in the blocks of their
/// document.
class JSONMembers {
 public:
  JSONMembers() = default;
  JSONMembers(const JSONMember* first, size_t count) : first_(first), count_(count) {}
  const JSONMember* begin() const { return first_; }
  const JSONMember* end() const;
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const JSONMember& operator[](size_t i) const;
  const JSONMember& front() const { return (*this)[0]; }
  const JSONMember& back() const { return (*this)[count_ - 1]; }

 private:
  const JSONMember* first_ = nullptr;
  size_t count_ = 0;
};

/// One value of the text, with the offsets of its first byte and of the byte after its last.
struct JSONNode {
  enum class Kind : uint8_t { kNull, kBoolean, kNumber, kString, kObject, kArray };
  Kind kind = Kind::kNull;
  bool boolean = false;
  size_t begin = 0;
  size_t end = 0;
  /// A string's text, escapes decoded (it points into the document).
  std::string_view text{};
  /// An object's members in the order written, or an array's elements (with empty names).
  JSONMembers members{};

  bool IsObject() const { return kind == Kind::kObject; }
  bool IsString() const { return kind == Kind::kString; }
  bool IsNull() const { return kind == Kind::kNull; }
  /// The value of the member `name` of an object, or null (also for a value that is no object).
  const JSONNode* Find(std::string_view name) const;
  /// As Find, but a member whose value is null counts as absent.
  const JSONNode* Member(std::string_view name) const;
  /// The member `name` of an object itself, or null.
  const JSONMember* FindMember(std::string_view name) const;

 private:
  friend class JSONDocumentReader;
  // Member positions by name, for objects of many members.
  std::unique_ptr<collections::PositionTable> index_{};
};

/// A member of an object: its name (decoded, pointing into the document), the offset of the
/// name's opening quote, and its value.
struct JSONMember {
  std::string_view name{};
  size_t name_begin = 0;
  JSONNode value{};
};

inline const JSONMember* JSONMembers::end() const { return first_ + count_; }
inline const JSONMember& JSONMembers::operator[](size_t i) const { return first_[i]; }

/// How strings are written: "/" as "\/", "<", ">" and "&" as \u003c..., characters beyond
/// ASCII as \u escapes (each else as itself).
struct JSONEscapeStyle {
  bool escape_slash = false;
  bool escape_html = false;
  bool escape_non_ascii = false;
};

/// What the strings of a text show of their escapes: how often each character that may be
/// escaped or not stands escaped, and how often as itself.
struct JSONEscapeEvidence {
  size_t escaped_slash = 0;
  size_t plain_slash = 0;
  size_t escaped_html = 0;
  size_t plain_html = 0;
  size_t escaped_non_ascii = 0;
  size_t plain_non_ascii = 0;

  /// The style the text mostly follows; where it shows nothing, `fallback`'s.
  JSONEscapeStyle Style(const JSONEscapeStyle& fallback) const;
};

/// A catalog's text and its tree. The tree points into the text, which the document owns.
class JSONDocument {
 public:
  JSONDocument() = default;
  JSONDocument(const JSONDocument&) = delete;
  JSONDocument& operator=(const JSONDocument&) = delete;
  JSONDocument(JSONDocument&&) = default;
  JSONDocument& operator=(JSONDocument&&) = default;

  /// The document of `text`, or "invalid JSON at line L, column C: <reason>", "duplicate key
  /// %q in JSON object at line L" or "JSON nesting deeper than 512 levels". A UTF-8 byte-order
  /// mark ahead is allowed.
  static clierror::Result<JSONDocument> Parse(std::string text);

  const std::string& text() const { return *text_; }
  const JSONNode& root() const { return root_; }
  /// The escapes the text's strings show.
  const JSONEscapeEvidence& escapes() const { return escapes_; }
  /// The 1-based line of byte `offset`.
  int64_t LineOf(size_t offset) const;

 private:
  friend class JSONDocumentReader;
  // Behind pointers, so that the views into them survive a move of the document.
  std::unique_ptr<std::string> text_ = std::make_unique<std::string>();
  std::unique_ptr<std::deque<std::string>> decoded_ = std::make_unique<std::deque<std::string>>();
  // The members of every object and array, in blocks that are freed at once with the document
  // (one allocation for many small objects, none of them with room left unused).
  collections::BlockStore<JSONMember> blocks_{};
  JSONNode root_{};
  JSONEscapeEvidence escapes_{};
};

/// Whether Xcode writes the member named `a` before the one named `b`: names compared ignoring
/// letter case, runs of digits by their numbers, and names equal so by their bytes.
bool XcodeOrderLess(std::string_view a, std::string_view b);

/// Appends `s` to `out` as a JSON string literal (quotes included) in `style`; control
/// characters, the quote and the backslash are always escaped.
void AppendCatalogString(std::string& out, std::string_view s, const JSONEscapeStyle& style);

}  // namespace velkorin::frameworks::apple
