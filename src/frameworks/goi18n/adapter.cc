/*
 * Reads go-i18n JSON message files into string entries and writes translated files beside their
 * source. A file is offered to a quick reader first; what that declines is parsed as a JSON
 * document, decoded message by message and turned into entries. Both routes work on text that was
 * loaded once, so they see the same bytes. Writing filters plural forms for the target language,
 * groups entries by key and reads the source file again for its template delimiters, which go into
 * the new file. Extraction may run on several files at once, so it must not come to depend on
 * shared mutable state.
 */
#include "frameworks/goi18n/adapter.h"

#include <algorithm>
#include <set>

#include "fileutil/fileutil.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/file_probes.h"
#include "frameworks/goi18n/messages.h"
#include "frameworks/goi18n/tables.h"
#include "frameworks/json/catalog_files.h"
#include "frameworks/json/parse.h"
#include "frameworks/json/writer.h"
#include "frameworks/plural_filter.h"
#include "frameworks/startup.h"
#include "platform/strings.h"

namespace velkorin::frameworks::goi18n {

using nlohmann::ordered_json;

namespace {

// One text serves a missing translation, one of the wrong type and a plural form that is not a
// string; DecodeGoI18nFile adds the message id in front.
clierror::Error TranslationError() {
  return clierror::Plain("translation is neither a string nor a valid plural object");
}

// One message object as the document reader sees it: id and description decoded, the
// translation still a value.
struct RawMessage {
  GoI18nMessage message;
  // Borrowed from the parsed document, which must outlive this record. Null means the member was
  // absent, which is an error later on, while a JSON null is pointed to like other values and
  // accepted.
  const ordered_json* translation = nullptr;
};

// Strict about id and description, which must be strings or null, and silent about members it does
// not know. A null element becomes an empty message and then fails in ParseEntry for want of a
// translation.
clierror::Result<RawMessage> DecodeMessage(const ordered_json& element) {
  RawMessage raw;
  if (element.is_null()) return raw;
  if (!element.is_object()) {
    return clierror::Fail(clierror::Plain("an element of the message array is not an object"));
  }
  for (auto it = element.begin(); it != element.end(); ++it) {
    std::string* field = nullptr;
    if (SameGoI18nFieldName(it.key(), "id")) {
      field = &raw.message.id;
    } else if (SameGoI18nFieldName(it.key(), "description")) {
      field = &raw.message.description;
    } else if (SameGoI18nFieldName(it.key(), "translation")) {
      raw.translation = &it.value();
      continue;
    } else {
      continue;
    }
    // Skipping null keeps what the field already holds, so a null "ID" after a string "id" does
    // not erase it.
    if (it.value().is_null()) continue;
    if (!it.value().is_string()) {
      return clierror::Fail(
          clierror::Plain("member " + platform::Quote(it.key()) + " of a message is not a string"));
    }
    *field = it.value().get<std::string>();
  }
  return raw;
}

// Decodes the translation of `raw` and appends the message's entries.
clierror::Status ParseEntry(RawMessage& raw, const GoI18nLineMap& lines,
                            const model::SparseText& path, EntryDetail detail,
                            std::vector<StringEntry>& out) {
  GoI18nMessage& message = raw.message;
  const ordered_json* t = raw.translation;
  // Only an absent member fails here. A null translation passes through the branches below and
  // leaves the message with neither text nor forms.
  if (t == nullptr) return clierror::Fail(TranslationError());
  if (t->is_string()) {
    message.text = t->get<std::string>();
  } else if (t->is_object()) {
    // Set for any object, even one in which no form name is found, so the message is still handed
    // on as a plural one.
    message.plural = true;
    for (auto it = t->begin(); it != t->end(); ++it) {
      // Stores each form at its index in kGoI18nPluralForms, whatever the order in the file. Null
      // forms stay empty and members with other names are ignored.
      for (size_t f = 0; f < std::size(kGoI18nPluralForms); ++f) {
        if (!SameGoI18nFieldName(it.key(), kGoI18nPluralForms[f])) continue;
        if (it.value().is_null()) break;
        if (!it.value().is_string()) return clierror::Fail(TranslationError());
        message.forms[f] = it.value().get<std::string>();
        break;
      }
    }
  } else if (!t->is_null()) {
    return clierror::Fail(TranslationError());
  }
  // Reached only once the translation has been decoded without error, so a failing message adds no
  // entries.
  AppendGoI18nEntries(message, path, lines, detail, out);
  return {};
}

// Whether `line` matches go_i18n_id_line_pattern ("id", white space, ":", white space, a quoted
// text without quotes), `id` set to the text of its first match. The pattern can match in one
// way only at each place "id" stands, so the first place where it does gives the expression's
// match; a line of ASCII characters is matched that way by hand, which is many times faster.
// Other lines are left to the expression, whose classes speak of UTF-8 characters.
bool MatchIdLine(std::string_view line, std::string_view& id) {
  // Most lines can be dismissed by this one search, before the scan for non-ASCII characters.
  size_t at = line.find("\"id\"");
  if (at == std::string_view::npos) return false;
  // The cast matters where char is signed: a byte such as 0xC3 would otherwise be negative,
  // compare below 0x80 and pass for ASCII.
  const bool ascii = std::all_of(line.begin(), line.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) {
    re2::StringPiece group;
    if (!RE2::PartialMatch(re2::StringPiece(line.data(), line.size()),
                           Tables().go_i18n_id_line_pattern, &group)) {
      return false;
    }
    id = std::string_view(group.data(), group.size());
    return true;
  }
  auto skip_space = [&](size_t i) {  // RE2's \s: [\t\n\f\r ]
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n' ||
                               line[i] == '\f' || line[i] == '\r')) {
      ++i;
    }
    return i;
  };
  // For the line {"id": "hello"} the name is found at 1, the colon at 5 and the opening quote at
  // 7; the closing quote is at 13, so the id is the 5 characters from 8. A place that fails, as
  // with an empty id, sends the search on to the next one in the line.
  for (; at != std::string_view::npos; at = line.find("\"id\"", at + 1)) {
    size_t i = skip_space(at + 4);
    if (i >= line.size() || line[i] != ':') continue;
    i = skip_space(i + 1);
    if (i >= line.size() || line[i] != '"') continue;
    const size_t end = line.find('"', i + 1);
    if (end == std::string_view::npos || end == i + 1) continue;
    // A view into the line, not a copy; the caller makes its own string for the map.
    id = line.substr(i + 1, end - i - 1);
    return true;
  }
  return false;
}

}  // namespace

std::string GoI18nTargetPath(const std::string& source_path, const std::string& language) {
  return JoinPath(fileutil::DirName(source_path), language + ".json");
}

// Lines count from 1 and a last line without a newline is included. Each line gives at most one
// id, and an id seen again on a later line replaces the earlier number.
GoI18nLineMap BuildGoI18nLineNumberMap(std::string_view text) {
  GoI18nLineMap lines;
  int64_t number = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    ++number;
    const std::string_view line = text.substr(pos, nl - pos);
    std::string_view id;
    if (MatchIdLine(line, id)) lines[std::string(id)] = number;
    pos = nl + 1;
  }
  return lines;
}

// Takes the text and line map from the caller, so a file already loaded is not read again; an
// empty map is fine when line numbers are not wanted. A top-level null means no messages and is no
// error.
clierror::Result<std::vector<StringEntry>> DecodeGoI18nFile(const std::string& path,
                                                            std::string_view text,
                                                            const GoI18nLineMap& lines,
                                                            EntryDetail detail) {
  auto value = ParseOrderedJSON(FirstJSONValue(text));
  if (!value) return clierror::Fail(clierror::Prefix("failed to parse JSON", value.error()));
  std::vector<StringEntry> entries;
  if (value->is_null()) return entries;
  // An object gets its own refusal, ahead of the general check, so that the user is not told the
  // JSON is malformed.
  if (value->is_object())
    return clierror::Fail(clierror::Plain(std::string(kNestedMessageFileRefusal)));
  if (!value->is_array()) {
    return clierror::Fail(clierror::Prefix("failed to parse JSON",
                                           clierror::Plain("the top-level value is not an array")));
  }
  // Decoding finishes for the whole array before entries are made, so structural errors win over
  // translation errors. These records point into value, which must not be changed or released
  // before the loop below is done.
  std::vector<RawMessage> messages;
  messages.reserve(value->size());
  for (const ordered_json& element : *value) {
    auto message = DecodeMessage(element);
    if (!message) return clierror::Fail(clierror::Prefix("failed to parse JSON", message.error()));
    messages.push_back(std::move(*message));
  }
  const model::SparseText file(path);  // one copy of the path for every entry
  for (RawMessage& raw : messages) {
    if (auto st = ParseEntry(raw, lines, file, detail, entries); !st) {
      return clierror::Fail(
          clierror::Prefix("failed to parse entry " + platform::Quote(raw.message.id), st.error()));
    }
  }
  return entries;
}

// The early return below relies on the two patterns needing "{{." or "%". If either is widened to
// match other text, that test must be widened with it.
std::vector<PlaceholderInfo> ExtractGoI18nPlaceholders(std::string_view value) {
  std::vector<PlaceholderInfo> placeholders;
  // A template field starts with "{{." and a printf verb with "%": most texts hold neither.
  if (value.find("{{.") == std::string_view::npos && value.find('%') == std::string_view::npos) {
    return placeholders;
  }
  // One set for both passes: a placeholder is reported once however often it occurs, template
  // fields before printf verbs.
  std::set<std::string, std::less<>> seen;
  ForEachMatch(Tables().go_i18n_template_pattern, value,
               [&](std::string_view whole, std::string_view name) {
                 if (!seen.emplace(whole).second) return;
                 placeholders.push_back({.pattern = std::string(whole), .id = std::string(name)});
               });
  ForEachMatch(frameworks::Tables().printf_placeholder_pattern, value,
               [&](std::string_view whole, std::string_view) {
                 if (!seen.emplace(whole).second) return;
                 placeholders.push_back({.pattern = std::string(whole)});
               });
  return placeholders;
}

// The sorted map gives the written file a stable message order by key, while entries under one key
// stay in input order.
std::map<std::string, std::vector<StringEntry>> GroupEntriesByKey(EntryView entries) {
  std::map<std::string, std::vector<StringEntry>> groups;
  for (const StringEntry& e : entries) groups[e.key].push_back(e);
  return groups;
}

// Gives the index of the form, or the number of forms for an unknown or empty one, so that those
// sort last. Letter case must match exactly.
int PluralFormOrder(std::string_view form) {
  for (size_t f = 0; f < std::size(kGoI18nPluralForms); ++f) {
    if (form == kGoI18nPluralForms[f]) return static_cast<int>(f);
  }
  return static_cast<int>(std::size(kGoI18nPluralForms));
}

// Works on a best-effort basis: a file that cannot be read or parsed, or whose top level is not an
// array, gives an empty map and no error, and writing goes on without delimiters.
std::map<std::string, GoI18nDelimiters> ReadGoI18nDelimiters(const std::string& path) {
  std::map<std::string, GoI18nDelimiters> delimiters;
  // The searches below leave out the first letter so that both "leftDelim" and "LeftDelim" are
  // found.
  auto text = fileutil::ReadFile(path);
  // Most files name no delimiter; those are not decoded.
  if (!text || (text->find("eftDelim") == std::string::npos &&
                text->find("ightDelim") == std::string::npos)) {
    return delimiters;
  }
  auto value = ParseOrderedJSON(FirstJSONValue(*text));
  if (!value || !value->is_array()) return delimiters;
  for (const ordered_json& element : *value) {
    if (!element.is_object()) continue;
    std::string id;
    GoI18nDelimiters found;
    for (auto it = element.begin(); it != element.end(); ++it) {
      // A value that is not a string is passed over here, where DecodeMessage would fail on an id
      // of that kind.
      if (!it.value().is_string()) continue;
      const std::string& text_value = it.value().get_ref<const std::string&>();
      if (SameGoI18nFieldName(it.key(), "id")) {
        id = text_value;
      } else if (SameGoI18nFieldName(it.key(), "leftDelim")) {
        found.left = text_value;
      } else if (SameGoI18nFieldName(it.key(), "rightDelim")) {
        found.right = text_value;
      }
    }
    // One delimiter is enough to keep the record, and the missing side stays empty. A later
    // message with the same id replaces the whole record.
    if (!id.empty() && (!found.left.empty() || !found.right.empty())) {
      delimiters[id] = std::move(found);
    }
  }
  return delimiters;
}

clierror::Result<std::string> GenerateGoI18nJSON(
    const std::map<std::string, std::vector<StringEntry>>& groups,
    const std::map<std::string, GoI18nDelimiters>& delimiters) {
  nlohmann::json messages = nlohmann::json::array();
  for (const auto& [key, group] : groups) {
    if (group.empty()) continue;
    nlohmann::json message = nlohmann::json::object();
    message["id"] = key;
    // Driven by the groups, so delimiters of a message with no entry to write are dropped. An
    // empty side is left out of the object instead of being written as an empty string.
    if (auto d = delimiters.find(key); d != delimiters.end()) {
      if (!d->second.left.empty()) message["leftDelim"] = d->second.left;
      if (!d->second.right.empty()) message["rightDelim"] = d->second.right;
    }
    if (!group.front().comment.empty()) message["description"] = group.front().comment;
    bool plural = false;
    // A single entry with a form turns the message plural; entries without a form are then skipped
    // and a repeated form keeps the last value. Otherwise only the first entry supplies the text.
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

// Judges by the last extension, ignoring letter case: "active.en.YML" gives "YAML". Other
// extensions, or none, give no result, and the caller goes on to read the file as JSON.
std::optional<std::string_view> NonJSONMessageFileKind(std::string_view path) {
  const size_t dot = path.rfind('.');
  // A separator after the last dot means the dot belongs to a directory, as in "conf.d/en", so the
  // file itself has no extension.
  if (dot == std::string_view::npos || path.find_first_of("/\\", dot) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string extension = platform::AsciiLower(path.substr(dot + 1));
  if (extension == "toml") return "TOML";
  if (extension == "yaml" || extension == "yml") return "YAML";
  return std::nullopt;
}

clierror::Result<std::vector<StringEntry>> GoI18nAdapter::ExtractFromFile(const std::string& path,
                                                                          EntryDetail detail) {
  // Reading comes before the check of the extension, so a missing TOML or YAML file is reported as
  // a read failure and not as an unsupported kind.
  auto text = fileutil::ReadFile(path);
  if (!text) return clierror::Fail(text.error());
  // go-i18n also loads TOML and YAML message files; their text would only fail as bad JSON.
  if (std::optional<std::string_view> kind = NonJSONMessageFileKind(path)) {
    return clierror::Fail(clierror::Plain("only JSON message files are read, and this is a " +
                                          std::string(*kind) + " file"));
  }
  const GoI18nLineMap lines =
      detail == EntryDetail::kFull ? BuildGoI18nLineNumberMap(*text) : GoI18nLineMap{};
  // The usual file takes the quick reader; what it declines, the document reader reads.
  if (auto quick = QuickReadGoI18nEntries(path, *text, lines, detail)) return std::move(*quick);
  return DecodeGoI18nFile(path, *text, lines, detail);
}

clierror::Result<std::vector<StringEntry>> GoI18nAdapter::ExtractStrings(
    const std::vector<std::string>& source_paths) {
  // ExtractFromFile keeps no state, so the files may be read side by side.
  return ExtractFromEachFileSideBySide(
      pool_, source_paths, [this](const std::string& path) { return ExtractFromFile(path); });
}

clierror::Result<ExistingKeys> GoI18nAdapter::GetExistingKeys(
    const std::vector<std::string>& source_paths, const std::string& language) {
  if (auto st = ValidateLanguageForPath(language); !st) return clierror::Fail(st.error());
  ExistingKeys keys;
  for (const std::string& source : source_paths) {
    const std::string path = GoI18nTargetPath(source, language);
    auto text = fileutil::ReadFile(path);
    // The quick reader adds the ids of the usual file without making its entries; a file it
    // declines is read as a document, with that reader's result or error.
    if (text && QuickAddGoI18nKeys(*text, keys)) continue;
    // Hands over the text already loaded, or the error from loading it, so the file is not opened
    // twice and CollectExistingKeysFromFile still gets to see a read failure. It captures locals
    // of this iteration by reference and must not be kept beyond it.
    auto reader = [&](const std::string&) -> clierror::Result<std::vector<StringEntry>> {
      if (!text) return clierror::Fail(text.error());
      return DecodeGoI18nFile(path, *text, {}, EntryDetail::kKeysAndValues);
    };
    if (auto st = CollectExistingKeysFromFile(path, reader, keys); !st) {
      return clierror::Fail(st.error());
    }
  }
  return keys;
}

clierror::Result<std::vector<std::string>> GoI18nAdapter::GetWritePaths(
    const std::string& source_path, const std::string& language,
    const std::vector<StringEntry>& entries) {
  if (entries.empty()) return std::vector<std::string>{};
  if (auto st = ValidateLanguageForPath(language); !st) return clierror::Fail(st.error());
  return std::vector<std::string>{GoI18nTargetPath(source_path, language)};
}

// The order of steps keeps failures cheap: language, plural filter and target path are settled
// before the directory is created, and the finished JSON is checked before the target is written.
clierror::Status GoI18nAdapter::WriteStrings(const std::string& source_path,
                                             const std::string& language,
                                             const std::vector<StringEntry>& entries) {
  if (entries.empty()) return {};
  if (auto st = ValidateLanguageForPath(language); !st) return st;
  const std::vector<StringEntry> kept = FilterPluralEntriesByCLDR(entries, language);
  // A file holding no message would be the text null, which no later update can add to.
  if (kept.empty()) return {};
  const std::string target = GoI18nTargetPath(source_path, language);
  if (auto st = CheckTargetPath(target, source_path, project_root_); !st) return st;
  const std::string dir = fileutil::DirName(source_path);
  if (auto st = fileutil::MkdirAllSecure(dir, fileutil::kSharedDirMode); !st) {
    return clierror::Fail(clierror::Prefix("failed to create directory " + dir, st.error()));
  }
  // Delimiters come from the source file and not from an existing target, so a translation is
  // written with the same delimiters as the message it was made from. The messages themselves come
  // from the given entries alone.
  auto text = GenerateGoI18nJSON(GroupEntriesByKey(kept), ReadGoI18nDelimiters(source_path));
  if (!text) return clierror::Fail(clierror::Prefix("failed to generate JSON", text.error()));
  if (auto st = CheckJSONBeforeWrite(*text, target); !st) return st;
  if (auto st = fileutil::WriteFileSecure(target, *text, fileutil::kSharedFileMode); !st) {
    return clierror::Fail(clierror::Prefix("failed to write " + target, st.error()));
  }
  return {};
}

}  // namespace velkorin::frameworks::goi18n
