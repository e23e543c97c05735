/*
 * Reads Flutter catalogs into string entries and writes translated entries out as whole target
 * files. Reading first tries a single pass over the raw text and falls back to a parsed document
 * when that pass declines; both routes build their entries through MakeEntry, so blank texts and
 * metadata are treated alike. Writing runs in a fixed order: filter plural branches, key the
 * messages, derive and check the target path, generate the text, check it, write it. The source's
 * extension chooses between ARB and JSON output, and FlutterTargetPath decides the file for both
 * looking up existing keys and writing.
 */
#include "frameworks/flutter/adapter.h"

#include <re2/re2.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "fileutil/fileutil.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/file_probes.h"
#include "frameworks/flutter/catalog.h"
#include "frameworks/flutter/icu_plural_filter.h"
#include "frameworks/flutter/tables.h"
#include "frameworks/json/catalog_files.h"
#include "frameworks/json/flat.h"
#include "frameworks/json/lines.h"
#include "frameworks/json/nested_catalog.h"
#include "frameworks/json/parse.h"
#include "frameworks/json/writer.h"
#include "frameworks/plural_filter.h"
#include "platform/json_tokens.h"

namespace velkorin::frameworks::flutter {

namespace {

using nlohmann::json;

constexpr std::string_view kBOM = "\xef\xbb\xbf";

// Folds only A to Z; other bytes, including those of multi-byte UTF-8 letters, must match exactly.
// Folding never changes a length, so names of different size can be refused at once.
bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The member of `object` that a record field named `name` reads: the exact name when present,
// else the first member (in byte order) whose name matches regardless of letter case.
const json* FieldOf(const json& object, std::string_view name) {
  // The exact name has to be tried first: upper-case letters sort before lower-case ones, so in an
  // object holding both "Type" and "type" the loop below would stop at "Type".
  if (auto it = object.find(name); it != object.end()) return &*it;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (EqualFoldASCII(it.key(), name)) return &*it;
  }
  return nullptr;
}

// Reads an optional string field: absent or null leaves `out` empty; another type fails.
bool ReadStringField(const json& object, std::string_view name, std::string& out) {
  const json* v = FieldOf(object, name);
  // Success here means "nothing wrong", not "something found": the caller cannot tell an absent
  // field from a null one, and `out` keeps the empty string it was constructed with.
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

// The metadata record `value` decodes to; none when any field has the wrong type. null decodes
// to an empty record, as an absent object would.
std::optional<ARBMetadata> DecodeARBMetadata(const json& value) {
  ARBMetadata metadata;
  if (value.is_null()) return metadata;
  if (!value.is_object()) return std::nullopt;
  // One badly typed field discards the whole record, not just that field. The message itself is
  // still extracted, only without comment and placeholder examples.
  if (!ReadStringField(value, "description", metadata.description)) return std::nullopt;
  if (!ReadStringField(value, "type", metadata.type)) return std::nullopt;
  const json* placeholders = FieldOf(value, "placeholders");
  if (placeholders != nullptr && !placeholders->is_null()) {
    if (!placeholders->is_object()) return std::nullopt;
    for (auto it = placeholders->begin(); it != placeholders->end(); ++it) {
      ARBPlaceholder placeholder;
      const json& p = *it;
      // A null placeholder still gets its name recorded below, with empty type, example and
      // format.
      if (!p.is_null()) {
        if (!p.is_object()) return std::nullopt;
        if (!ReadStringField(p, "type", placeholder.type) ||
            !ReadStringField(p, "example", placeholder.example) ||
            !ReadStringField(p, "format", placeholder.format)) {
          return std::nullopt;
        }
      }
      metadata.placeholders[it.key()] = std::move(placeholder);
    }
  }
  return metadata;
}

// The entry of the message `key` with the text `value`, none when the text is blank.
std::optional<StringEntry> MakeEntry(std::string key, std::string value,
                                     const model::SparseText& path, int64_t line,
                                     const ARBMetadata* meta) {
  // Trimming serves this test alone; an entry that passes keeps its value with all surrounding
  // space.
  if (TrimUnicodeSpace(value).empty()) return std::nullopt;
  StringEntry entry;
  // Most texts hold no placeholder and no ICU block: both need a brace.
  if (value.find('{') != std::string::npos) {
    // Both scans read `value`, so they must come before it is moved into the entry. "Hi {name}"
    // yields a placeholder but has no comma, so HasICUFormat is not called for it.
    entry.placeholders = ExtractFlutterPlaceholders(value, meta);
    entry.has_icu_format = value.find(',') != std::string::npos && HasICUFormat(value);
  }
  entry.key = std::move(key);
  entry.value = std::move(value);
  entry.file = path;
  entry.line = line;
  if (meta != nullptr) entry.comment = meta->description;
  return entry;
}

// The value of the member whose name's opening quote stands at `key_offset` of `text`, decoded
// as metadata; none when it does not decode as such.
std::optional<ARBMetadata> MetadataAt(std::string_view text, size_t key_offset) {
  // Starts at the member's name rather than its value because the offset noted during the scan is
  // that of the name; the name is read only to get past it and the colon.
  platform::JSONTokens tokens(text);
  tokens.Seek(key_offset);
  std::string_view raw;
  bool escaped = false;
  if (!tokens.ReadString(raw, escaped)) return std::nullopt;
  tokens.SkipSpace();
  if (!tokens.Take(':')) return std::nullopt;
  tokens.SkipSpace();
  // Cuts the text to this one value first, since the rest of the catalog follows it and would
  // otherwise be handed to the parser too.
  auto value = ParseJSON(FirstJSONValue(text.substr(tokens.pos())));
  if (!value) return std::nullopt;
  return DecodeARBMetadata(*value);
}

// The entries of a catalog read in one pass over its text, without building a document, sorted
// by key, each with the line its key stands on. In a flat JSON catalog (`nested`) the texts of
// nested objects are messages too, under their dotted keys ("home.title"), as the JSON catalog
// packages read them; in an ARB file only the root's own texts are. None when the text is not a
// valid object (or null) with each name once per object: the document reader then gives the
// result or the error.
std::optional<std::vector<StringEntry>> QuickReadCatalog(std::string_view text,
                                                         const std::string& path, bool nested) {
  struct Message {
    std::string key;
    std::string value;
    int64_t line;
  };
  std::vector<Message> messages;
  // A capacity guess of one message per two lines: 200 line feeds reserve 101 places. A wrong
  // guess costs only a reallocation or some spare room.
  messages.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) / 2 + 1);
  // Names and offsets only; the values are decoded after the scan has accepted the whole text.
  std::vector<std::pair<std::string, size_t>> metadata_at;
  bool first = true, ok = true;
  size_t counted = 0;
  int64_t line = 1;
  auto st = VisitFlatJSON(
      text,
      [&](std::string_view at, std::string_view key, size_t key_offset, FlatJSONLeaf::Kind kind,
          std::string_view raw) {
        // The first call reports the root value itself, not a member. Anything but an object or
        // null ends the scan and declines the text; a null root passes and leads to an empty list.
        if (first) {
          first = false;
          ok = kind == FlatJSONLeaf::Kind::kObject || raw == "null";
          return ok;
        }
        // A root member's path is its name; metadata and everything inside it start with "@".
        const bool root_member = at.size() == key.size();
        // For "title" inside "home" the path "home.title" has 10 bytes and the name 5, so it is no
        // root member. The test looks at the start of the path, which also skips "description"
        // inside "@title", whereas a name with "@" deeper inside an ordinary object does not match
        // and stays a message.
        if (at.starts_with('@')) {
          // Only values that can decode to a record are noted, so a string or number under an "@"
          // name is passed over without declining the text.
          if (root_member && at != "@@locale" &&
              (kind == FlatJSONLeaf::Kind::kObject || raw == "null")) {
            metadata_at.emplace_back(std::string(key), key_offset);
          }
          return true;
        }
        // Numbers, arrays and the like are no messages. Returning true merely skips them; false
        // would end the scan.
        if (kind != FlatJSONLeaf::Kind::kString || (!nested && !root_member)) return true;
        std::string decoded;
        // Text without a backslash holds no escapes and is taken over byte for byte. An escape
        // that cannot be decoded declines the whole text, leaving the verdict to the document
        // reader.
        if (raw.find('\\') == std::string_view::npos) {
          decoded.assign(raw);
        } else if (!platform::DecodeJSONString(raw, decoded)) {
          ok = false;
          return false;
        }
        line += std::count(text.begin() + static_cast<long>(counted),
                           text.begin() + static_cast<long>(key_offset), '\n');
        counted = key_offset;
        messages.push_back(Message{std::string(at), std::move(decoded), line});
        return true;
      },
      /*first_value_only=*/true);
  if (!st || !ok) return std::nullopt;
  std::unordered_map<std::string, ARBMetadata> metadata;
  for (const auto& [name, offset] : metadata_at) {
    // Metadata that does not decode is left out silently. The leading "@" is dropped so that
    // "@title" is found under the message key "title".
    if (std::optional<ARBMetadata> decoded = MetadataAt(text, offset)) {
      metadata[name.substr(1)] = std::move(*decoded);
    }
  }
  std::sort(messages.begin(), messages.end(),
            [](const Message& a, const Message& b) { return a.key < b.key; });
  std::vector<StringEntry> entries;
  entries.reserve(messages.size());
  const model::SparseText file(path);  // one copy of the path for every entry
  for (Message& m : messages) {
    const ARBMetadata* meta = nullptr;
    // The lookup has to precede the MakeEntry call, which moves the key out of the message. `meta`
    // points into the map, which is not changed any more at this stage.
    if (!metadata.empty()) {
      if (auto it = metadata.find(m.key); it != metadata.end()) meta = &it->second;
    }
    if (auto entry = MakeEntry(std::move(m.key), std::move(m.value), file, m.line, meta)) {
      entries.push_back(std::move(*entry));
    }
  }
  return entries;
}

// The texts of `object` below `prefix` by dotted key, for the document reader of flat JSON
// catalogs.
void FlattenTexts(const json& object, const std::string& prefix,
                  std::vector<std::pair<std::string, const std::string*>>& out) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    // Only root members count as metadata, matching the one-pass reader: an "@" name deeper down
    // is flattened like any other.
    if (prefix.empty() && it.key().starts_with('@')) continue;
    std::string key = prefix.empty() ? it.key() : prefix + "." + it.key();
    if (it->is_object()) {
      FlattenTexts(*it, key, out);
    } else if (it->is_string()) {
      // Stores a pointer into the document instead of a copy, so the document must outlive `out`
      // and stay unmodified. Arrays, numbers, booleans and nulls match neither branch and are
      // dropped.
      out.emplace_back(std::move(key), &it->get_ref<const std::string&>());
    }
  }
}

}  // namespace

std::unordered_map<std::string, int64_t> BuildFlutterLineNumberMap(std::string_view text) {
  std::unordered_map<std::string, int64_t> numbers;
  // The scan counts lines from zero, hence the added one. Metadata names are filtered out here
  // because callers look up message keys only.
  ScanFlutterCatalogLines(SplitLineViews(text), [&](int line, std::string key) {
    if (!key.starts_with('@')) numbers.insert_or_assign(std::move(key), line + 1);
  });
  return numbers;
}

std::vector<PlaceholderInfo> ExtractFlutterPlaceholders(std::string_view value,
                                                        const ARBMetadata* metadata) {
  std::vector<PlaceholderInfo> placeholders;
  std::set<std::string, std::less<>> seen;
  const FlutterTables& tables = Tables();
  re2::StringPiece input(value.data(), value.size());
  std::string name;
  // Each match moves `input` past itself, so the loop walks the text once and ends when no match
  // remains. "{name} and {name}" gives a single placeholder, and one declared in the metadata but
  // absent from the text is not added.
  while (RE2::FindAndConsume(&input, tables.flutter_placeholder_pattern, &name)) {
    if (seen.contains(name) || tables.icu_placeholder_keywords.contains(name)) continue;
    PlaceholderInfo info;
    // The pattern is the plain braced form whatever the text held: "{count, plural, ...}" is also
    // recorded as "{count}".
    info.pattern = "{" + name + "}";
    info.id = name;
    if (metadata != nullptr) {
      if (auto it = metadata->placeholders.find(name); it != metadata->placeholders.end()) {
        info.example = it->second.example;
      }
    }
    seen.insert(name);
    placeholders.push_back(std::move(info));
  }
  return placeholders;
}

// Tests the shape only: "US" and "419" pass, "us" and "USA" do not.
bool LooksLikeRegion(std::string_view piece) {
  if (piece.size() == 2) {
    return piece[0] >= 'A' && piece[0] <= 'Z' && piece[1] >= 'A' && piece[1] <= 'Z';
  }
  if (piece.size() == 3) {
    for (char c : piece) {
      if (c < '0' || c > '9') return false;
    }
    return true;
  }
  return false;
}

std::string ReplaceLanguageInFilename(std::string_view file_name, std::string_view language,
                                      bool keep_hyphen) {
  std::string_view stem = file_name;
  std::string_view extension;
  const size_t dot = file_name.rfind('.');
  // A dot followed by a path separator belongs to a folder, so such a name has no extension and is
  // treated as all stem.
  if (dot != std::string_view::npos &&
      file_name.find_first_of("/\\", dot) == std::string_view::npos) {
    stem = file_name.substr(0, dot);
    extension = file_name.substr(dot);
  }
  std::string rewritten(language);
  for (char& c : rewritten) {
    if (c == '-' && !keep_hyphen) c = '_';
  }
  size_t u = stem.rfind('_');
  if (u == std::string_view::npos) return rewritten + std::string(extension);
  // Guards the `u - 1` below: at zero it would wrap round to the largest size and search the whole
  // stem again.
  if (u > 0) {
    const size_t v = stem.rfind('_', u - 1);
    // "app_en_US": the piece before a region-looking last piece is the language.
    if (v != std::string_view::npos) {
      const std::string_view piece = stem.substr(v + 1, u - v - 1);
      // In "app_en_US" the underscores stand at 3 and 6; "en" has two bytes and "US" looks like a
      // region, so the cut moves to 3 and "pt-BR" gives "app_pt_BR". In "home_page_US" the middle
      // piece has four bytes, so only "US" is replaced.
      if ((piece.size() == 2 || piece.size() == 3) && LooksLikeRegion(stem.substr(u + 1))) u = v;
    }
  }
  return std::string(stem.substr(0, u)) + "_" + rewritten + std::string(extension);
}

std::string FlutterTargetPath(const std::string& source_path, std::string_view language) {
  const std::string dir = fileutil::DirName(source_path);
  const std::string base = fileutil::BaseName(source_path);
  std::string underscore = JoinPath(dir, ReplaceLanguageInFilename(base, language));
  // Without a "-" in the language both spellings are the same name, so the disk need not be
  // consulted.
  if (!base.ends_with(".json") || language.find('-') == std::string_view::npos) return underscore;
  std::string hyphen = JoinPath(dir, ReplaceLanguageInFilename(base, language, true));
  std::error_code ec;
  // The hyphen name wins when both files exist or neither does. symlink_status looks at the link
  // itself, so a dangling link counts as existing, while a path whose status cannot be read counts
  // as absent.
  if (!std::filesystem::exists(std::filesystem::symlink_status(hyphen, ec)) &&
      std::filesystem::exists(std::filesystem::symlink_status(underscore, ec))) {
    return underscore;
  }
  return hyphen;
}

JSONMemberPaths FlutterMemberPaths(const std::string& source_path,
                                   const std::map<std::string, StringEntry>& messages) {
  JSONMemberPaths from_source;
  // An unreadable source is no error here: every key then maps to itself and the target comes out
  // flat.
  if (auto text = fileutil::ReadFile(source_path)) from_source = ReadJSONMemberPaths(*text);
  JSONMemberPaths paths;
  for (const auto& [key, entry] : messages) {
    auto it = from_source.find(key);
    paths.emplace(key, it != from_source.end() ? it->second : key);
  }
  return paths;
}

bool NeedsNesting(const JSONMemberPaths& paths) {
  // A single nested path is enough to switch the whole file to the nested writer; a key that
  // merely contains dots does not count, since the test looks for the separator of member paths.
  return std::any_of(paths.begin(), paths.end(), [](const auto& p) {
    return p.second.find(kKeyPathSeparator) != std::string::npos;
  });
}

clierror::Result<std::string> GenerateFlutterJSONLike(
    const std::string& source_path, const std::string& target,
    const std::map<std::string, StringEntry>& messages) {
  const JSONMemberPaths paths = FlutterMemberPaths(source_path, messages);
  if (!NeedsNesting(paths)) return GenerateFlutterJSON(messages);
  std::map<std::string, std::string> values;
  for (const auto& [key, entry] : messages) values.emplace(key, entry.value);
  return WriteNestedJSON(PlaceableNestedValues(std::move(values), target, paths), "  ");
}

// Looks at the base name so that a dot in a folder name is not mistaken for an extension. The
// answer selects the reader as well as the writer: a file ending in ".ARB" is read and written as
// a JSON catalog.
bool IsARBPath(std::string_view source_path) {
  const std::string base = fileutil::BaseName(source_path);
  const size_t dot = base.rfind('.');
  return dot != std::string::npos && std::string_view(base).substr(dot) == ".arb";
}

std::map<std::string, StringEntry> FlutterMessagesByKey(EntryView entries) {
  std::map<std::string, StringEntry> messages;
  for (const StringEntry& e : entries) {
    // Cleaning comes before the "@" test and the insertion, so the name tested is the name
    // written, and keys that become equal by cleaning are merged instead of appearing twice in the
    // file.
    std::string key = SanitizeUtf8ForJSON(e.key);
    if (key.starts_with('@')) continue;
    StringEntry copy = e;
    copy.value = SanitizeUtf8ForJSON(e.value);
    copy.key = key;
    messages.insert_or_assign(std::move(key), std::move(copy));
  }
  return messages;
}

clierror::Result<std::string> BuildARBMetadataJSON(const StringEntry& entry) {
  json metadata = json::object();
  if (!entry.comment.empty()) metadata["description"] = entry.comment;
  json placeholders = json::object();
  for (const PlaceholderInfo& p : entry.placeholders) {
    // Only the example is written for a placeholder, so one without an example has nothing to
    // contribute. A comment "Greeting" and the placeholder `name` with example "Ana" give
    // {"description":"Greeting","placeholders":{"name":{"example":"Ana"}}}.
    if (p.id.empty() || p.example.empty()) continue;
    placeholders[p.id] = json{{"example", p.example}};
  }
  if (!placeholders.empty()) metadata["placeholders"] = std::move(placeholders);
  // The empty string tells GenerateARB to write no "@key" member at all.
  if (metadata.empty()) return std::string();
  return MarshalJSONNoHTMLEscape(metadata);
}

clierror::Result<std::string> GenerateARB(const std::map<std::string, StringEntry>& messages,
                                          std::string_view language) {
  std::string locale(language);
  for (char& c : locale) {
    if (c == '-') c = '_';
  }
  // Assembled as text because a json object sorts its members by name, which would separate each
  // "@key" from its message. As "@@locale" is always present, every later member can start with a
  // comma, and an empty map still gives a complete object.
  std::string out = "{\n  \"@@locale\": ";
  AppendJSONString(out, locale, false);
  for (const auto& [key, entry] : messages) {
    out += ",\n  ";
    AppendJSONString(out, key, false);
    out += ": ";
    AppendJSONString(out, entry.value, false);
    auto metadata = BuildARBMetadataJSON(entry);
    // One entry whose metadata cannot be serialised fails the whole file, so no partial text is
    // returned.
    if (!metadata) return clierror::Fail(metadata.error());
    if (!metadata->empty()) {
      out += ",\n  ";
      AppendJSONString(out, "@" + key, false);
      out += ": ";
      out += *metadata;
    }
  }
  out += "\n}";
  return out;
}

clierror::Result<std::string> GenerateFlutterJSON(
    const std::map<std::string, StringEntry>& messages) {
  json object = json::object();
  for (const auto& [key, entry] : messages) object[key] = entry.value;
  return MarshalIndentJSONNoHTMLEscape(object, "  ");
}

std::vector<StringEntry> FilterFlutterICUPlurals(const std::vector<StringEntry>& entries,
                                                 std::string_view language) {
  if (entries.empty()) return entries;
  std::vector<StringEntry> filtered;
  filtered.reserve(entries.size());
  for (const StringEntry& e : entries) {
    // Gives one entry per input entry, in the same order. Only the value is changed; the copy's
    // placeholders and comment remain those of the unfiltered text.
    ICUFilterResult result = FilterICUPluralCategories(e.value, language);
    StringEntry copy = e;
    copy.value = std::move(result.value);
    filtered.push_back(std::move(copy));
    for (const std::string& category : result.dropped) ReportDroppedPluralForm(language, category);
  }
  return filtered;
}

clierror::Result<std::vector<StringEntry>> FlutterAdapter::ExtractFromFile(
    const std::string& path) {
  auto text = fileutil::ReadFile(path);
  if (!text) return clierror::Fail(text.error());
  // Tested before either reader runs, so the message is the same whatever follows the mark.
  if (std::string_view(*text).starts_with(kBOM)) {
    return clierror::Fail(
        clierror::Plain("failed to parse JSON: the file starts with a UTF-8 byte order mark"));
  }
  const bool nested = !IsARBPath(path);
  if (auto quick = QuickReadCatalog(*text, path, nested)) return std::move(*quick);
  // A catalog that names a member twice (the last value counts), or one that is no valid
  // object: decoded as a document.
  const std::string_view first = FirstJSONValue(*text);
  auto parsed = ParseJSON(first);
  if (!parsed) return clierror::Fail(clierror::Prefix("failed to parse JSON", parsed.error()));
  // Matches the one-pass reader, which also treats a null catalog as one without messages.
  if (parsed->is_null()) return std::vector<StringEntry>{};
  if (!parsed->is_object()) {
    return clierror::Fail(clierror::Plain("failed to parse JSON: the catalog is no JSON object"));
  }
  std::unordered_map<std::string, ARBMetadata> metadata;
  for (auto it = parsed->begin(); it != parsed->end(); ++it) {
    const std::string& name = it.key();
    if (!name.starts_with('@') || name == "@@locale") continue;
    if (std::optional<ARBMetadata> decoded = DecodeARBMetadata(*it)) {
      metadata[name.substr(1)] = std::move(*decoded);
    }
  }
  // The pointers refer to strings inside `parsed`, which therefore has to stay alive and unchanged
  // until the entries are built.
  std::vector<std::pair<std::string, const std::string*>> texts;
  if (nested) {
    FlattenTexts(*parsed, "", texts);
    // Two members can share a dotted key, such as "a.b" at the root and "b" inside "a". The stable
    // sort keeps them in the order they were visited, the nested one first.
    std::stable_sort(texts.begin(), texts.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  } else {
    // The members of a json object come in byte order of their names.
    for (auto it = parsed->begin(); it != parsed->end(); ++it) {
      if (it.key().starts_with('@') || !it->is_string()) continue;
      texts.emplace_back(it.key(), &it->get_ref<const std::string&>());
    }
  }
  const std::unordered_map<std::string, int64_t> lines = BuildFlutterLineNumberMap(first);
  std::vector<StringEntry> entries;
  entries.reserve(texts.size());
  const model::SparseText file(path);  // one copy of the path for every entry
  for (auto& [name, value] : texts) {
    const ARBMetadata* meta = nullptr;
    if (auto m = metadata.find(name); m != metadata.end()) meta = &m->second;
    int64_t line = 0;
    if (auto l = lines.find(name); l != lines.end()) line = l->second;
    if (auto entry = MakeEntry(name, *value, file, line, meta))
      entries.push_back(std::move(*entry));
  }
  return entries;
}

clierror::Result<std::vector<StringEntry>> FlutterAdapter::ExtractStrings(
    const std::vector<std::string>& source_paths) {
  return ExtractFromEachFile(source_paths,
                             [this](const std::string& path) { return ExtractFromFile(path); });
}

std::vector<std::string> FlutterAdapter::GetDefaultPaths() {
  return {"lib/l10n/app_en.arb", "assets/translations/en.json"};
}

clierror::Result<ExistingKeys> FlutterAdapter::GetExistingKeys(
    const std::vector<std::string>& source_paths, const std::string& language) {
  // The language becomes part of a file name, so it is checked before any path is built from it.
  if (auto st = ValidateLanguageForPath(language); !st) return clierror::Fail(st.error());
  ExistingKeys keys;
  // Targets are read exactly like sources. The target keeps the source's extension, so an ARB
  // target is read as ARB and a JSON one with its nested keys.
  OneFileReader reader = [this](const std::string& path) { return ExtractFromFile(path); };
  for (const std::string& source : source_paths) {
    if (auto st = CollectExistingKeysFromFile(FlutterTargetPath(source, language), reader, keys);
        !st) {
      return clierror::Fail(st.error());
    }
  }
  return keys;
}

clierror::Result<std::vector<std::string>> FlutterAdapter::GetWritePaths(
    const std::string& source_path, const std::string& language,
    const std::vector<StringEntry>& entries) {
  // Comes before the language check, as in WriteStrings: with no entries even an invalid language
  // gives an empty result, not an error.
  if (entries.empty()) return std::vector<std::string>{};
  if (auto st = ValidateLanguageForPath(language); !st) return clierror::Fail(st.error());
  return std::vector<std::string>{FlutterTargetPath(source_path, language)};
}

clierror::Status FlutterAdapter::WriteStrings(const std::string& source_path,
                                              const std::string& language,
                                              const std::vector<StringEntry>& entries) {
  if (entries.empty()) return {};
  if (auto st = ValidateLanguageForPath(language); !st) return st;
  const std::map<std::string, StringEntry> messages =
      FlutterMessagesByKey(FilterFlutterICUPlurals(entries, language));
  // Reached when every key starts with "@": nothing is created, and an existing target is not
  // replaced by an empty catalog.
  if (messages.empty()) return {};
  const std::string target = FlutterTargetPath(source_path, language);
  // Must precede the directory creation below, so that a refused target leaves no new folder
  // behind.
  if (auto st = CheckTargetPath(target, source_path, project_root_); !st) return st;
  // The source's folder is also the target's, because FlutterTargetPath changes only the file
  // name.
  const std::string dir = fileutil::DirName(source_path);
  if (auto st = fileutil::MkdirAllSecure(dir, fileutil::kSharedDirMode); !st) {
    return clierror::Fail(clierror::Prefix("failed to create directory " + dir, st.error()));
  }
  auto content = IsARBPath(source_path) ? GenerateARB(messages, language)
                                        : GenerateFlutterJSONLike(source_path, target, messages);
  if (!content) {
    return clierror::Fail(clierror::Prefix("failed to generate content", content.error()));
  }
  // The finished text is checked before the target is opened for writing, so a failure in
  // generating or checking leaves an existing file as it was.
  if (auto st = CheckJSONBeforeWrite(*content, target); !st) return st;
  if (auto st = fileutil::WriteFileSecure(target, *content, fileutil::kSharedFileMode); !st) {
    return clierror::Fail(clierror::Prefix("failed to write " + target, st.error()));
  }
  return {};
}

}  // namespace velkorin::frameworks::flutter
