// The string model every localization format is reduced to: one string, plural form or array
// item of a project file, and the identity by which the lockfile, the scan and every set of
// existing keys know it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "collections/sparse_list.h"
#include "collections/sparse_text.h"

namespace velkorin::model {

/// The texts of an entry that most entries leave empty or share (see collections/sparse_text.h).
using collections::SparseText;

/// One placeholder of a string.
struct PlaceholderInfo {
  /// The placeholder exactly as written in the text.
  std::string pattern{};
  /// An example value, where the format gives one.
  std::string example{};
  /// The placeholder's name or position, where the format gives one.
  std::string id{};

  bool operator==(const PlaceholderInfo&) const = default;
};

/// The placeholders of a string. Most strings have none, so an empty list holds nothing but a
/// pointer; it reads, and is given, as the vector it holds.
using PlaceholderList = collections::SparseList<PlaceholderInfo>;

/// One string of a project file, one plural form of a string, or one item of a string array.
/// A plain value, copied freely. `array_index` is -1 unless the entry is an array item. A large
/// project holds hundreds of thousands of these, so the texts most entries leave empty take a
/// pointer each and the numbers 32 bits (128 bytes an entry).
struct StringEntry {
  /// The string's key in its format (for some formats an opaque key only the adapter reads).
  std::string key{};
  /// The source text in extracted entries, the translation in entries to be written.
  std::string value{};
  /// The file the entry came from, or the source file a translation belongs to. Never in JSON.
  SparseText file{};
  /// The line in `file` where the adapter found the entry. Never in JSON.
  int32_t line = 0;
  /// The translator's comment or description.
  SparseText comment{};
  /// The placeholders found in `value`.
  PlaceholderList placeholders{};
  /// The CLDR plural category of this form ("zero" ... "other"); empty for no plural form.
  SparseText plural_form{};
  /// The plural variable's name, for formats where one key holds several; empty otherwise.
  SparseText plural_variable{};
  /// The source text of a gettext message's plural form (its msgid_plural).
  SparseText plural_source{};
  /// Position in its string array from 0; -1 when the entry is no array item.
  int32_t array_index = -1;
  /// Whether the value holds an ICU plural, select or selectordinal argument.
  bool has_icu_format = false;

  bool operator==(const StringEntry&) const = default;
};

/// The identity of an entry: "key.variable.form" / "key.form" for a plural form (tested first),
/// "key[index]" for an array item, else the key. Keys are not escaped.
std::string UniqueID(const StringEntry& entry);
/// Sets `id` to the identity of an entry with these fields (the same as UniqueID), keeping the
/// room `id` already has.
void AssignUniqueID(std::string& id, std::string_view key, std::string_view plural_variable,
                    std::string_view plural_form, int64_t array_index);
/// UniqueID(entry) into `id`, which keeps its room for the next.
void AssignUniqueID(std::string& id, const StringEntry& entry);
/// UniqueID(entry): the entry's own key where that is its identity (no plural form, no array
/// item), else made in `id`. The view lasts while the entry and `id` do.
std::string_view UniqueIDView(const StringEntry& entry, std::string& id);
/// The plural group a form of `key` and `plural_variable` belongs to: the key, or key "." plural
/// variable when the variable is not empty.
std::string PluralGroupIdentity(std::string_view key, std::string_view plural_variable);

/// What joins a source file and a key in the key of one file's copy of a string.
inline constexpr std::string_view kFileKeySeparator = "::";
/// The key by which the program knows the copy in `file` of a key that several source files
/// hold with different texts: `file` "::" `key` ("lib/values/strings.xml::title"). Every
/// identity built on it (UniqueID, plural group) is the plain one behind the same prefix.
std::string FileQualifiedKey(std::string_view file, std::string_view key);
/// `key`, or an identity built on it, as the target of `file` names it: without the prefix
/// FileQualifiedKey gives it in `file`; unchanged when it has no such prefix.
std::string_view KeyInFile(std::string_view key, std::string_view file);

}  // namespace velkorin::model
