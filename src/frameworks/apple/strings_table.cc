#include "frameworks/apple/strings_table.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <unordered_map>

#include "fileutil/fileutil.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/apple/encoding.h"
#include "frameworks/apple/lines.h"
#include "frameworks/apple/tables.h"
#include "platform/strings.h"
#include "platform/syserror.h"

namespace velkorin::frameworks::apple {
namespace {

bool IsBlank(std::string_view s) { return TrimUnicodeSpace(s).empty(); }

// A comment as C-style comment text: "*/" inside it would end the comment early and leave the
// rest as text the table's own parser rejects.
std::string CommentText(std::string_view comment) {
  std::string out(comment);
  for (size_t at = out.find("*/"); at != std::string::npos; at = out.find("*/", at + 2)) {
    out.replace(at, 2, "* /");
  }
  return out;
}

// The blanks at the start of the line that holds byte `offset` of `text`.
std::string IndentOfLine(std::string_view text, size_t offset) {
  const size_t lf = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
  return LeadingWhitespace(text.substr(lf == std::string_view::npos ? 0 : lf + 1));
}

// The text of the value token that gives `pair` the value `value`, in the pair's own form: the
// characters between its quotes, an unquoted token where the value allows one, or, for the short
// form, the " = value" after the key.
TextEdit ValueEdit(const StringsPair& pair, std::string_view value,
                   const StringsEscapeStyle& style) {
  if (pair.value_quote != 0 && !pair.short_form) {
    return {pair.value_begin + 1, pair.value_end - 1,
            EscapeStringsText(value, pair.value_quote, style)};
  }
  if (IsUnquotedStringsToken(value) && !pair.short_form) {
    return {pair.value_begin, pair.value_end, std::string(value)};
  }
  TextEdit edit{pair.value_begin, pair.value_end, pair.short_form ? " = \"" : "\""};
  if (pair.short_form) edit.begin = edit.end = pair.key_end;
  edit.text += EscapeStringsText(value, '"', style);
  edit.text += '"';
  return edit;
}

clierror::Status DefinedTwice(const std::string& key, int64_t first, int64_t second) {
  return clierror::Fail(clierror::Plain("key " + platform::Quote(key) +
                                        " is defined twice (lines " + std::to_string(first) +
                                        " and " + std::to_string(second) + ")"));
}

// Where each key of `wanted` stands in `table`; a key that stands twice is an error.
clierror::Result<std::unordered_map<std::string_view, const StringsPair*>> LocateKeys(
    const StringsTable& table, const std::map<std::string, const StringEntry*>& wanted) {
  std::unordered_map<std::string_view, const StringsPair*> found;
  for (const StringsPair& pair : table.pairs) {
    if (!wanted.contains(pair.key)) continue;
    auto [it, fresh] = found.emplace(pair.key, &pair);
    if (!fresh) return clierror::Fail(DefinedTwice(pair.key, it->second->line, pair.line).error());
  }
  return found;
}

// The last entry of each key.
std::map<std::string, const StringEntry*> LastByKey(const std::vector<StringEntry>& entries) {
  std::map<std::string, const StringEntry*> by_key;
  for (const StringEntry& e : entries) by_key[e.key] = &e;
  return by_key;
}

}  // namespace

std::vector<PlaceholderInfo> ExtractPlaceholders(std::string_view text) {
  std::vector<PlaceholderInfo> found;
  std::set<std::string, std::less<>> seen;
  const re2::StringPiece input(text.data(), text.size());
  const RE2& pattern = Tables().apple_placeholder_pattern;
  re2::StringPiece match;
  size_t pos = 0;
  while (pos <= input.size() &&
         pattern.Match(input, pos, input.size(), RE2::UNANCHORED, &match, 1)) {
    std::string_view m(match.data(), match.size());
    size_t match_start = static_cast<size_t>(match.data() - input.data());
    pos = match_start + std::max<size_t>(match.size(), 1);
    if (m == "%%" || !seen.insert(std::string(m)).second) continue;
    found.push_back(PlaceholderInfo{.pattern = std::string(m)});
  }
  return found;
}

clierror::Result<std::vector<StringEntry>> ParseStringsTable(std::string_view text,
                                                             const std::string& path) {
  clierror::Result<StringsTable> table = ParseStringsText(text);
  if (!table) return clierror::Fail(table.error());
  std::vector<StringEntry> entries;
  entries.reserve(table->pairs.size());
  const model::SparseText file(path);  // one copy of the path for every entry
  for (StringsPair& pair : table->pairs) {
    if (IsBlank(pair.value)) continue;
    StringEntry entry{.key = std::move(pair.key),
                      .value = std::move(pair.value),
                      .file = file,
                      .line = static_cast<int32_t>(pair.line),
                      .comment = std::move(pair.comment)};
    entry.placeholders = ExtractPlaceholders(entry.value);
    entries.push_back(std::move(entry));
  }
  return entries;
}

clierror::Result<std::vector<StringEntry>> ExtractFromStringsFile(const std::string& path) {
  clierror::Result<std::string> bytes = fileutil::ReadFile(path);
  if (!bytes) return clierror::Fail(bytes.error());
  clierror::Result<DecodedText> decoded = DecodeLocalizationText(*bytes);
  if (!decoded) return clierror::Fail(decoded.error());
  return ParseStringsTable(decoded->text, path);
}

std::vector<std::string> FormatStringsEntry(std::string_view indent, const StringEntry& entry,
                                            const StringsEscapeStyle& style) {
  std::vector<std::string> lines;
  const std::string in(indent);
  if (!entry.comment.empty()) {
    std::string comment = CommentText(entry.comment);
    if (comment.find('\n') == std::string::npos) {
      lines.push_back(in + "/* " + comment + " */");
    } else {
      lines.push_back(in + "/*");
      for (const std::string& part : SplitLines(comment)) lines.push_back(in + "   " + part);
      lines.push_back(in + "*/");
    }
  }
  lines.push_back(in + "\"" + EscapeStringsText(entry.key, '"', style) + "\" = \"" +
                  EscapeStringsText(entry.value, '"', style) + "\";");
  return lines;
}

std::string GenerateStringsFile(std::vector<StringEntry> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const StringEntry& a, const StringEntry& b) { return a.key < b.key; });
  std::string out;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += '\n';
    for (const std::string& line : FormatStringsEntry("", entries[i])) out += line + "\n";
  }
  return out;
}

clierror::Result<StringsTextUpdate> UpdateStringsText(std::string_view text,
                                                      const std::vector<StringEntry>& entries) {
  clierror::Result<StringsTable> table = ParseStringsText(text);
  if (!table) return clierror::Fail(table.error());
  std::map<std::string, const StringEntry*> remaining = LastByKey(entries);
  auto located = LocateKeys(*table, remaining);
  if (!located) return clierror::Fail(located.error());

  StringsTextUpdate result;
  // Values replaced where they stand, in the order of the text.
  std::vector<TextEdit> edits;
  for (const StringsPair& pair : table->pairs) {
    auto it = remaining.find(pair.key);
    if (it == remaining.end() || !located->contains(pair.key)) continue;
    if (it->second->value != pair.value) {
      edits.push_back(ValueEdit(pair, it->second->value, table->style));
    }
    remaining.erase(it);
    ++result.updated;
  }
  std::string edited = ApplyTextEdits(text, edits);

  const bool ended_with_newline = !text.empty() && text.back() == '\n';
  if (remaining.empty()) {
    result.text = std::move(edited);
    return result;
  }
  // New keys are appended, each after a blank line, at the indent of the first pair.
  std::vector<std::string> lines = SplitLines(edited);
  const std::string cr(LineEndSuffix(lines));
  std::string indent;
  for (const StringsPair& pair : table->pairs) {
    if (pair.key.empty()) continue;
    indent = IndentOfLine(text, pair.key_begin);
    break;
  }
  // New lines end like the table's own; the line they follow gets that end too.
  auto append = [&](std::string line) {
    if (!cr.empty() && !lines.empty() && (lines.back().empty() || lines.back().back() != '\r')) {
      lines.back() += cr;
    }
    lines.push_back(std::move(line));
  };
  for (const auto& [key, entry] : remaining) {
    if (!IsBlank(lines.back())) append("");
    for (std::string& line : FormatStringsEntry(indent, *entry, table->style)) {
      append(std::move(line));
    }
    ++result.added;
  }
  if (!cr.empty() && ended_with_newline) lines.back() += cr;
  result.text = JoinLines(lines, ended_with_newline);
  return result;
}

clierror::Result<unsigned> FileMode(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    return clierror::Fail(platform::SystemError("stat", path, errno));
  }
  return static_cast<unsigned>(st.st_mode & 07777);
}

namespace {

// A table's text as read and its update; none when the file does not exist.
struct EditedTable {
  DecodedText decoded;
  StringsTextUpdate update;
};

clierror::Result<std::optional<EditedTable>> EditTable(const std::string& path,
                                                       const std::vector<StringEntry>& entries) {
  clierror::Result<std::string> bytes = fileutil::ReadFile(path);
  if (!bytes) {
    if (bytes.error().As<clierror::NotFoundDetail>() != nullptr) return std::nullopt;
    return clierror::Fail(bytes.error());
  }
  clierror::Result<DecodedText> decoded = DecodeLocalizationText(*bytes);
  if (!decoded) {
    return clierror::Fail(clierror::Prefix("failed to update " + path, decoded.error()));
  }
  clierror::Result<StringsTextUpdate> update = UpdateStringsText(decoded->text, entries);
  if (!update) return clierror::Fail(clierror::Prefix("failed to update " + path, update.error()));
  return EditedTable{std::move(*decoded), std::move(*update)};
}

}  // namespace

clierror::Result<FileUpdateCounts> UpdateStringsFile(const std::string& path,
                                                     const std::vector<StringEntry>& entries) {
  clierror::Result<std::optional<EditedTable>> edited = EditTable(path, entries);
  if (!edited) return clierror::Fail(edited.error());
  if (!*edited) {
    if (auto written = fileutil::WriteFileSecure(path, GenerateStringsFile(entries),
                                                 fileutil::kSharedFileMode);
        !written) {
      return clierror::Fail(clierror::Prefix("failed to write " + path, written.error()));
    }
    return FileUpdateCounts{.updated = 0, .added = static_cast<int64_t>(LastByKey(entries).size())};
  }
  const EditedTable& table = **edited;
  clierror::Result<unsigned> mode = FileMode(path);
  if (!mode) return clierror::Fail(mode.error());
  if (auto written = fileutil::WriteFileSecure(
          path, EncodeLocalizationData(table.update.text, table.decoded.encoding), *mode);
      !written) {
    return clierror::Fail(clierror::Prefix("failed to write " + path, written.error()));
  }
  return FileUpdateCounts{.updated = table.update.updated, .added = table.update.added};
}

clierror::Status CheckStringsFileUpdate(const std::string& path,
                                        const std::vector<StringEntry>& entries) {
  clierror::Result<std::optional<EditedTable>> edited = EditTable(path, entries);
  if (!edited) return clierror::Fail(edited.error());
  return {};
}

}  // namespace velkorin::frameworks::apple
