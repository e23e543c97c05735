// The in-place update of Flutter catalogs (FlutterAdapter::UpdateStrings and the catalog edit
// behind it).
#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "fileutil/fileutil.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/flutter/adapter.h"
#include "frameworks/flutter/catalog.h"
#include "frameworks/json/catalog_files.h"
#include "frameworks/json/lines.h"
#include "frameworks/json/parse.h"
#include "frameworks/json/writer.h"

namespace velkorin::frameworks::flutter {

namespace {

using nlohmann::json;

// A key the target does not hold yet, with the metadata member to add after it ("" for none).
struct NewMember {
  const StringEntry* entry = nullptr;
  std::string metadata;
};

// What an edit must produce: the target's members with the given messages' values, plus the
// new keys (and their metadata).
struct EditPlan {
  const json* original = nullptr;
  const std::map<std::string, StringEntry>* messages = nullptr;
  std::vector<NewMember> additions;  // in key order
  int64_t updated = 0;
};

std::string QuotedContent(std::string_view value) {
  std::string quoted = QuoteJSONString(value);
  return quoted.substr(1, quoted.size() - 2);
}

std::vector<std::string> NewMemberLines(const EditPlan& plan, const std::string& indent) {
  std::vector<std::string> block;
  for (const NewMember& m : plan.additions) {
    std::string line = indent;
    AppendJSONString(line, m.entry->key, false);
    line += ": ";
    AppendJSONString(line, m.entry->value, false);
    block.push_back(std::move(line));
    if (!m.metadata.empty()) {
      std::string meta = indent;
      AppendJSONString(meta, "@" + m.entry->key, false);
      meta += ": ";
      meta += m.metadata;
      block.push_back(std::move(meta));
    }
  }
  return block;
}

// The text with the values replaced between their quotes and the new members inserted before
// the line of the root's closing brace; none when the layout does not allow it (a value to
// replace that is no one-line string on its key's line, or a closing brace that shares its line).
std::optional<std::string> EditLines(std::string_view text, const EditPlan& plan) {
  std::vector<std::string> lines = SplitLines(text);
  // The span of each root key's value when it is a string on the key's own line (the last line
  // naming a key wins, as the last value does for a reader).
  std::unordered_map<std::string, JSONValueLocation> string_values;
  const FlutterCatalogRoot root =
      ScanFlutterCatalogLines(SplitLineViews(text), [&](int line, std::string key) {
        if (std::optional<JSONValueSpan> span = FindJSONStringValueSpan(lines[line])) {
          string_values.insert_or_assign(std::move(key),
                                         JSONValueLocation{line, span->start, span->end});
        } else {
          string_values.erase(key);
        }
      });
  if (root.open < 0 || root.close < 0) return std::nullopt;
  for (const auto& [key, entry] : *plan.messages) {
    if (!plan.original->contains(key)) continue;
    auto location = string_values.find(key);
    if (location == string_values.end()) return std::nullopt;
    const JSONValueLocation& loc = location->second;
    std::string& line = lines[loc.line];
    line = line.substr(0, loc.start) + QuotedContent(entry.value) + line.substr(loc.end);
  }
  if (plan.additions.empty()) return JoinLines(lines);

  const int close = root.close;
  if (TrimUnicodeSpace(lines[close]) != "}") return std::nullopt;
  const bool crlf = LinesUseCRLF(lines);
  const std::string indent = DetectJSONIndentUnit(lines);
  EnsureCommaBefore(lines, close);
  std::vector<std::string> block = NewMemberLines(plan, indent);
  for (size_t i = 0; i < block.size(); ++i) {
    if (i + 1 < block.size()) block[i] += ',';
    block[i] = WithLineEnd(std::move(block[i]), crlf);
  }
  InsertLines(lines, close, block);
  return JoinLines(lines);
}

// Whether `text` is valid JSON without a repeated member name anywhere and holds exactly the
// members the plan expects.
bool MatchesPlan(std::string_view text, const EditPlan& plan) {
  auto parsed = ParseJSON(text, JSONParseOptions{.reject_duplicate_keys = true});
  if (!parsed || !parsed->is_object()) return false;
  size_t expected = plan.original->size();
  for (const NewMember& m : plan.additions) expected += m.metadata.empty() ? 1 : 2;
  if (parsed->size() != expected) return false;
  auto has_string = [&](const std::string& key, const std::string& value) {
    auto it = parsed->find(key);
    return it != parsed->end() && it->is_string() && it->get_ref<const std::string&>() == value;
  };
  for (auto it = plan.original->begin(); it != plan.original->end(); ++it) {
    if (auto m = plan.messages->find(it.key()); m != plan.messages->end()) {
      if (!has_string(it.key(), m->second.value)) return false;
      continue;
    }
    auto found = parsed->find(it.key());
    if (found == parsed->end() || *found != *it) return false;
  }
  for (const NewMember& m : plan.additions) {
    if (!has_string(m.entry->key, m.entry->value)) return false;
    if (m.metadata.empty()) continue;
    auto found = parsed->find("@" + m.entry->key);
    auto metadata = ParseJSON(m.metadata);
    if (found == parsed->end() || !metadata || *found != *metadata) return false;
  }
  return true;
}

// `raw` with its CRLF line ends made LF, so that the file's layout can add them back once.
std::string WithoutCR(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    out += raw[i];
  }
  return out;
}

// The whole catalog written anew: every member in its order (its name and value as written;
// the target names none twice), the messages' values in place of the old ones, then the new
// members; one member per line. The byte order mark, the line ends and the final line feed of
// the file are kept.
std::optional<std::string> RewriteWhole(std::string_view text, const EditPlan& plan) {
  std::optional<std::vector<JSONRootMember>> members = SplitJSONRootMembers(text);
  if (!members) return std::nullopt;
  const JSONFileLayout layout = DetectJSONFileLayout(text);
  const std::string indent = DetectJSONIndentUnit(SplitLines(text));

  std::vector<std::string> lines;
  lines.reserve(members->size() + plan.additions.size() * 2);
  for (const JSONRootMember& m : *members) {
    std::string line = indent;
    line += m.raw_name;
    line += ": ";
    if (auto message = plan.messages->find(m.name); message != plan.messages->end()) {
      AppendJSONString(line, message->second.value, false);
    } else {
      line += layout.crlf ? WithoutCR(m.raw_value) : std::string(m.raw_value);
    }
    lines.push_back(std::move(line));
  }
  for (std::string& line : NewMemberLines(plan, indent)) lines.push_back(std::move(line));

  std::string json_text = "{";
  for (size_t i = 0; i < lines.size(); ++i) {
    json_text += i == 0 ? "\n" : ",\n";
    json_text += lines[i];
  }
  json_text += lines.empty() ? "}" : "\n}";
  return ApplyJSONFileLayout(json_text, layout);
}

}  // namespace

clierror::Result<FlutterCatalogEdit> EditFlutterCatalog(
    std::string_view text, const std::string& path,
    const std::map<std::string, StringEntry>& messages, bool arb) {
  // A key written twice (which readers take at its last value) cannot be updated without
  // dropping one of them: such a target is refused and left as it is.
  auto original = ParseJSON(text, JSONParseOptions{.reject_duplicate_keys = true});
  if (!original) {
    if (ParseJSON(text))
      return clierror::Fail(clierror::Prefix("cannot update " + path, original.error()));
    return clierror::Fail(
        clierror::Prefix("cannot update " + path + ": it is not valid JSON", original.error()));
  }
  if (!original->is_object()) {
    return clierror::Fail(
        clierror::Plain("cannot update " + path + ": its JSON value is no object"));
  }
  EditPlan plan;
  plan.original = &*original;
  plan.messages = &messages;
  for (const auto& [key, entry] : messages) {
    if (original->contains(key)) {
      ++plan.updated;
      continue;
    }
    NewMember member{&entry, ""};
    // Metadata the target already holds for the key is kept as it is.
    if (arb && !original->contains("@" + key)) {
      auto metadata = BuildARBMetadataJSON(entry);
      if (!metadata) {
        return clierror::Fail(
            clierror::Prefix("failed to encode metadata for " + key, metadata.error()));
      }
      member.metadata = std::move(*metadata);
    }
    plan.additions.push_back(std::move(member));
  }

  FlutterCatalogEdit edit;
  edit.updated = plan.updated;
  edit.added = static_cast<int64_t>(plan.additions.size());
  if (std::optional<std::string> edited = EditLines(text, plan);
      edited && MatchesPlan(*edited, plan)) {
    edit.text = std::move(*edited);
    return edit;
  }
  std::optional<std::string> rewritten = RewriteWhole(text, plan);
  if (!rewritten) {
    return clierror::Fail(
        clierror::Plain("cannot update " + path + ": the catalog's members cannot be read"));
  }
  if (auto st = CheckJSONBeforeWrite(*rewritten, path); !st) return clierror::Fail(st.error());
  if (!MatchesPlan(*rewritten, plan)) {
    return clierror::Fail(clierror::Plain(
        "cannot update " + path + ": the rewritten catalog does not hold the expected members"));
  }
  edit.text = std::move(*rewritten);
  edit.rewritten = true;
  return edit;
}

clierror::Result<UpdateResult> FlutterAdapter::UpdateStrings(
    const std::string& source_path, const std::string& language,
    const std::vector<StringEntry>& entries) {
  if (entries.empty()) return UpdateResult{};
  if (auto st = ValidateLanguageForPath(language); !st) return clierror::Fail(st.error());
  const std::map<std::string, StringEntry> messages =
      FlutterMessagesByKey(FilterFlutterICUPlurals(entries, language));
  if (messages.empty()) return UpdateResult{};
  const std::string target = FlutterTargetPath(source_path, language);
  const bool arb = IsARBPath(source_path);
  if (auto st = CheckTargetPath(target, source_path, project_root_); !st) {
    return clierror::Fail(st.error());
  }
  const std::string dir = fileutil::DirName(source_path);
  if (auto st = fileutil::MkdirAllSecure(dir, fileutil::kSharedDirMode); !st) {
    return clierror::Fail(clierror::Prefix("failed to create directory " + dir, st.error()));
  }

  auto existing = fileutil::ReadFile(target);
  if (!existing) {
    if (existing.error().As<clierror::NotFoundDetail>() == nullptr) {
      return clierror::Fail(existing.error());
    }
    auto content = arb ? GenerateARB(messages, language)
                       : GenerateFlutterJSONLike(source_path, target, messages);
    if (!content) {
      return clierror::Fail(clierror::Prefix("failed to generate content", content.error()));
    }
    if (auto st = CheckJSONBeforeWrite(*content, target); !st) return clierror::Fail(st.error());
    if (auto st = fileutil::WriteFileSecure(target, *content, fileutil::kSharedFileMode); !st) {
      return clierror::Fail(clierror::Prefix("failed to write " + target, st.error()));
    }
    return UpdateResult{0, static_cast<int64_t>(messages.size()), {target}};
  }

  if (!arb) {
    // Keys nested in objects (in the source or in the target) are placed and found as the
    // nested catalog edit does for i18next.
    const JSONMemberPaths paths = FlutterMemberPaths(source_path, messages);
    if (NeedsNesting(paths) || NeedsNesting(ReadJSONMemberPaths(*existing))) {
      std::map<std::string, std::string> pending;
      for (const auto& [key, entry] : messages) pending.emplace(key, entry.value);
      auto edit = EditNestedJSONCatalog(*existing, target, pending, paths);
      if (!edit) return clierror::Fail(edit.error());
      if (auto st = WriteKeepingMode(target, edit->text); !st) return clierror::Fail(st.error());
      return UpdateResult{edit->updated, edit->added, {target}};
    }
  }
  auto edit = EditFlutterCatalog(*existing, target, messages, arb);
  if (!edit) return clierror::Fail(edit.error());
  if (auto st = WriteKeepingMode(target, edit->text); !st) return clierror::Fail(st.error());
  return UpdateResult{edit->updated, edit->added, {target}};
}

clierror::Result<std::vector<std::string>> FlutterAdapter::CheckUpdate(
    const std::string& source_path, const std::string& language, EntryView entries) {
  if (entries.empty()) return std::vector<std::string>{};
  if (auto st = ValidateLanguageForPath(language); !st) return clierror::Fail(st.error());
  // Keys that begin with "@" are metadata, no message of their own.
  if (std::ranges::all_of(entries, [](const StringEntry& e) { return e.key.starts_with('@'); })) {
    return std::vector<std::string>{};
  }
  const std::string target = FlutterTargetPath(source_path, language);
  const bool arb = IsARBPath(source_path);
  if (auto st = CheckTargetPath(target, source_path, project_root_); !st) {
    return clierror::Fail(st.error());
  }
  auto existing = fileutil::ReadFile(target);
  if (!existing && existing.error().As<clierror::NotFoundDetail>() == nullptr) {
    return clierror::Fail(existing.error());
  }
  // A missing ARB target is written whole, every message in its place.
  if (arb && !existing) return std::vector<std::string>{};
  const std::map<std::string, StringEntry> messages = FlutterMessagesByKey(entries);
  std::vector<std::string> unplaced;
  auto key_of = [](const StringEntry& e) { return e.key; };
  if (!arb) {
    const JSONMemberPaths paths = FlutterMemberPaths(source_path, messages);
    std::map<std::string, std::string> values;
    for (const auto& [key, entry] : messages) values.emplace(key, entry.value);
    if (!existing) {
      if (NeedsNesting(paths)) PlaceableNestedValues(std::move(values), target, paths, &unplaced);
      return UniqueIDsOfKeys(entries, unplaced, key_of);
    }
    if (NeedsNesting(paths) || NeedsNesting(ReadJSONMemberPaths(*existing))) {
      auto edit = EditNestedJSONCatalog(*existing, target, values, paths);
      if (!edit) return clierror::Fail(edit.error());
      return UniqueIDsOfKeys(entries, edit->unplaced, key_of);
    }
  }
  if (!existing) return std::vector<std::string>{};
  if (auto edit = EditFlutterCatalog(*existing, target, messages, arb); !edit) {
    return clierror::Fail(edit.error());
  }
  return std::vector<std::string>{};
}

}  // namespace velkorin::frameworks::flutter
