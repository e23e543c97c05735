// The messages of go-i18n files as the adapter's two readers decode them: the document reader
// (nlohmann, every file, every error) and the quick reader, which goes over the bytes of a file
// once without building a document and takes the files the tool writes and people write by
// hand. Both make their entries with AppendGoI18nEntries, so they differ only in what they
// accept.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frameworks/adapter.h"
#include "frameworks/adapter_helpers.h"
#include "langutil/langutil.h"

namespace velkorin::frameworks::goi18n {

/// The members of a plural translation object, in the order their entries are read.
inline constexpr const auto& kGoI18nPluralForms = langutil::kPluralCategories;

/// Whether the member name `name` names the field `field`: exactly, or else without regard to
/// ASCII letter case, the way Go's JSON reader matches record fields.
bool SameGoI18nFieldName(std::string_view name, std::string_view field);

/// One decoded message: a translation is a text (a null one is empty) or plural forms.
struct GoI18nMessage {
  std::string id;
  std::string description;
  bool plural = false;
  std::string text;
  std::string forms[std::size(kGoI18nPluralForms)];
};

/// Calls `fn(text, form)` for each text of `message` that is not blank: the text, or each form
/// in the order of kGoI18nPluralForms (`form` its index; -1 for the text).
template <typename Fn>
void ForEachGoI18nText(GoI18nMessage& message, Fn&& fn) {
  if (!message.plural) {
    if (!TrimUnicodeSpace(message.text).empty()) fn(message.text, -1);
    return;
  }
  for (size_t f = 0; f < std::size(kGoI18nPluralForms); ++f) {
    if (!TrimUnicodeSpace(message.forms[f]).empty()) fn(message.forms[f], static_cast<int>(f));
  }
}

/// The line of each id, as BuildGoI18nLineNumberMap gives it.
using GoI18nLineMap = std::unordered_map<std::string, int64_t>;

/// Appends the entries of `message` read from `path` (ForEachGoI18nText's texts, moved out of
/// the message): key, value and plural form, and with EntryDetail::kFull also the file, the
/// line `lines` gives for the id, the description as comment and the placeholders.
void AppendGoI18nEntries(GoI18nMessage& message, const model::SparseText& path,
                         const GoI18nLineMap& lines, EntryDetail detail,
                         std::vector<StringEntry>& out);

/// The entries GoI18nAdapter::ExtractFromFile gives for the message file `text` read from
/// `path` (`lines`: its line map, used with kFull), read in one pass over its bytes. None when
/// the reader is not sure to give that result: malformed JSON or a message the document reader
/// refuses, a field named twice in one object, values nested more than a few levels below a
/// message, numbers with an exponent or of hundreds of digits. Those files go to the document
/// reader, which gives their result or their error.
std::optional<std::vector<StringEntry>> QuickReadGoI18nEntries(const std::string& path,
                                                               std::string_view text,
                                                               const GoI18nLineMap& lines,
                                                               EntryDetail detail);

/// Adds to `keys` the ids that CollectExistingKeysFromFile adds for the entries of `text`
/// (EntryDetail::kKeysAndValues) without making those entries; false where
/// QuickReadGoI18nEntries gives none. `keys` may then hold ids of messages read before the
/// reader gave up: each is one the document reader gives for that file too, so adding what it
/// reads gives the same set (or it fails, and the set is dropped).
bool QuickAddGoI18nKeys(std::string_view text, ExistingKeys& keys);

}  // namespace velkorin::frameworks::goi18n
