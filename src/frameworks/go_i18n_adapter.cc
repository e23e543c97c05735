/*
 * Converts between go-i18n JSON message files and flat lists of string entries: a message with
 * plain text becomes one entry, a plural message one entry for each form that is not blank.
 * Reading decodes the whole array into raw messages before it makes entries from them, while line
 * numbers come from a separate scan of the file text. Writing goes the other way: entries are
 * filtered by the plural rules of the target language, grouped by key, rendered as JSON and stored
 * beside the source file under the language's name. The language is validated before it becomes
 * part of a path.
 */
#include "frameworks/go_i18n_adapter.h"

#include <set>

#include "fileutil/fileutil.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/file_probes.h"
#include "frameworks/js_json_support.h"
#include "frameworks/json_parse.h"
#include "frameworks/json_writer.h"
#include "frameworks/plural_filter.h"
#include "frameworks/startup.h"
#include "platform/strings.h"

namespace velkorin::frameworks {

using nlohmann::ordered_json;

namespace {

// The order matters: ParseEntry emits plural entries in it and PluralFormOrder returns the index,
// so moving a name changes both.
constexpr const char* kForms[] = {"zero", "one", "two", "few", "many", "other"};

// Member names match the way Go's JSON reader matches record fields: exactly, or else without
// regard to ASCII letter case.
bool SameFieldName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && platform::AsciiLower(a) == platform::AsciiLower(b);
}

clierror::Error TranslationError() {
  return clierror::Plain("translation is neither a string nor a valid plural object");
}

// One message object as the reader sees it.
struct RawMessage {
  std::string id;
  std::string description;
  // Points into the parsed document, which must outlive this record. A null pointer means the
  // member was absent; a JSON null is a valid pointer to a null value, and ParseEntry treats the
  // two differently.
  const ordered_json* translation = nullptr;
};

// Members with other names are skipped. A null element gives an empty message, which ParseEntry
// later rejects because it has no translation.
clierror::Result<RawMessage> DecodeMessage(const ordered_json& element) {
  RawMessage message;
  if (element.is_null()) return message;
  if (!element.is_object()) {
    return clierror::Fail(clierror::Plain("an element of the message array is not an object"));
  }
  for (auto it = element.begin(); it != element.end(); ++it) {
    std::string* field = nullptr;
    if (SameFieldName(it.key(), "id")) {
      field = &message.id;
    } else if (SameFieldName(it.key(), "description")) {
      field = &message.description;
    } else if (SameFieldName(it.key(), "translation")) {
      // Only the place of the value is kept; its type is checked in ParseEntry, where an error can
      // name the message id.
      message.translation = &it.value();
      continue;
    } else {
      continue;
    }
    // A null leaves the field as it was: empty, or holding the text of an earlier member whose
    // name differs only in letter case.
    if (it.value().is_null()) continue;
    if (!it.value().is_string()) {
      return clierror::Fail(
          clierror::Plain("member " + platform::Quote(it.key()) + " of a message is not a string"));
    }
    *field = it.value().get<std::string>();
  }
  return message;
}

bool IsBlank(std::string_view s) { return TrimUnicodeSpace(s).empty(); }

// Appends the entries of one message. Plural forms are decoded completely before the first one is
// pushed, so a message that fails adds nothing to the output.
clierror::Status ParseEntry(const RawMessage& message,
                            const std::unordered_map<std::string, int64_t>& lines,
                            const std::string& path, EntryDetail detail,
                            std::vector<StringEntry>& out) {
  const bool full = detail == EntryDetail::kFull;
  StringEntry base;
  base.key = message.id;
  if (full) base.file = path;
  // With an empty line map, as passed when only keys and values are wanted, the line keeps its
  // default.
  if (auto it = lines.find(message.id); it != lines.end()) base.line = it->second;
  if (full) base.comment = message.description;
  const ordered_json* t = message.translation;
  if (t == nullptr) return clierror::Fail(TranslationError());
  // A null translation reads as empty text and so yields no entry and no error, unlike a missing
  // one.
  if (t->is_string() || t->is_null()) {
    std::string value = t->is_string() ? t->get<std::string>() : "";
    if (IsBlank(value)) return {};
    if (full) base.placeholders = ExtractGoI18nPlaceholders(value);
    base.value = std::move(value);
    out.push_back(std::move(base));
    return {};
  }
  if (!t->is_object()) return clierror::Fail(TranslationError());
  // Forms are collected by index, so entries come out in the order of kForms and not of the file:
  // an object listing "other" before "one" gives the entry for "one" first.
  std::string forms[std::size(kForms)];
  for (auto it = t->begin(); it != t->end(); ++it) {
    // A member that matches no form name falls through this loop and is ignored, whatever its
    // type.
    for (size_t f = 0; f < std::size(kForms); ++f) {
      if (!SameFieldName(it.key(), kForms[f])) continue;
      if (it.value().is_null()) break;
      if (!it.value().is_string()) return clierror::Fail(TranslationError());
      forms[f] = it.value().get<std::string>();
      break;
    }
  }
  for (size_t f = 0; f < std::size(kForms); ++f) {
    if (IsBlank(forms[f])) continue;
    // Each form needs its own copy of the shared fields, since base is used again for the next
    // form.
    StringEntry entry = base;
    if (full) entry.placeholders = ExtractGoI18nPlaceholders(forms[f]);
    entry.value = std::move(forms[f]);
    entry.plural_form = kForms[f];
    out.push_back(std::move(entry));
  }
  return {};
}

// Appends every match of `re` in `value` (whole match, first group) to `found`.
template <typename Fn>
void ForEachMatch(const RE2& re, std::string_view value, Fn&& fn) {
  // The search runs over the whole text from an offset, not over a cut-off tail, so anchors and
  // word boundaries in the pattern still see the characters before pos.
  re2::StringPiece text(value.data(), value.size());
  re2::StringPiece groups[2];
  size_t pos = 0;
  while (pos <= value.size() && re.Match(text, pos, value.size(), RE2::UNANCHORED, groups, 2)) {
    fn(std::string_view(groups[0].data(), groups[0].size()),
       std::string_view(groups[1].data(), groups[1].size()));
    // The next search starts where the match ended: a match at offset 2 of length 3 continues at
    // 5. An empty match would be found again at the same place forever, so it moves on by one.
    size_t end = static_cast<size_t>(groups[0].data() - value.data()) + groups[0].size();
    pos = groups[0].empty() ? end + 1 : end;
  }
}

}  // namespace

std::string GoI18nTargetPath(const std::string& source_path, const std::string& language) {
  return JoinPath(DirOf(source_path), language + ".json");
}

// Maps an id to its line, counted from 1. The loop runs while pos is at most the size, so a last
// line without a newline is still scanned: for "a\nb" pos goes 0, 2, 4 and two lines are counted.
std::unordered_map<std::string, int64_t> BuildGoI18nLineNumberMap(std::string_view text) {
  std::unordered_map<std::string, int64_t> lines;
  const RE2& re = Tables().go_i18n_id_line_pattern;
  int64_t number = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    ++number;
    re2::StringPiece line(text.data() + pos, nl - pos);
    re2::StringPiece id;
    // At most one id is taken from a line, and an id found on several lines keeps the last of
    // them.
    if (RE2::PartialMatch(line, re, &id)) lines[std::string(id.data(), id.size())] = number;
    pos = nl + 1;
  }
  return lines;
}

std::vector<PlaceholderInfo> ExtractGoI18nPlaceholders(std::string_view value) {
  std::vector<PlaceholderInfo> placeholders;
  // Shared by both passes, so a placeholder repeated in the text is listed once. Template fields
  // come first, then printf verbs, each in order of first appearance.
  std::set<std::string, std::less<>> seen;
  ForEachMatch(Tables().go_i18n_template_pattern, value,
               [&](std::string_view whole, std::string_view name) {
                 if (!seen.emplace(whole).second) return;
                 placeholders.push_back({.pattern = std::string(whole), .id = std::string(name)});
               });
  ForEachMatch(Tables().printf_placeholder_pattern, value,
               [&](std::string_view whole, std::string_view) {
                 if (!seen.emplace(whole).second) return;
                 placeholders.push_back({.pattern = std::string(whole)});
               });
  return placeholders;
}

// The map sorts by key, which fixes the order of messages in the written file; within a key,
// entries keep their input order.
std::map<std::string, std::vector<StringEntry>> GroupEntriesByKey(
    const std::vector<StringEntry>& entries) {
  std::map<std::string, std::vector<StringEntry>> groups;
  for (const StringEntry& e : entries) groups[e.key].push_back(e);
  return groups;
}

// Returns a sort rank: "zero" is 0, "other" is 5, and an unknown or empty form gets 6, after the
// known ones. The comparison is exact, with no folding of letter case.
int PluralFormOrder(std::string_view form) {
  for (size_t f = 0; f < std::size(kForms); ++f) {
    if (form == kForms[f]) return static_cast<int>(f);
  }
  return static_cast<int>(std::size(kForms));
}

clierror::Result<std::string> GenerateGoI18nJSON(
    const std::map<std::string, std::vector<StringEntry>>& groups) {
  // This JSON type keeps object members sorted by name, so the order of the assignments below does
  // not affect the output.
  nlohmann::json messages = nlohmann::json::array();
  for (const auto& [key, group] : groups) {
    if (group.empty()) continue;
    nlohmann::json message = nlohmann::json::object();
    message["id"] = key;
    if (!group.front().comment.empty()) message["description"] = group.front().comment;
    bool plural = false;
    // One entry with a plural form makes the whole group plural. Entries without a form are then
    // left out, and a form given twice keeps its last value; a group without forms uses its first
    // entry only.
    for (const StringEntry& e : group) plural = plural || !e.plural_form.empty();
    if (!plural) {
      message["translation"] = group.front().value;
    } else {
      nlohmann::json forms = nlohmann::json::object();
      for (const StringEntry& e : group) {
        if (!e.plural_form.empty()) forms[e.plural_form] = e.value;
      }
      message["translation"] = std::move(forms);
    }
    messages.push_back(std::move(message));
  }
  return MarshalIndentJSONHTMLEscape(messages, "  ");
}

std::vector<std::string> GoI18nAdapter::GetDefaultPaths() {
  return {JoinPath("locales", "en.json"), JoinPath("translations", "en.json")};
}

clierror::Result<std::vector<StringEntry>> GoI18nAdapter::ExtractFromFile(const std::string& path,
                                                                          EntryDetail detail) {
  auto text = fileutil::ReadFile(path);
  if (!text) return clierror::Fail(text.error());
  const auto lines = detail == EntryDetail::kFull ? BuildGoI18nLineNumberMap(*text)
                                                  : std::unordered_map<std::string, int64_t>{};
  auto value = ParseOrderedJSON(FirstJSONValue(*text));
  if (!value) return clierror::Fail(clierror::Prefix("failed to parse JSON", value.error()));
  std::vector<StringEntry> entries;
  if (value->is_null()) return entries;
  if (!value->is_array()) {
    return clierror::Fail(clierror::Prefix("failed to parse JSON",
                                           clierror::Plain("the top-level value is not an array")));
  }
  // The whole array is decoded before any entry is made, so a malformed message late in the file
  // is reported ahead of a bad translation earlier on. The messages point into value, which has to
  // stay alive until the loop below ends.
  std::vector<RawMessage> messages;
  messages.reserve(value->size());
  for (const ordered_json& element : *value) {
    auto message = DecodeMessage(element);
    if (!message) return clierror::Fail(clierror::Prefix("failed to parse JSON", message.error()));
    messages.push_back(std::move(*message));
  }
  for (const RawMessage& message : messages) {
    if (auto st = ParseEntry(message, lines, path, detail, entries); !st) {
      return clierror::Fail(
          clierror::Prefix("failed to parse entry " + platform::Quote(message.id), st.error()));
    }
  }
  return entries;
}

clierror::Result<std::vector<StringEntry>> GoI18nAdapter::ExtractStrings(
    const std::vector<std::string>& source_paths) {
  return ExtractFromEachFile(source_paths,
                             [this](const std::string& path) { return ExtractFromFile(path); });
}

clierror::Result<ExistingKeys> GoI18nAdapter::GetExistingKeys(
    const std::vector<std::string>& source_paths, const std::string& language) {
  if (auto st = ValidateLanguageForPath(language); !st) return clierror::Fail(st.error());
  ExistingKeys keys;
  // Line numbers, comments and placeholders are not needed to tell which keys exist, so the
  // cheaper detail level is used.
  auto reader = [this](const std::string& path) {
    return ExtractFromFile(path, EntryDetail::kKeysAndValues);
  };
  for (const std::string& path : source_paths) {
    auto st = CollectExistingKeysFromFile(GoI18nTargetPath(path, language), reader, keys);
    if (!st) return clierror::Fail(st.error());
  }
  return keys;
}

// Uses the same path helper as WriteStrings, so the path announced here is the one written there.
// No entries means no path.
clierror::Result<std::vector<std::string>> GoI18nAdapter::GetWritePaths(
    const std::string& source_path, const std::string& language,
    const std::vector<StringEntry>& entries) {
  if (entries.empty()) return std::vector<std::string>{};
  if (auto st = ValidateLanguageForPath(language); !st) return clierror::Fail(st.error());
  return std::vector<std::string>{GoI18nTargetPath(source_path, language)};
}

// The file text is built from the given entries alone; nothing is merged in from an existing
// target, so the caller has to pass each message the file should hold.
clierror::Status GoI18nAdapter::WriteStrings(const std::string& source_path,
                                             const std::string& language,
                                             const std::vector<StringEntry>& entries) {
  if (entries.empty()) return {};
  if (auto st = ValidateLanguageForPath(language); !st) return st;
  const std::vector<StringEntry> kept = FilterPluralEntriesByCLDR(entries, language);
  // A file holding no message would be the text null, which no later update can add to.
  if (kept.empty()) return {};
  const std::string target = GoI18nTargetPath(source_path, language);
  // The target is checked before the directory is created, so a rejected path leaves nothing
  // behind on disk.
  if (auto st = CheckTargetPath(target, source_path, project_root_); !st) return st;
  const std::string dir = DirOf(source_path);
  if (auto st = fileutil::MkdirAllSecure(dir, fileutil::kSharedDirMode); !st) {
    return clierror::Fail(clierror::Prefix("failed to create directory " + dir, st.error()));
  }
  auto text = GenerateGoI18nJSON(GroupEntriesByKey(kept));
  if (!text) return clierror::Fail(clierror::Prefix("failed to generate JSON", text.error()));
  // Checked while the text is still in memory, so a failure here leaves an existing target
  // untouched.
  if (auto st = CheckJSONBeforeWrite(*text, target); !st) return st;
  if (auto st = fileutil::WriteFileSecure(target, *text, fileutil::kSharedFileMode); !st) {
    return clierror::Fail(clierror::Prefix("failed to write " + target, st.error()));
  }
  return {};
}

}  // namespace velkorin::frameworks
