#include "frameworks/i18next/catalog.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

#include "fileutil/fileutil.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/file_probes.h"
#include "frameworks/i18next/tables.h"
#include "frameworks/json/catalog_files.h"
#include "frameworks/json/flat.h"
#include "frameworks/json/lines.h"
#include "frameworks/json/parse.h"
#include "frameworks/json/writer.h"
#include "frameworks/startup.h"
#include "platform/json_tokens.h"
#include "platform/strings.h"
#include "platform/warnings.h"

namespace velkorin::frameworks::i18next {

using nlohmann::ordered_json;

namespace {

constexpr std::string_view kPluralSuffixes[] = {"_zero", "_one", "_two", "_few", "_many", "_other"};

// The entry of the string `text` at `member_path` (its member's own name `key`) whose key
// stands on line `line`, or none when the text is blank.
void AppendEntry(std::string_view key, const std::string& member_path, std::string text,
                 const model::SparseText& path, int64_t line, std::vector<StringEntry>& out) {
  if (TrimUnicodeSpace(text).empty()) return;
  StringEntry entry;
  entry.plural_form = ExtractPluralForm(key);
  entry.key = entry.plural_form.empty() ? member_path : RemovePluralSuffix(member_path);
  entry.file = path;
  entry.line = line;
  entry.placeholders = ExtractI18nextPlaceholders(text);
  // An ICU block needs a brace and a comma.
  entry.has_icu_format = text.find(',') != std::string::npos && HasICUFormat(text);
  entry.value = std::move(text);
  out.push_back(std::move(entry));
}

// The entries of a catalog read in one pass over its text, without building a document, each
// with the line its key stands on; none when the text is not a valid object (or null) with
// each name once per object, or holds a \u escape of a lone surrogate: the document reader
// then gives the result or the error. `dotted_names` tells whether any member's name holds a
// dot.
std::optional<std::vector<StringEntry>> QuickReadEntries(std::string_view text,
                                                         const std::string& path,
                                                         bool& dotted_names) {
  const model::SparseText file(path);  // one copy of the path for every entry
  std::vector<StringEntry> entries;
  // Every member has a colon, so their count bounds the entries: one allocation, and no copies
  // of a growing list.
  entries.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), ':')));
  bool first = true, ok = true;
  std::string member_path;
  // Line feeds are counted from the last key up to the next one, so lines cost one pass.
  size_t counted = 0;
  int64_t line = 1;
  auto st = VisitFlatJSON(
      text,
      [&](std::string_view at, std::string_view key, size_t key_offset, FlatJSONLeaf::Kind kind,
          std::string_view raw) {
        dotted_names = dotted_names || key.find('.') != std::string_view::npos;
        if (first) {
          first = false;
          ok = kind == FlatJSONLeaf::Kind::kObject || raw == "null";
          return ok;
        }
        if (kind != FlatJSONLeaf::Kind::kString) return true;
        std::string decoded;
        if (raw.find('\\') == std::string_view::npos) {
          decoded.assign(raw);
        } else if (!platform::DecodeJSONString(raw, decoded)) {
          ok = false;
          return false;
        }
        line += std::count(text.begin() + static_cast<long>(counted),
                           text.begin() + static_cast<long>(key_offset), '\n');
        counted = key_offset;
        member_path.assign(at);
        AppendEntry(key, member_path, std::move(decoded), file, line, entries);
        return true;
      },
      /*first_value_only=*/true);
  if (!st || !ok) return std::nullopt;
  return entries;
}

void ExtractFromMap(const ordered_json& object, const std::string& prefix,
                    const model::SparseText& path,
                    const std::unordered_map<std::string, int64_t>& lines,
                    std::vector<StringEntry>& out) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& key = it.key();
    std::string member_path = prefix.empty() ? key : prefix + "." + key;
    const ordered_json& value = it.value();
    if (value.is_object()) {
      ExtractFromMap(value, member_path, path, lines, out);
      continue;
    }
    if (!value.is_string()) continue;
    int64_t line = 0;
    if (auto at = lines.find(member_path); at != lines.end()) {
      line = at->second;
    } else if (auto bare = lines.find(key); bare != lines.end()) {
      line = bare->second;
    }
    AppendEntry(key, member_path, value.get<std::string>(), path, line, out);
  }
}

// Each match of the interpolation pattern in an ASCII `value`, as the expression finds them:
// "{{", a name ([a-zA-Z_][a-zA-Z0-9_]*, all of it), anything up to the first "}", which must be
// followed by a second one. Many times faster than the expression.
template <typename Fn>
void ForEachInterpolation(std::string_view value, Fn&& fn) {
  auto name_start = [](char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  auto name_char = [&](char c) { return name_start(c) || (c >= '0' && c <= '9'); };
  size_t p = value.find("{{");
  while (p != std::string_view::npos) {
    size_t end = p + 2;
    if (end < value.size() && name_start(value[end])) {
      while (end < value.size() && name_char(value[end])) ++end;
      const std::string_view name = value.substr(p + 2, end - p - 2);
      const size_t close = value.find('}', end);
      if (close != std::string_view::npos && close + 1 < value.size() && value[close + 1] == '}') {
        fn(value.substr(p, close + 2 - p), name);
        p = value.find("{{", close + 2);
        continue;
      }
    }
    p = value.find("{{", p + 1);
  }
}

std::string_view TrimQuotes(std::string_view s) {
  while (!s.empty() && (s.front() == '\'' || s.front() == '"')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '\'' || s.back() == '"')) s.remove_suffix(1);
  return s;
}

}  // namespace

void BuildI18nextLineNumberMap(std::string_view text,
                               std::unordered_map<std::string, int64_t>& lines) {
  std::vector<std::string> stack;
  std::string joined;  // stack joined with "."
  auto rejoin = [&] {
    joined.clear();
    for (size_t k = 0; k < stack.size(); ++k) {
      if (k > 0) joined += '.';
      joined += stack[k];
    }
  };
  int64_t number = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    ++number;
    const bool opens = line.find('{') != std::string_view::npos;
    const bool closes = line.find('}') != std::string_view::npos;
    std::optional<JSONKeyLine> key_line = MatchJSONKeyLine(line);
    if (opens && !closes && key_line) {
      stack.push_back(key_line->key);
      rejoin();
    }
    if (closes && !opens && !stack.empty()) {
      stack.pop_back();
      rejoin();
    }
    if (key_line) {
      if (!stack.empty()) lines[joined + "." + key_line->key] = number;
      lines[key_line->key] = number;
    }
  }
}

std::string ExtractPluralForm(std::string_view key) {
  for (std::string_view suffix : kPluralSuffixes) {
    if (key.ends_with(suffix)) return std::string(suffix.substr(1));
  }
  return "";
}

std::string RemovePluralSuffix(std::string_view key) {
  for (std::string_view suffix : kPluralSuffixes) {
    if (key.ends_with(suffix)) return std::string(key.substr(0, key.size() - suffix.size()));
  }
  return std::string(key);
}

std::vector<PlaceholderInfo> ExtractI18nextPlaceholders(std::string_view value) {
  std::vector<PlaceholderInfo> placeholders;
  // A text holds a few placeholders at most, so the ones seen are looked up in the list.
  auto seen = [&](std::string_view whole) {
    return std::any_of(placeholders.begin(), placeholders.end(),
                       [&](const PlaceholderInfo& p) { return p.pattern == whole; });
  };
  // An interpolation starts with "{{" and a nesting reference with "$t(": most texts hold
  // neither.
  auto interpolation = [&](std::string_view whole, std::string_view name) {
    if (seen(whole)) return;
    placeholders.push_back({.pattern = std::string(whole), .id = std::string(name)});
  };
  if (value.find("{{") == std::string_view::npos) {
    // no interpolation
  } else if (std::all_of(value.begin(), value.end(),
                         [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    ForEachInterpolation(value, interpolation);
  } else {
    ForEachMatch(Tables().i18next_interpolation_pattern, value, interpolation);
  }
  if (value.find("$t(") != std::string_view::npos) {
    ForEachMatch(Tables().i18next_nesting_pattern, value,
                 [&](std::string_view whole, std::string_view key) {
                   if (seen(whole)) return;
                   placeholders.push_back(
                       {.pattern = std::string(whole), .id = std::string(TrimQuotes(key))});
                 });
  }
  return placeholders;
}

std::string I18nextFlatKey(const StringEntry& entry) {
  return entry.plural_form.empty() ? entry.key : entry.key + "_" + entry.plural_form;
}

JSONMemberPaths ReadI18nextMemberPaths(const std::string& path) {
  auto text = fileutil::ReadFile(path);
  if (!text) return {};
  return ReadMemberPathsWithDots(*text);
}

const JSONMemberPaths& I18nextHelper::MemberPathsOf(const std::string& source_path) const {
  // Held while the source is read: a second language's check waits for the paths the first one
  // is reading.
  std::lock_guard<std::mutex> lock(member_paths_mutex_);
  auto it = member_paths_.find(source_path);
  if (it == member_paths_.end()) {
    it = member_paths_.emplace(source_path, ReadI18nextMemberPaths(source_path)).first;
  }
  return it->second;
}

std::map<std::string, std::string> PlaceableI18nextValues(const std::vector<StringEntry>& entries,
                                                          std::string_view file,
                                                          const JSONMemberPaths& paths,
                                                          std::vector<std::string>* unplaced) {
  std::map<std::string, std::string> values;
  for (const StringEntry& e : entries) values[I18nextFlatKey(e)] = e.value;
  return PlaceableNestedValues(std::move(values), file, paths, unplaced);
}

clierror::Result<std::vector<StringEntry>> I18nextHelper::ExtractFromFile(
    const std::string& path) const {
  return Extract(path, /*source=*/false);
}

clierror::Result<std::vector<StringEntry>> I18nextHelper::ExtractSource(
    const std::string& path) const {
  return Extract(path, /*source=*/true);
}

clierror::Result<std::vector<StringEntry>> I18nextHelper::Extract(const std::string& path,
                                                                  bool source) const {
  auto text = fileutil::ReadFile(path);
  if (!text) return clierror::Fail(text.error());
  bool dotted_names = false;
  if (auto quick = QuickReadEntries(*text, path, dotted_names)) {
    if (!dotted_names && source) {
      std::lock_guard<std::mutex> lock(member_paths_mutex_);
      member_paths_.try_emplace(path);  // none of its names holds a dot: no path to keep
    }
    return std::move(*quick);
  }
  const std::string_view first = FirstJSONValue(*text);
  // A catalog that names a member twice (the last value counts, at the first one's place), or
  // one that is no valid object: decoded as a document, lines from the key-line map.
  std::unordered_map<std::string, int64_t> lines;
  BuildI18nextLineNumberMap(*text, lines);
  auto value = ParseOrderedJSON(first);
  if (!value) return clierror::Fail(clierror::Prefix("failed to parse JSON", value.error()));
  std::vector<StringEntry> entries;
  if (value->is_null()) return entries;
  if (!value->is_object()) {
    return clierror::Fail(clierror::Prefix(
        "failed to parse JSON", clierror::Plain("the top-level value is not an object")));
  }
  ExtractFromMap(*value, "", model::SparseText(path), lines, entries);
  return entries;
}

namespace {

// Whether the folder name `folder` names `language` (letter case and "_" for "-" aside).
bool NamesLanguage(std::string_view folder, std::string_view language) {
  if (folder.size() != language.size() || folder.empty()) return false;
  auto fold = [](char c) -> char {
    if (c == '_') return '-';
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (size_t i = 0; i < folder.size(); ++i) {
    if (fold(folder[i]) != fold(language[i])) return false;
  }
  return true;
}

// Where the folders of `path` that may be a language folder begin: the whole path when it is
// relative (after its last ".."), the part below `project_root` (empty: the working folder) when
// it is absolute; none for an absolute path outside the project.
std::optional<size_t> ProjectPartBegin(std::string_view path, const std::string& project_root) {
  size_t begin = 0;
  if (path.starts_with('/')) {
    std::error_code ec;
    std::string root = project_root.empty() ? std::filesystem::current_path(ec).string()
                                            : std::filesystem::absolute(project_root, ec).string();
    if (ec) return std::nullopt;
    root = fileutil::CleanPath(root);
    if (root != "/") root += '/';
    if (!path.starts_with(root)) return std::nullopt;
    begin = root.size();
  }
  for (size_t up = path.find("..", begin); up != std::string_view::npos;
       up = path.find("..", up + 2)) {
    const bool starts = up == 0 || path[up - 1] == '/';
    const bool ends = up + 2 == path.size() || path[up + 2] == '/';
    if (starts && ends) begin = up + 2 == path.size() ? path.size() : up + 3;
  }
  return begin;
}

}  // namespace

std::optional<std::string> I18nextHelper::NamespaceTargetPath(const std::string& source_path,
                                                              const std::string& language) const {
  if (source_language_.empty()) return std::nullopt;
  const std::optional<size_t> begin = ProjectPartBegin(source_path, project_root_);
  if (!begin) return std::nullopt;
  // The folders from the file's own outwards.
  size_t end = source_path.rfind('/');
  while (end != std::string::npos && end > *begin) {
    const size_t slash = source_path.rfind('/', end - 1);
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (start < *begin) break;
    if (NamesLanguage(std::string_view(source_path).substr(start, end - start), source_language_)) {
      return source_path.substr(0, start) + language + source_path.substr(end);
    }
    if (slash == std::string::npos) break;
    end = slash;
  }
  return std::nullopt;
}

std::string I18nextHelper::DetermineTargetPath(const std::string& source_path,
                                               const std::string& language) const {
  if (std::optional<std::string> target = NamespaceTargetPath(source_path, language)) {
    return *target;
  }
  const std::string dir = fileutil::DirName(source_path);
  const std::string base = fileutil::BaseName(source_path);
  if (RE2::PartialMatch(fileutil::BaseName(dir), frameworks::Tables().language_dir_pattern)) {
    return JoinPath(JoinPath(fileutil::DirName(dir), language), base);
  }
  return JoinPath(dir, language + ".json");
}

clierror::Result<int64_t> I18nextHelper::WriteStrings(
    const std::string& source_path, const std::string& language,
    const std::vector<StringEntry>& entries) const {
  if (entries.empty()) return 0;
  const std::string target = DetermineTargetPath(source_path, language);
  if (auto st = CheckTargetPath(target, source_path, project_root_); !st) {
    return clierror::Fail(st.error());
  }
  const std::string dir = fileutil::DirName(target);
  if (auto st = fileutil::MkdirAllSecure(dir, fileutil::kSharedDirMode); !st) {
    return clierror::Fail(clierror::Prefix("failed to create directory " + dir, st.error()));
  }
  const std::map<std::string, std::string> values =
      PlaceableI18nextValues(entries, target, MemberPathsOf(source_path));
  auto text = WriteNestedJSON(values, "  ");
  if (!text) return clierror::Fail(clierror::Prefix("failed to generate JSON", text.error()));
  *text += '\n';
  if (auto st = CheckJSONBeforeWrite(*text, target); !st) return clierror::Fail(st.error());
  if (auto st = fileutil::WriteFileSecure(target, *text, fileutil::kSharedFileMode); !st) {
    return clierror::Fail(clierror::Prefix("failed to write " + target, st.error()));
  }
  return static_cast<int64_t>(values.size());
}

clierror::Result<ExistingKeys> I18nextHelper::GetExistingKeys(
    const std::vector<std::string>& source_paths, const std::string& language) const {
  if (auto st = ValidateLanguageForPath(language); !st) return clierror::Fail(st.error());
  ExistingKeys keys;
  auto reader = [this](const std::string& path) { return ExtractFromFile(path); };
  for (const std::string& path : source_paths) {
    auto st = CollectExistingKeysFromFile(DetermineTargetPath(path, language), reader, keys);
    if (!st) return clierror::Fail(st.error());
  }
  return keys;
}

}  // namespace velkorin::frameworks::i18next
