#include "frameworks/apple/catalog.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <nlohmann/json.hpp>

#include "fileutil/fileutil.h"
#include "fileutil/paths.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/apple/strings_table.h"
#include "frameworks/apple/tables.h"
#include "platform/json_text.h"
#include "platform/json_tree.h"

namespace velkorin::frameworks::apple {
namespace {

using nlohmann::json;

constexpr std::string_view kFilePrefix = "xcatalog-file:";
constexpr std::string_view kOlderPrefix = "xcatalog:";
constexpr std::string_view kTranslated = "translated";

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string Base64URL(std::string_view bytes) {
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kBase64Alphabet[(n >> shift) & 63];
  }
  if (bytes.size() - i == 1) {
    uint32_t n = uint8_t(bytes[i]) << 16;
    out += kBase64Alphabet[(n >> 18) & 63];
    out += kBase64Alphabet[(n >> 12) & 63];
  } else if (bytes.size() - i == 2) {
    uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += kBase64Alphabet[(n >> 18) & 63];
    out += kBase64Alphabet[(n >> 12) & 63];
    out += kBase64Alphabet[(n >> 6) & 63];
  }
  return out;
}

std::optional<std::string> DecodeBase64URL(std::string_view text) {
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  uint32_t n = 0;
  int bits = 0;
  for (char c : text) {
    const char* at = std::strchr(kBase64Alphabet, c);
    if (c == '\0' || at == nullptr) return std::nullopt;
    n = (n << 6) | static_cast<uint32_t>(at - kBase64Alphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((n >> bits) & 0xFF);
    }
  }
  return out;
}

// A JSON string as the catalog writes it: "<", ">", "&", U+2028 and U+2029 escaped.
std::string JSONString(std::string_view s) {
  std::string out;
  platform::AppendJSONString(out, s, /*escape_html=*/true);
  return out;
}

std::string PathJSON(const VariationPath& path) {
  if (path.empty()) return "null";
  std::string out = "[";
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"dimension\":" + JSONString(path[i].dimension) +
           ",\"value\":" + JSONString(path[i].value) + "}";
  }
  return out + "]";
}

std::optional<VariationPath> ParsePathJSON(std::string_view text) {
  json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  VariationPath path;
  if (parsed.is_null()) return path;
  if (!parsed.is_array()) return std::nullopt;
  for (const json& segment : parsed) {
    if (!segment.is_object()) return std::nullopt;
    VariationSegment s;
    if (auto d = segment.find("dimension"); d != segment.end()) {
      if (!d->is_string()) return std::nullopt;
      s.dimension = d->get<std::string>();
    }
    if (auto v = segment.find("value"); v != segment.end()) {
      if (!v->is_string()) return std::nullopt;
      s.value = v->get<std::string>();
    }
    path.push_back(std::move(s));
  }
  return path;
}

// The plural form the path's plural step names (the last wins) and the path without it.
std::pair<VariationPath, std::string> SplitPluralStep(const VariationPath& path) {
  VariationPath rest;
  std::string form;
  for (const VariationSegment& s : path) {
    if (s.dimension == "plural" && IsPluralForm(s.value)) {
      form = s.value;
    } else {
      rest.push_back(s);
    }
  }
  return {rest, form};
}

// ---- the document ----

// The member `name` of object `j` when present and not null.
const json* Member(const json& j, std::string_view name) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(name);
  if (it == j.end() || it->is_null()) return nullptr;
  return &*it;
}

clierror::Status TypeError(std::string_view what, std::string_view expected) {
  return clierror::Fail(clierror::Plain("json: cannot unmarshal " + std::string(what) +
                                        " into a value of type " + std::string(expected)));
}

// Checks that the members this program reads have the types it reads them as.
clierror::Status CheckLocalization(const json& loc);

clierror::Status CheckVariations(const json& variations) {
  if (!variations.is_object()) return TypeError("variations", "object");
  for (const auto& [dimension, cases] : variations.items()) {
    if (cases.is_null()) continue;
    if (!cases.is_object()) return TypeError("variation cases", "object");
    for (const auto& [name, loc] : cases.items()) {
      if (auto checked = CheckLocalization(loc); !checked) return checked;
    }
  }
  return {};
}

clierror::Status CheckLocalization(const json& loc) {
  if (loc.is_null()) return {};
  if (!loc.is_object()) return TypeError("localization", "object");
  if (const json* unit = Member(loc, "stringUnit")) {
    if (!unit->is_object()) return TypeError("stringUnit", "object");
    if (const json* state = Member(*unit, "state"); state && !state->is_string()) {
      return TypeError("state", "string");
    }
    if (const json* value = Member(*unit, "value"); value && !value->is_string()) {
      return TypeError("value", "string");
    }
  }
  if (const json* v = Member(loc, "variations")) {
    if (auto checked = CheckVariations(*v); !checked) return checked;
  }
  if (const json* subs = Member(loc, "substitutions")) {
    if (!subs->is_object()) return TypeError("substitutions", "object");
    for (const auto& [name, sub] : subs->items()) {
      if (sub.is_null()) continue;
      if (!sub.is_object()) return TypeError("substitution", "object");
      if (const json* f = Member(sub, "formatSpecifier"); f && !f->is_string()) {
        return TypeError("formatSpecifier", "string");
      }
      if (const json* v = Member(sub, "variations")) {
        if (auto checked = CheckVariations(*v); !checked) return checked;
      }
    }
  }
  return {};
}

clierror::Status CheckCatalog(const json& catalog) {
  if (!catalog.is_object()) return TypeError("catalog", "object");
  for (const char* name : {"version", "sourceLanguage"}) {
    if (const json* m = Member(catalog, name); m && !m->is_string()) {
      return TypeError(name, "string");
    }
  }
  const json* strings = Member(catalog, "strings");
  if (strings == nullptr) return {};
  if (!strings->is_object()) return TypeError("strings", "object");
  for (const auto& [key, s] : strings->items()) {
    if (s.is_null()) continue;
    if (!s.is_object()) return TypeError("string", "object");
    if (const json* t = Member(s, "shouldTranslate"); t && !t->is_boolean()) {
      return TypeError("shouldTranslate", "bool");
    }
    if (const json* c = Member(s, "comment"); c && !c->is_string()) {
      return TypeError("comment", "string");
    }
    if (const json* locs = Member(s, "localizations")) {
      if (!locs->is_object()) return TypeError("localizations", "object");
      for (const auto& [lang, loc] : locs->items()) {
        if (auto checked = CheckLocalization(loc); !checked) return checked;
      }
    }
  }
  return {};
}

struct ReadCatalog {
  json document;
  /// The file wrote a blank before its colons (Xcode's style).
  bool spaced_colons = false;
};

clierror::Result<ReadCatalog> ReadStringCatalog(const std::string& path) {
  clierror::Result<std::string> text = fileutil::ReadFile(path);
  if (!text) return clierror::Fail(text.error());
  ReadCatalog catalog;
  try {
    catalog.document = json::parse(*text);
  } catch (const json::exception& e) {
    return clierror::Fail(clierror::Plain(e.what()));
  }
  if (auto checked = CheckCatalog(catalog.document); !checked) {
    return clierror::Fail(checked.error());
  }
  catalog.spaced_colons = RE2::PartialMatch(*text, Tables().spaced_colon_member_pattern);
  return catalog;
}

std::string SourceLanguage(const json& catalog) {
  const json* lang = Member(catalog, "sourceLanguage");
  return lang == nullptr || lang->get<std::string>().empty() ? "en" : lang->get<std::string>();
}

bool ShouldTranslateFalse(const json& s) {
  const json* t = Member(s, "shouldTranslate");
  return t != nullptr && !t->get<bool>();
}

std::string Lowered(std::string_view code) {
  std::string out;
  for (char c : code) out += c == '_' ? '-' : static_cast<char>(std::tolower(uint8_t(c)));
  return out;
}

// The localization under `language`, else under a code that names the same language.
const json* FindLocalization(const json& s, std::string_view language) {
  const json* locs = Member(s, "localizations");
  if (locs == nullptr) return nullptr;
  if (const json* exact = Member(*locs, language)) return exact;
  for (const auto& [code, loc] : locs->items()) {
    if (!loc.is_null() && Lowered(code) == Lowered(language)) return &loc;
  }
  return nullptr;
}

std::string UnitValue(const json& loc) {
  const json* unit = Member(loc, "stringUnit");
  if (unit == nullptr) return "";
  const json* value = Member(*unit, "value");
  return value == nullptr ? "" : value->get<std::string>();
}

void LocalizationEntries(const std::string& catalog_path, const std::string& key,
                         const std::string& comment, const VariationPath& path, const json& loc,
                         std::vector<StringEntry>& out);

void VariationEntries(const std::string& catalog_path, const std::string& key,
                      const std::string& comment, const VariationPath& path, const json& holder,
                      std::vector<StringEntry>& out) {
  const json* variations = Member(holder, "variations");
  if (variations == nullptr) return;
  for (const auto& [dimension, cases] : variations->items()) {
    if (cases.is_null()) continue;
    for (const auto& [name, loc] : cases.items()) {
      if (loc.is_null()) continue;
      VariationPath deeper = path;
      deeper.push_back({dimension, name});
      LocalizationEntries(catalog_path, key, comment, deeper, loc, out);
    }
  }
}

void LocalizationEntries(const std::string& catalog_path, const std::string& key,
                         const std::string& comment, const VariationPath& path, const json& loc,
                         std::vector<StringEntry>& out) {
  std::string value = UnitValue(loc);
  if (!TrimUnicodeSpace(value).empty()) {
    auto [rest, form] = SplitPluralStep(path);
    StringEntry entry{.key = MakeCatalogFileKey(catalog_path, key, path),
                      .value = std::move(value),
                      .file = catalog_path,
                      .comment = comment,
                      .plural_form = form};
    entry.placeholders = ExtractPlaceholders(entry.value);
    entry.has_icu_format = HasICUFormat(entry.value);
    out.push_back(std::move(entry));
  }
  if (const json* subs = Member(loc, "substitutions")) {
    for (const auto& [name, sub] : subs->items()) {
      if (sub.is_null()) continue;
      VariationPath deeper = path;
      deeper.push_back({"substitution", name});
      VariationEntries(catalog_path, key, comment, deeper, sub, out);
    }
  }
  VariationEntries(catalog_path, key, comment, path, loc, out);
}

std::string CommentOf(const json& s) {
  const json* c = Member(s, "comment");
  return c == nullptr ? "" : c->get<std::string>();
}

// ---- writing ----

// Drops the known members that are null, or empty where the catalog leaves them out.
void TidyLocalization(json& loc);

void TidyVariations(json& holder) {
  auto it = holder.find("variations");
  if (it == holder.end()) return;
  if (it->is_null() || it->empty()) {
    holder.erase(it);
    return;
  }
  for (auto& [dimension, cases] : it->items()) {
    if (!cases.is_object()) continue;
    for (auto& [name, loc] : cases.items()) TidyLocalization(loc);
  }
}

void TidyLocalization(json& loc) {
  if (!loc.is_object()) return;
  if (auto unit = loc.find("stringUnit"); unit != loc.end()) {
    if (unit->is_null()) {
      loc.erase(unit);
    } else if (auto state = unit->find("state");
               state != unit->end() && (state->is_null() || *state == "")) {
      unit->erase(state);
    }
  }
  if (auto subs = loc.find("substitutions"); subs != loc.end()) {
    if (subs->is_null() || subs->empty()) {
      loc.erase(subs);
    } else {
      for (auto& [name, sub] : subs->items()) {
        if (!sub.is_object()) continue;
        if (auto f = sub.find("formatSpecifier"); f != sub.end() && (f->is_null() || *f == "")) {
          sub.erase(f);
        }
        TidyVariations(sub);
      }
    }
  }
  TidyVariations(loc);
}

clierror::Result<std::string> WriteCatalog(json catalog, bool spaced_colons) {
  if (auto v = catalog.find("version"); v != catalog.end() && (v->is_null() || *v == "")) {
    catalog.erase(v);
  }
  if (!catalog.contains("sourceLanguage") || catalog["sourceLanguage"].is_null()) {
    catalog["sourceLanguage"] = "";
  }
  if (!catalog.contains("strings") || catalog["strings"].is_null()) {
    catalog["strings"] = json::object();
  }
  for (auto& [key, s] : catalog["strings"].items()) {
    if (!s.is_object()) continue;
    if (auto t = s.find("shouldTranslate"); t != s.end() && t->is_null()) s.erase(t);
    if (auto c = s.find("comment"); c != s.end() && (c->is_null() || *c == "")) s.erase(c);
    if (auto locs = s.find("localizations"); locs != s.end()) {
      if (locs->is_null() || locs->empty()) {
        s.erase(locs);
      } else {
        for (auto& [lang, loc] : locs->items()) TidyLocalization(loc);
      }
    }
  }
  // Numbers as the JSON library writes them, so that a catalog's "1.0" stays as it was.
  return platform::WriteJSONTree(catalog, {.indent = "  ",
                                           .colon = spaced_colons ? " : " : ": ",
                                           .escape_html = true,
                                           .floats = platform::JSONFloats::kLibrary,
                                           .final_newline = true});
}

// Walks `path` from `loc` without changing anything: the unit at its end, or null.
const json* FindUnit(const json* loc, const VariationPath& path) {
  const json* at = loc;
  for (const VariationSegment& s : path) {
    if (at == nullptr) return nullptr;
    if (s.dimension == "substitution") {
      const json* subs = Member(*at, "substitutions");
      at = subs == nullptr ? nullptr : Member(*subs, s.value);
    } else {
      const json* variations = Member(*at, "variations");
      const json* cases = variations == nullptr ? nullptr : Member(*variations, s.dimension);
      at = cases == nullptr ? nullptr : Member(*cases, s.value);
    }
  }
  if (at == nullptr || (!path.empty() && path.back().dimension == "substitution")) return nullptr;
  return Member(*at, "stringUnit");
}

json& ObjectMember(json& j, const std::string& name) {
  json& m = j[name];
  if (!m.is_object()) m = json::object();
  return m;
}

// Walks `path` from `loc`, creating what is missing; a substitution entered for the first time
// takes its format specifier and other members (not its variations) from the source's
// substitution at the same place. The unit holder at the end, or null when the path ends at a
// substitution.
json* WalkCreating(json& loc, const json* source_loc, const VariationPath& path) {
  json* at = &loc;
  const json* source = source_loc;
  for (const VariationSegment& s : path) {
    if (s.dimension == "substitution") {
      json& sub = ObjectMember(ObjectMember(*at, "substitutions"), s.value);
      const json* source_subs = source == nullptr ? nullptr : Member(*source, "substitutions");
      source = source_subs == nullptr ? nullptr : Member(*source_subs, s.value);
      bool bare = true;
      for (const auto& [name, value] : sub.items()) {
        if (name != "variations" || !value.empty()) bare = false;
      }
      if (bare && source != nullptr) {
        for (const auto& [name, value] : source->items()) {
          if (name != "variations") sub[name] = value;
        }
      }
      at = &sub;
    } else {
      json& next =
          ObjectMember(ObjectMember(ObjectMember(*at, "variations"), s.dimension), s.value);
      const json* v = source == nullptr ? nullptr : Member(*source, "variations");
      const json* cases = v == nullptr ? nullptr : Member(*v, s.dimension);
      source = cases == nullptr ? nullptr : Member(*cases, s.value);
      at = &next;
    }
  }
  if (!path.empty() && path.back().dimension == "substitution") return nullptr;
  return at;
}

}  // namespace

std::string MakeCatalogFileKey(std::string_view catalog_path, std::string_view string_key,
                               const VariationPath& path) {
  auto [rest, form] = SplitPluralStep(path);
  return std::string(kFilePrefix) + Base64URL(fileutil::CleanPath(catalog_path)) + ":" +
         Base64URL(string_key) + ":" + Base64URL(PathJSON(rest));
}

CatalogKey ParseCatalogKey(std::string_view entry_key) {
  std::vector<std::string_view> parts;
  size_t want = 0;
  std::string_view rest;
  if (entry_key.starts_with(kFilePrefix)) {
    rest = entry_key.substr(kFilePrefix.size());
    want = 3;
  } else if (entry_key.starts_with(kOlderPrefix)) {
    rest = entry_key.substr(kOlderPrefix.size());
    want = 2;
  } else {
    return CatalogKey{.string_key = std::string(entry_key)};
  }
  while (parts.size() + 1 < want) {
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) break;
    parts.push_back(rest.substr(0, colon));
    rest = rest.substr(colon + 1);
  }
  parts.push_back(rest);
  if (parts.size() != want) return {};
  std::optional<std::string> key = DecodeBase64URL(parts[want - 2]);
  std::optional<std::string> path_json = DecodeBase64URL(parts[want - 1]);
  if (!key || !path_json) return {};
  std::optional<VariationPath> path = ParsePathJSON(*path_json);
  if (!path) return {};
  return CatalogKey{.string_key = *key, .path = *path, .well_formed = true};
}

clierror::Result<std::vector<StringEntry>> ExtractFromStringCatalog(const std::string& path) {
  clierror::Result<ReadCatalog> catalog = ReadStringCatalog(path);
  if (!catalog) return clierror::Fail(catalog.error());
  const std::string source_language = SourceLanguage(catalog->document);
  std::vector<StringEntry> entries;
  const json* strings = Member(catalog->document, "strings");
  if (strings == nullptr) return entries;
  for (const auto& [key, s] : strings->items()) {
    if (s.is_null() || ShouldTranslateFalse(s)) continue;
    const size_t before = entries.size();
    const std::string comment = CommentOf(s);
    if (const json* loc = FindLocalization(s, source_language)) {
      LocalizationEntries(path, key, comment, {}, *loc, entries);
    }
    if (entries.size() == before && !TrimUnicodeSpace(key).empty()) {
      entries.push_back(StringEntry{.key = key, .value = key, .file = path, .comment = comment});
    }
  }
  return entries;
}

clierror::Result<ExistingKeys> StringCatalogExistingKeys(const std::string& path,
                                                         const std::string& language) {
  ExistingKeys keys;
  clierror::Result<ReadCatalog> catalog = ReadStringCatalog(path);
  if (!catalog) {
    if (catalog.error().As<clierror::NotFoundDetail>() != nullptr) return keys;
    return clierror::Fail(catalog.error());
  }
  const std::string source_language = SourceLanguage(catalog->document);
  const json* strings = Member(catalog->document, "strings");
  if (strings == nullptr) return keys;
  for (const auto& [key, s] : strings->items()) {
    if (s.is_null() || ShouldTranslateFalse(s)) continue;
    const json* loc = FindLocalization(s, language);
    if (loc == nullptr) continue;
    std::vector<StringEntry> entries;
    LocalizationEntries(path, key, "", {}, *loc, entries);
    for (const StringEntry& e : entries) keys.insert(UniqueID(e));
    // A string extracted under its plain key (it has no source unit) is held under that key
    // when its target unit stands at the top.
    std::vector<StringEntry> source_entries;
    if (const json* source = FindLocalization(s, source_language)) {
      LocalizationEntries(path, key, "", {}, *source, source_entries);
    }
    if (source_entries.empty() && !TrimUnicodeSpace(UnitValue(*loc)).empty()) keys.insert(key);
  }
  return keys;
}

clierror::Result<UpdateResult> UpdateStringCatalog(const std::string& path,
                                                   const std::string& language,
                                                   const std::vector<StringEntry>& entries) {
  ReadCatalog catalog;
  clierror::Result<ReadCatalog> read = ReadStringCatalog(path);
  if (read) {
    catalog = *std::move(read);
  } else if (read.error().As<clierror::NotFoundDetail>() != nullptr) {
    catalog.document = {{"version", "1.0"}, {"sourceLanguage", "en"}, {"strings", json::object()}};
  } else {
    return clierror::Fail(read.error());
  }
  json& document = catalog.document;
  const std::string source_language = SourceLanguage(document);
  json& strings = ObjectMember(document, "strings");

  UpdateResult result;
  for (const StringEntry& entry : entries) {
    CatalogKey parsed = ParseCatalogKey(entry.key);
    if (parsed.string_key.empty()) parsed = CatalogKey{.string_key = entry.key};
    VariationPath path_to_unit = parsed.path;
    if (!entry.plural_form.empty()) path_to_unit.push_back({"plural", entry.plural_form});

    const json* existing_string = Member(strings, parsed.string_key);
    if (existing_string != nullptr && ShouldTranslateFalse(*existing_string)) continue;
    const json* existing_loc = nullptr;
    if (existing_string != nullptr) {
      if (const json* locs = Member(*existing_string, "localizations")) {
        existing_loc = Member(*locs, language);
      }
    }
    const json* existing_unit = FindUnit(existing_loc, path_to_unit);
    const std::string old_value =
        existing_unit == nullptr || Member(*existing_unit, "value") == nullptr
            ? ""
            : Member(*existing_unit, "value")->get<std::string>();
    if (entry.value.empty() && existing_unit == nullptr) continue;

    json& s = ObjectMember(strings, parsed.string_key);
    const json* source_loc = FindLocalization(s, source_language);
    json source_copy = source_loc == nullptr ? json() : *source_loc;
    json& loc = ObjectMember(ObjectMember(s, "localizations"), language);
    json* holder = WalkCreating(loc, source_loc == nullptr ? nullptr : &source_copy, path_to_unit);
    if (holder == nullptr) continue;
    json& unit = ObjectMember(*holder, "stringUnit");
    unit["state"] = kTranslated;
    unit["value"] = entry.value;
    if (!old_value.empty()) {
      ++result.updated;
    } else if (!entry.value.empty()) {
      ++result.added;
    }
  }

  const clierror::Result<std::string> text = WriteCatalog(document, catalog.spaced_colons);
  if (!text) return clierror::Fail(clierror::Prefix("failed to write " + path, text.error()));
  if (auto written = fileutil::WriteFileSecure(path, *text, fileutil::kSharedFileMode); !written) {
    return clierror::Fail(clierror::Prefix("failed to write " + path, written.error()));
  }
  result.files = {path};
  return result;
}

}  // namespace velkorin::frameworks::apple
