/*
 * Reads string catalogs into entries to translate, tells which units a language already holds, and
 * writes translations back. Each public operation reads the file anew, parses it and has
 * CatalogChecker verify the member types, so the later steps read text and booleans without
 * testing kinds again. Extraction and the lookup of existing keys share one walk, ForEachUnit, and
 * must agree on when a string has a source text: that decides between its plain key and an encoded
 * key made from file, string and path. Updating hands the parsed document to UpdateCatalogText and
 * writes the text it returns; the check does the same without writing.
 */
#include "frameworks/apple/catalog.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>

#include "fileutil/fileutil.h"
#include "fileutil/paths.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/apple/catalog_reading.h"
#include "frameworks/apple/catalog_update.h"
#include "frameworks/apple/interface_builder.h"
#include "frameworks/apple/strings_table.h"
#include "frameworks/plural_filter.h"
#include "platform/json_text.h"
#include "platform/strings.h"

namespace velkorin::frameworks::apple {
namespace {

// MakeCatalogFileKey writes the first prefix; the second is only read. Neither begins with the
// other, since after "xcatalog" one goes on with "-" and the other with ":", so ParseCatalogKey
// could test them in either order.
constexpr std::string_view kFilePrefix = "xcatalog-file:";
constexpr std::string_view kOlderPrefix = "xcatalog:";

// A JSON string as entry keys write it: "<", ">", "&", U+2028 and U+2029 escaped.
std::string JSONString(std::string_view s) {
  std::string out;
  platform::AppendJSONString(out, s, /*escape_html=*/true);
  return out;
}

// Writes the path as compact JSON, for example [{"dimension":"device","value":"mac"}], and the
// empty path as null. The result becomes part of entry keys, so a change of member order, spacing
// or escaping would give the same unit a different key.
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

// The reverse of PathJSON, with nullopt for text that is no path. Both null and an empty array
// give the empty path, which is a valid result and means the unit at the top of the localization.
// The strings are copied out because the parsed document ends with this function.
std::optional<VariationPath> ParsePathJSON(std::string_view text) {
  if (text == "null") return VariationPath{};  // the key of most units: spared a parse
  clierror::Result<JSONDocument> parsed = JSONDocument::Parse(std::string(text));
  if (!parsed) return std::nullopt;
  const JSONNode& root = parsed->root();
  VariationPath path;
  if (root.IsNull()) return path;
  if (root.kind != JSONNode::Kind::kArray) return std::nullopt;
  for (const JSONMember& element : root.members) {
    const JSONNode& segment = element.value;
    if (!segment.IsObject()) return std::nullopt;
    VariationSegment s;
    for (auto [name, field] : {std::pair{"dimension", &s.dimension}, {"value", &s.value}}) {
      const JSONNode* member = segment.Member(name);
      // Member gives nullptr for an absent member and for a null one alike, so either leaves the
      // field empty instead of failing the parse. Only a member of another type is refused.
      if (member == nullptr) continue;
      if (!member->IsString()) return std::nullopt;
      *field = std::string(member->text);
    }
    path.push_back(std::move(s));
  }
  return path;
}

// ---- the checks of what the program reads ----

class CatalogChecker {
 public:
  // The document is held by reference and must outlive the checker; it is needed to turn the
  // offset of a wrong value into a line number.
  explicit CatalogChecker(const JSONDocument& doc) : doc_(doc) {}

  // Stops at the first wrong type. Members the program does not read are let through unchecked,
  // and strings marked as not to be translated are checked like the others.
  clierror::Status Catalog(const JSONNode& catalog) {
    if (!catalog.IsObject()) return Wrong(catalog, "the catalog", "an object");
    for (const char* name : {"version", "sourceLanguage"}) {
      if (auto st = Expect(catalog, name, JSONNode::Kind::kString, "a string"); !st) return st;
    }
    const JSONNode* strings = catalog.Member("strings");
    if (strings == nullptr) return {};
    if (!strings->IsObject()) return Wrong(*strings, "\"strings\"", "an object");
    for (const JSONMember& s : strings->members) {
      // Member already hides nulls from a lookup by name, but this loop goes over the raw members,
      // so a null has to be passed over by hand. The other loops over members do the same, and
      // treat a null as if the name were absent.
      if (s.value.IsNull()) continue;
      if (!s.value.IsObject()) return Wrong(s.value, Quoted(s.name), "an object");
      if (auto st = Expect(s.value, "shouldTranslate", JSONNode::Kind::kBoolean, "true or false");
          !st) {
        return st;
      }
      if (auto st = Expect(s.value, "comment", JSONNode::Kind::kString, "a string"); !st) return st;
      const JSONNode* locs = s.value.Member("localizations");
      if (locs == nullptr) continue;
      if (!locs->IsObject()) return Wrong(*locs, "\"localizations\"", "an object");
      for (const JSONMember& loc : locs->members) {
        if (auto st = Localization(loc.value, loc.name); !st) return st;
      }
    }
    return {};
  }

 private:
  // Calls Variations, which calls back here for each case, since a case is itself a localization.
  // The recursion ends because the JSON reader refuses a text nested deeper than its limit before
  // the checker runs.
  clierror::Status Localization(const JSONNode& loc, std::string_view name) {
    if (loc.IsNull()) return {};
    if (!loc.IsObject()) return Wrong(loc, Quoted(name), "an object");
    if (const JSONNode* unit = loc.Member("stringUnit")) {
      if (!unit->IsObject()) return Wrong(*unit, "\"stringUnit\"", "an object");
      for (const char* member : {"state", "value"}) {
        if (auto st = Expect(*unit, member, JSONNode::Kind::kString, "a string"); !st) return st;
      }
    }
    if (const JSONNode* v = loc.Member("variations")) {
      if (auto st = Variations(*v); !st) return st;
    }
    const JSONNode* subs = loc.Member("substitutions");
    if (subs == nullptr) return {};
    if (!subs->IsObject()) return Wrong(*subs, "\"substitutions\"", "an object");
    for (const JSONMember& sub : subs->members) {
      if (sub.value.IsNull()) continue;
      if (!sub.value.IsObject()) return Wrong(sub.value, Quoted(sub.name), "an object");
      if (auto st = Expect(sub.value, "formatSpecifier", JSONNode::Kind::kString, "a string");
          !st) {
        return st;
      }
      if (const JSONNode* v = sub.value.Member("variations")) {
        if (auto st = Variations(*v); !st) return st;
      }
    }
    return {};
  }

  // Two levels of names lie between the variations and the next localization: in {"plural":
  // {"one": {...}}} the outer name is the dimension and the inner one the case.
  clierror::Status Variations(const JSONNode& variations) {
    if (!variations.IsObject()) return Wrong(variations, "\"variations\"", "an object");
    for (const JSONMember& dimension : variations.members) {
      if (dimension.value.IsNull()) continue;
      if (!dimension.value.IsObject())
        return Wrong(dimension.value, Quoted(dimension.name), "an object");
      for (const JSONMember& c : dimension.value.members) {
        if (auto st = Localization(c.value, c.name); !st) return st;
      }
    }
    return {};
  }

  clierror::Status Expect(const JSONNode& object, const char* name, JSONNode::Kind kind,
                          std::string_view expected) {
    const JSONNode* member = object.Member(name);
    // An absent or null member passes, so every member checked through here is optional, and
    // readers have to handle nullptr.
    if (member == nullptr || member->kind == kind) return {};
    return Wrong(*member, Quoted(name), expected);
  }

  clierror::Status Wrong(const JSONNode& value, std::string_view what, std::string_view expected) {
    return clierror::Fail(clierror::Plain("line " + std::to_string(doc_.LineOf(value.begin)) +
                                          ": " + std::string(what) + " is not " +
                                          std::string(expected)));
  }

  static std::string Quoted(std::string_view name) { return platform::Quote(name); }

  const JSONDocument& doc_;
};

// The members of `object` in ascending byte order of their names.
std::vector<const JSONMember*> SortedMembers(const JSONNode& object) {
  // Holds pointers into the object, so the document must stay alive and in place while they are
  // used. Names within one object are unique because the reader refuses duplicates, so the
  // unstable sort still gives one fixed order.
  std::vector<const JSONMember*> sorted;
  sorted.reserve(object.members.size());
  for (const JSONMember& m : object.members) sorted.push_back(&m);
  std::sort(sorted.begin(), sorted.end(),
            [](const JSONMember* a, const JSONMember* b) { return a->name < b->name; });
  return sorted;
}

// The string unit of a localization as the walk below meets it: where it stands and what it
// holds.
struct CatalogUnit {
  // Refers to the walk's own path, which changes as soon as the visit returns. A visitor that
  // wants to keep it has to copy it.
  const VariationPath& path;
  std::string_view value;
  std::string_view state;
};

// Calls `visit` with the unit of `loc` (when it has one), then with those of its substitutions
// and of its variations, depth first, each level in ascending byte order of its names. `path`
// leads to `loc` and is as it was when the walk returns.
template <typename Visit>
void ForEachUnit(const JSONNode& loc, VariationPath& path, const Visit& visit) {
  // A unit without a value or state is still visited, with an empty view in its place, so visitors
  // judge by the text and need not test for missing members.
  if (const JSONNode* unit = loc.Member("stringUnit")) {
    const JSONNode* value = unit->Member("value");
    const JSONNode* state = unit->Member("state");
    visit(CatalogUnit{path, value == nullptr ? std::string_view() : value->text,
                      state == nullptr ? std::string_view() : state->text});
  }
  // Shared by a localization and a substitution, since both keep their variations under the same
  // member. With "plural" holding "one" and "other", it visits the path so far plus ("plural",
  // "one"), then the path so far plus ("plural", "other").
  auto variations = [&](const JSONNode& holder) {
    const JSONNode* dimensions = holder.Member("variations");
    if (dimensions == nullptr) return;
    for (const JSONMember* dimension : SortedMembers(*dimensions)) {
      if (dimension->value.IsNull()) continue;
      for (const JSONMember* c : SortedMembers(dimension->value)) {
        if (c->value.IsNull()) continue;
        // Push and pop must stay paired around the recursion: a step left behind would turn up in
        // the path of each unit visited after it, and so in its key.
        path.push_back({std::string(dimension->name), std::string(c->name)});
        ForEachUnit(c->value, path, visit);
        path.pop_back();
      }
    }
  };
  if (const JSONNode* subs = loc.Member("substitutions")) {
    for (const JSONMember* sub : SortedMembers(*subs)) {
      if (sub->value.IsNull()) continue;
      // The step uses "substitution" as its dimension, the name by which UnitAt tells such a step
      // from a variation. Only the variations of a substitution are walked, not a string unit
      // directly on it.
      path.push_back({"substitution", std::string(sub->name)});
      variations(sub->value);
      path.pop_back();
    }
  }
  variations(loc);
}

// The entries of the units of `loc` (and below it) whose value is not blank.
void CollectLocalizationEntries(const model::SparseText& catalog_path, std::string_view key,
                                std::string_view comment, const JSONNode& loc,
                                std::vector<StringEntry>& out) {
  VariationPath path;
  ForEachUnit(loc, path, [&](const CatalogUnit& unit) {
    if (TrimUnicodeSpace(unit.value).empty()) return;
    // The key leaves the plural step out, so "one" and "other" of the same string give two entries
    // with equal keys, told apart by plural_form.
    StringEntry entry{.key = MakeCatalogFileKey(catalog_path, key, unit.path),
                      .value = std::string(unit.value),
                      .file = catalog_path,
                      .comment = std::string(comment),
                      .plural_form = PluralFormOf(unit.path)};
    entry.placeholders = ExtractPlaceholders(entry.value);
    entry.has_icu_format = HasICUFormat(entry.value);
    out.push_back(std::move(entry));
  });
}

// Whether a unit of `loc` or below it has a text that is not blank.
bool HasTextToTranslate(const JSONNode& loc) {
  bool found = false;
  VariationPath path;
  ForEachUnit(loc, path, [&](const CatalogUnit& unit) {
    // The walk cannot be stopped early, but once a text is found the remaining units are no longer
    // trimmed.
    found = found || !TrimUnicodeSpace(unit.value).empty();
  });
  return found;
}

// The source text of the unit at `path` of the source localization `source`: its own unit's, or
// for a plural case the source lacks (a language with more forms), the source's "other".
std::optional<std::string_view> SourceTextAt(const JSONNode& source, const VariationPath& path) {
  // A unit that exists but has no value gives an empty text, not nullopt: the fallback to "other"
  // is for units that are absent.
  if (const JSONNode* unit = UnitAt(&source, path)) {
    const JSONNode* value = unit->Member("value");
    return value == nullptr ? std::string_view() : value->text;
  }
  if (path.empty() || path.back().dimension != "plural" || path.back().value == "other") {
    return std::nullopt;
  }
  // Only the last step is replaced. For a target path ending in ("plural", "few") and a source
  // with "one" and "other", the first lookup fails and the second finds "other". If that is absent
  // too, the test above ends the recursion, as the case is then already "other".
  VariationPath other = path;
  other.back().value = "other";
  return SourceTextAt(source, other);
}

// Whether a target unit holds a translation: a reviewed one (state "translated") whatever its
// text, as long as it has one, even white space alone; any other whose text is not blank, except
// what Xcode writes for a string nobody translated yet: a copy of the source text in state "new".
bool HoldsTranslation(const CatalogUnit& unit, std::optional<std::string_view> source_text) {
  // With the source text "Save", a unit "Save" in state "new" is no translation, while "Save" in
  // another state is one, as some words stay the same across languages. Without a known source
  // text the comparison is skipped and a text that is not blank counts.
  if (unit.state == "translated") return !unit.value.empty();
  if (TrimUnicodeSpace(unit.value).empty()) return false;
  return !(unit.state == "new" && source_text && unit.value == *source_text);
}

// The source texts of a catalog's strings that have no source unit of their own: the key itself,
// except for the key of an Interface Builder object, whose text lives in the document the
// catalog was made from (the key is no text to send).
class PlainSourceTexts {
 public:
  PlainSourceTexts(const JSONNode* strings, const std::string& path,
                   const std::string& source_language) {
    // Collects the object keys that need a text from outside the catalog, by the same test the
    // callers use to treat a string as having no source text. If the tests differed, a caller
    // could ask for a key that was never looked up.
    std::set<std::string, std::less<>> wanted;
    if (strings != nullptr) {
      for (const JSONMember& s : strings->members) {
        if (s.value.IsNull() || ShouldTranslateFalse(s.value) || !IsInterfaceBuilderKey(s.name)) {
          continue;
        }
        const JSONNode* source = FindLocalization(s.value, source_language);
        if (source == nullptr || !HasTextToTranslate(*source)) wanted.emplace(s.name);
      }
    }
    // Catalogs without such keys stop here, so no document is searched for or read on their
    // account.
    if (wanted.empty()) return;
    const std::string document = FindInterfaceBuilderDocument(path, source_language);
    std::string name = fileutil::BaseName(path);
    name.erase(name.rfind('.'));
    if (document.empty()) {
      why_ = "no " + name + ".storyboard or " + name + ".xib stands beside the catalog to give " +
             "their texts";
      return;
    }
    clierror::Result<std::string> text = fileutil::ReadFile(document);
    // Carries a failed read into the same result as a failed parse, so one test handles both.
    // Neither fails the constructor: the reason is kept in why_ and Of gives no text for the
    // object keys.
    clierror::Result<std::map<std::string, std::string, std::less<>>> texts =
        text ? InterfaceBuilderTexts(*text, wanted)
             : clierror::Result<std::map<std::string, std::string, std::less<>>>(
                   clierror::Fail(text.error()));
    if (!texts) {
      why_ = document + " cannot be read: " + texts.error().Text();
      return;
    }
    texts_ = std::move(*texts);
    // Set even when each wanted text was found, since the document may give only some of them. It
    // means something only once Of has returned nullopt.
    why_ = document + " holds no text for them";
  }

  // The source text of the string `key`, which has no source unit; none when it has no text to
  // send.
  std::optional<std::string_view> Of(std::string_view key) const {
    // The view returned is either the caller's own key or a text in texts_, so it lasts no longer
    // than the key or this object respectively.
    if (!IsInterfaceBuilderKey(key)) return key;
    auto it = texts_.find(key);
    if (it == texts_.end() || TrimUnicodeSpace(it->second).empty()) return std::nullopt;
    return it->second;
  }

  // Why a string of an Interface Builder object has no text (when one has none).
  const std::string& why() const { return why_; }

 private:
  std::map<std::string, std::string, std::less<>> texts_{};
  std::string why_{};
};

// A language code compared loosely: letter case and "_" for "-" aside.
std::string LooseCode(std::string_view code) {
  std::string out;
  // The cast to an unsigned byte matters: std::tolower is undefined for negative values, which a
  // plain char may hold for bytes beyond ASCII. "pt_BR" and "pt-BR" both become "pt-br".
  for (char c : code) out += c == '_' ? '-' : static_cast<char>(std::tolower(uint8_t(c)));
  return out;
}

}  // namespace

// The value of the unit directly on the localization, not of units below it. The view points into
// the document, and is empty both for a missing unit and for an empty value.
std::string_view UnitValue(const JSONNode& loc) {
  const JSONNode* unit = loc.Member("stringUnit");
  const JSONNode* value = unit == nullptr ? nullptr : unit->Member("value");
  return value == nullptr ? std::string_view() : value->text;
}

std::string_view CommentOf(const JSONNode& s) {
  const JSONNode* c = s.Member("comment");
  return c == nullptr ? std::string_view() : c->text;
}

// Only an explicit false excludes a string; an absent or null flag leaves it to be translated.
bool ShouldTranslateFalse(const JSONNode& s) {
  const JSONNode* t = s.Member("shouldTranslate");
  return t != nullptr && !t->boolean;
}

const JSONNode* FindLocalization(const JSONNode& s, std::string_view language) {
  const JSONNode* locs = s.Member("localizations");
  if (locs == nullptr) return nullptr;
  // The exact name goes first, so that a catalog holding both "pt-BR" and "pt_BR" gives the one
  // asked for. Otherwise the first loose match in file order is taken, and a null localization
  // never matches.
  if (const JSONNode* exact = locs->Member(language)) return exact;
  const std::string wanted = LooseCode(language);
  for (const JSONMember& loc : locs->members) {
    if (!loc.value.IsNull() && LooseCode(loc.name) == wanted) return &loc.value;
  }
  return nullptr;
}

// Follows the path one step at a time. ("substitution", "files"), ("plural", "one") goes through
// "substitutions", "files", "variations", "plural" and "one" to the string unit there. A null
// `loc` or a name missing on the way gives nullptr, so callers can pass the result of a lookup
// straight in.
const JSONNode* UnitAt(const JSONNode* loc, const VariationPath& path) {
  const JSONNode* at = loc;
  for (const VariationSegment& s : path) {
    if (at == nullptr) return nullptr;
    if (s.dimension == "substitution") {
      const JSONNode* subs = at->Member("substitutions");
      at = subs == nullptr ? nullptr : subs->Member(s.value);
    } else {
      const JSONNode* variations = at->Member("variations");
      const JSONNode* cases = variations == nullptr ? nullptr : variations->Member(s.dimension);
      at = cases == nullptr ? nullptr : cases->Member(s.value);
    }
  }
  return at == nullptr ? nullptr : at->Member("stringUnit");
}

// With several plural steps on the path the last one wins; without one the form is empty. A step
// whose case is not a plural form is ignored here and stays in the key instead.
std::string PluralFormOf(const VariationPath& path) {
  std::string form;
  for (const VariationSegment& s : path) {
    if (s.dimension == "plural" && IsPluralForm(s.value)) form = s.value;
  }
  return form;
}

// Uses the same test as PluralFormOf, so a plural step is either dropped from the path and
// reported as the form or kept in the path. If the two tests drifted apart, a case could be lost
// from both or stand in both.
VariationPath PathWithoutPluralStep(const VariationPath& path) {
  VariationPath rest;
  for (const VariationSegment& s : path) {
    if (!(s.dimension == "plural" && IsPluralForm(s.value))) rest.push_back(s);
  }
  return rest;
}

std::string NewCatalogText() {
  return "{\n  \"sourceLanguage\" : \"en\",\n  \"strings\" : {\n\n  },\n  \"version\" : \"1.0\"\n}";
}

// The catalog path is cleaned first, so different spellings that clean to the same path share a
// key. Encoding each part keeps ":" free as the separator, because the URL-safe Base64 alphabet
// has no colon, whatever the string key contains.
std::string MakeCatalogFileKey(std::string_view catalog_path, std::string_view string_key,
                               const VariationPath& path) {
  std::string key(kFilePrefix);
  platform::AppendBase64URL(key, fileutil::CleanPath(catalog_path));
  key += ':';
  platform::AppendBase64URL(key, string_key);
  key += ':';
  platform::AppendBase64URL(key, PathJSON(PathWithoutPluralStep(path)));
  return key;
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
    // A plain key is returned as it is with well_formed false. A key with a prefix that cannot be
    // read also has well_formed false, but an empty string_key.
    return CatalogKey{.string_key = std::string(entry_key)};
  }
  // Splits off all parts but the last, which takes the rest. For the longer prefix, "P:K:V" gives
  // P, K and V; the older form has only K and V. A missing colon ends the loop early and the count
  // below refuses the key.
  while (parts.size() + 1 < want) {
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) break;
    parts.push_back(rest.substr(0, colon));
    rest = rest.substr(colon + 1);
  }
  parts.push_back(rest);
  if (parts.size() != want) return {};
  // Counting from the end finds the string key and the path in both forms. The catalog path of the
  // longer form is not decoded or returned.
  std::optional<std::string> key = platform::Base64URLDecode(parts[want - 2]);
  std::optional<std::string> path_json = platform::Base64URLDecode(parts[want - 1]);
  if (!key || !path_json) return {};
  std::optional<VariationPath> path = ParsePathJSON(*path_json);
  if (!path) return {};
  return CatalogKey{.string_key = *key, .path = *path, .well_formed = true};
}

clierror::Result<JSONDocument> ParseStringCatalog(std::string text) {
  clierror::Result<JSONDocument> doc = JSONDocument::Parse(std::move(text));
  if (!doc) return clierror::Fail(doc.error());
  // The check has to come before any use of the document, since the functions here read the text
  // and boolean of a node without looking at its kind.
  if (auto checked = CatalogChecker(*doc).Catalog(doc->root()); !checked) {
    return clierror::Fail(checked.error());
  }
  return doc;
}

clierror::Result<JSONDocument> ReadStringCatalog(const std::string& path) {
  clierror::Result<std::string> text = fileutil::ReadFile(path);
  if (!text) return clierror::Fail(text.error());
  return ParseStringCatalog(std::move(*text));
}

std::string CatalogSourceLanguage(const JSONDocument& catalog) {
  const JSONNode* lang = catalog.root().Member("sourceLanguage");
  // An empty language name counts as none.
  return lang == nullptr || lang->text.empty() ? "en" : std::string(lang->text);
}

clierror::Result<std::vector<StringEntry>> ExtractFromStringCatalog(const std::string& path,
                                                                    SkippedObjectStrings* skipped) {
  clierror::Result<JSONDocument> catalog = ReadStringCatalog(path);
  if (!catalog) return clierror::Fail(catalog.error());
  const std::string source_language = CatalogSourceLanguage(*catalog);
  std::vector<StringEntry> entries;
  const JSONNode* strings = catalog->root().Member("strings");
  if (strings == nullptr) return entries;
  const PlainSourceTexts plain(strings, path, source_language);
  const model::SparseText file(path);  // one copy of the path for every entry
  size_t without_text = 0;
  for (const JSONMember* s : SortedMembers(*strings)) {
    if (s->value.IsNull() || ShouldTranslateFalse(s->value)) continue;
    // The count before the string shows whether its source localization gave any entry. A
    // localization with only blank units gives none, so the string falls back to its plain key
    // just as if it had no source localization.
    const size_t before = entries.size();
    const std::string_view comment = CommentOf(s->value);
    if (const JSONNode* loc = FindLocalization(s->value, source_language)) {
      CollectLocalizationEntries(file, s->name, comment, *loc, entries);
    }
    // A string whose key is blank is left out without being counted, since the key would be its
    // only text.
    if (entries.size() != before || TrimUnicodeSpace(s->name).empty()) continue;
    const std::optional<std::string_view> text = plain.Of(s->name);
    if (!text) {
      ++without_text;
      continue;
    }
    entries.push_back(StringEntry{.key = std::string(s->name),
                                  .value = std::string(*text),
                                  .file = file,
                                  .comment = std::string(comment)});
  }
  // Written only here, so a return on an error or on a catalog without strings leaves the caller's
  // value as it was. The reason may be filled in although the count is zero; the count decides
  // whether it applies.
  if (skipped != nullptr) *skipped = {.count = without_text, .reason = plain.why()};
  return entries;
}

clierror::Result<ExistingKeys> StringCatalogExistingKeys(const std::string& path,
                                                         const std::string& language) {
  ExistingKeys keys;
  clierror::Result<JSONDocument> catalog = ReadStringCatalog(path);
  if (!catalog) {
    // Only a missing file means that nothing is translated yet. Other read errors and invalid JSON
    // are passed on, since an empty set would make existing translations look absent.
    if (catalog.error().As<clierror::NotFoundDetail>() != nullptr) return keys;
    return clierror::Fail(catalog.error());
  }
  const std::string source_language = CatalogSourceLanguage(*catalog);
  const JSONNode* strings = catalog->root().Member("strings");
  if (strings == nullptr) return keys;
  const PlainSourceTexts plain_texts(strings, path, source_language);
  const model::SparseText file(path);
  std::string id;
  for (const JSONMember& s : strings->members) {
    if (s.value.IsNull() || ShouldTranslateFalse(s.value)) continue;
    const JSONNode* loc = FindLocalization(s.value, language);
    if (loc == nullptr) continue;
    const JSONNode* source = FindLocalization(s.value, source_language);
    // A string without a source text of its own is extracted under its plain key, with the key
    // (or its Interface Builder object's text) as its text.
    const bool plain = source == nullptr || !HasTextToTranslate(*source);
    // Limited to strings without a source text of their own, because only there could the key have
    // stood in for the text.
    const bool object_key = plain && IsInterfaceBuilderKey(s.name);
    VariationPath path;
    ForEachUnit(*loc, path, [&](const CatalogUnit& unit) {
      // For a plain string only the unit at the top has a source text to compare with. Its nested
      // units get none, so a text there that is not blank counts as a translation even in state
      // "new".
      const std::optional<std::string_view> source_text =
          plain ? (unit.path.empty() ? plain_texts.Of(s.name) : std::nullopt)
                : SourceTextAt(*source, unit.path);
      if (!HoldsTranslation(unit, source_text)) return;
      // The object id an earlier run took for the text, translated, is no translation.
      if (object_key && unit.value.find(s.name) != std::string_view::npos) return;
      // The plural form is passed separately because the key leaves it out; without it the forms
      // of one string could not be told apart, and one translated form would stand for the others.
      AssignUniqueID(id, MakeCatalogFileKey(file, s.name, unit.path), "", PluralFormOf(unit.path),
                     -1);
      keys.insert(id);
      // The plain key names a unit at the top.
      if (plain && unit.path.empty()) keys.insert(s.name);
    });
  }
  return keys;
}

clierror::Result<UpdateResult> UpdateStringCatalog(const std::string& path,
                                                   const std::string& language,
                                                   const std::vector<StringEntry>& entries) {
  clierror::Result<JSONDocument> read = ReadStringCatalog(path);
  // Only a missing file is replaced by a new catalog. One that exists but cannot be read or parsed
  // ends the update below, before anything is written over it.
  const bool missing = !read && read.error().As<clierror::NotFoundDetail>() != nullptr;
  if (!read && !missing) {
    return clierror::Fail(clierror::Prefix("failed to update " + path, read.error()));
  }
  // Going through the parser gives the update a document with the same structure as one read from
  // disk, so creating a file needs no path of its own.
  if (missing) read = ParseStringCatalog(NewCatalogText());
  if (!read) return clierror::Fail(read.error());
  CatalogTextUpdate update = UpdateCatalogText(*read, language, entries);
  unsigned mode = fileutil::kSharedFileMode;
  if (!missing) {
    // Taken before the write, so that the file keeps the mode it had; the shared default applies
    // only to a file created here. If the mode cannot be read, nothing is written.
    clierror::Result<unsigned> current = FileMode(path);
    if (!current) return clierror::Fail(current.error());
    mode = *current;
  }
  // The whole text is written, even when no entry could be placed; a missing catalog is then
  // created all the same.
  if (auto written = fileutil::WriteFileSecure(path, update.text, mode); !written) {
    return clierror::Fail(clierror::Prefix("failed to write " + path, written.error()));
  }
  return UpdateResult{.updated = update.updated,
                      .added = update.added,
                      .files = {path},
                      .unplaced = std::move(update.unplaced)};
}

// Must follow the same steps as UpdateStringCatalog up to the new text, including the empty
// catalog for a missing file, or its answer would not match the real update. It does not look at
// the file's mode or try to write, so failures there show only in the update itself.
clierror::Result<std::vector<std::string>> CheckStringCatalogUpdate(
    const std::string& path, const std::string& language, const std::vector<StringEntry>& entries) {
  clierror::Result<JSONDocument> read = ReadStringCatalog(path);
  if (!read) {
    if (read.error().As<clierror::NotFoundDetail>() == nullptr) {
      return clierror::Fail(clierror::Prefix("failed to update " + path, read.error()));
    }
    read = ParseStringCatalog(NewCatalogText());
    if (!read) return clierror::Fail(read.error());
  }
  // The new text is built in full and dropped; only the list of entries without a place is
  // returned, and an empty list means each was placed.
  return UpdateCatalogText(*read, language, entries).unplaced;
}

}  // namespace velkorin::frameworks::apple
