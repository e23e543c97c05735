/*
 * Turns one decoded message into string entries, one per non-blank text, for both readers.
 */
#include "frameworks/goi18n/messages.h"

#include "frameworks/goi18n/adapter.h"
#include "platform/strings.h"

namespace velkorin::frameworks::goi18n {

bool SameGoI18nFieldName(std::string_view name, std::string_view field) {
  return platform::EqualFoldAscii(name, field);
}

void AppendGoI18nEntries(GoI18nMessage& message, const model::SparseText& path,
                         const GoI18nLineMap& lines, EntryDetail detail,
                         std::vector<StringEntry>& out) {
  const bool full = detail == EntryDetail::kFull;
  int64_t line = 0;
  if (!lines.empty()) {
    if (auto it = lines.find(message.id); it != lines.end()) line = it->second;
  }
  ForEachGoI18nText(message, [&](std::string& text, int form) {
    StringEntry& entry = out.emplace_back();
    entry.key = message.id;
    entry.line = line;
    if (full) {
      entry.file = path;
      entry.comment = message.description;
      entry.placeholders = ExtractGoI18nPlaceholders(text);
    }
    // The move empties the message's text, so the placeholders must be taken before it.
    entry.value = std::move(text);
    // A plain text comes with form -1, which must not be used as an index, so its plural form
    // stays empty.
    if (form >= 0) entry.plural_form = kGoI18nPluralForms[static_cast<size_t>(form)];
  });
}

}  // namespace velkorin::frameworks::goi18n
