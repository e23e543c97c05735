// The line-based merge of translated plural forms into an existing .stringsdict file: values are
// replaced on their own lines and what is missing is inserted at fitting places, by the map the
// line scan (stringsdict_lines.h) gives of the file's entries.
#include <algorithm>
#include <optional>
#include <set>

#include "fileutil/fileutil.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/apple/encoding.h"
#include "frameworks/apple/lines.h"
#include "frameworks/apple/stringsdict.h"
#include "frameworks/apple/stringsdict_lines.h"
#include "platform/strings.h"

namespace velkorin::frameworks::apple {
namespace {

constexpr std::string_view kFormatKey = "NSStringLocalizedFormatKey";
constexpr std::string_view kEmptyString = "<string/>";

// `line` with the text of its string element replaced (an empty-element tag gets both tags).
std::string ReplaceXMLStringLine(std::string_view line, std::string_view escaped) {
  size_t open = line.find("<string>");
  if (open != std::string_view::npos) {
    size_t close = line.find("</string>", open + 8);
    if (close != std::string_view::npos) {
      return std::string(line.substr(0, open + 8)) + std::string(escaped) +
             std::string(line.substr(close));
    }
  }
  size_t empty = line.find(kEmptyString);
  if (empty != std::string_view::npos) {
    return std::string(line.substr(0, empty)) + "<string>" + std::string(escaped) + "</string>" +
           std::string(line.substr(empty + kEmptyString.size()));
  }
  return std::string(line);
}

// ---- The merge ----

std::string RootIndent(const std::vector<std::string>& lines) {
  std::optional<std::string> best{};
  for (const std::string& line : lines) {
    if (!platform::TrimSpace(line).starts_with("<key>")) continue;
    std::string indent = LeadingWhitespace(line);
    if (indent.empty()) continue;
    if (!best || indent.size() < best->size()) best = indent;
  }
  return best.value_or("");
}

int64_t RootEnd(const std::vector<std::string>& lines) {
  for (int64_t i = static_cast<int64_t>(lines.size()) - 1; i >= 0; --i) {
    if (lines[static_cast<size_t>(i)].find("</dict>") != std::string::npos) return i;
  }
  return static_cast<int64_t>(lines.size());
}

std::string MemberIndent(const std::vector<std::string>& lines, const StringsDictBlock& block) {
  for (const std::string& name : block.plural_variables) {
    auto it = block.variable_blocks.find(name);
    if (it != block.variable_blocks.end() && !it->second.value_dict_indent.empty()) {
      return it->second.value_dict_indent;
    }
  }
  if (block.start >= 0 && block.start < static_cast<int64_t>(lines.size())) {
    return LeadingWhitespace(lines[static_cast<size_t>(block.start)]) + "\t";
  }
  return "\t\t";
}

// The lines being merged, with the line end new lines take.
class Lines {
 public:
  explicit Lines(std::vector<std::string> lines)
      : lines_(std::move(lines)), cr_(LineEndSuffix(lines_)) {}
  std::vector<std::string>& get() { return lines_; }
  int64_t size() const { return static_cast<int64_t>(lines_.size()); }

  void Insert(int64_t at, std::vector<std::string> block) {
    if (at < 0 || at > size()) at = size();
    if (!cr_.empty()) {
      for (std::string& line : block) line += cr_;
      // Lines appended after the text's last line make it a line of its own.
      if (at == size() && at > 0 && !lines_.back().ends_with(cr_) && !lines_.back().empty()) {
        lines_.back() += cr_;
      }
    }
    lines_.insert(lines_.begin() + at, std::make_move_iterator(block.begin()),
                  std::make_move_iterator(block.end()));
  }

 private:
  std::vector<std::string> lines_{};
  std::string cr_{};
};

// The value type a variable added to `block` declares: the source's, else that of the first of
// the block's variables declaring one.
std::string NewVariableValueType(const StringsDictSourceEntry& source,
                                 const StringsDictBlock& block, const std::string& variable) {
  std::string value_type;
  if (auto it = source.value_types.find(variable); it != source.value_types.end()) {
    value_type = it->second;
  }
  for (const std::string& name : block.plural_variables) {
    if (!value_type.empty()) break;
    value_type = block.variable_blocks.at(name).value_type;
  }
  return value_type;
}

// Merges the entries of one key after another into the lines of a file. The file's entries are
// scanned afresh before each change that needs their places, since an insertion moves the lines
// below it.
class StringsDictMerge {
 public:
  explicit StringsDictMerge(std::string_view text)
      : ended_with_newline_(!text.empty() && text.back() == '\n'), lines_(SplitLines(text)) {}

  // Replaces the forms `entries` holds where they stand and adds the rest: the whole entry when
  // the file lacks the key, a variable's dictionary when the entry lacks it, single forms.
  void MergeKey(const std::string& key, const std::vector<StringEntry>& entries,
                const StringsDictSourceEntry& source);

  StringsDictTextUpdate Finish() {
    return {
        .text = JoinLines(lines_.get(), ended_with_newline_), .updated = updated_, .added = added_};
  }

 private:
  std::optional<StringsDictBlock> FindEntry(std::string_view key);
  void AppendEntry(const std::string& key, const std::vector<StringEntry>& entries,
                   const StringsDictSourceEntry& source);
  void EnsureFormatVariables(std::string_view key, const std::string& member_indent,
                             const std::vector<std::string>& variables);
  void AddVariable(const StringsDictBlock& block, const std::string& variable,
                   const std::vector<StringEntry>& entries, const StringsDictSourceEntry& source);
  void MergeForms(const StringsDictVariableBlock& variable,
                  const std::vector<StringEntry>& entries);

  const bool ended_with_newline_;
  Lines lines_;
  int64_t updated_ = 0;
  int64_t added_ = 0;
};

void StringsDictMerge::MergeKey(const std::string& key, const std::vector<StringEntry>& entries,
                                const StringsDictSourceEntry& source) {
  std::optional<StringsDictBlock> block = FindEntry(key);
  if (!block) {
    AppendEntry(key, entries, source);
    return;
  }
  auto grouped = GroupStringsDictEntriesByVariable(entries, source, *block);
  const std::vector<std::string> order = StringsDictVariableOrder(grouped, source, *block);
  EnsureFormatVariables(key, MemberIndent(lines_.get(), *block), order);
  for (const std::string& variable : order) {
    block = FindEntry(key);
    if (!block) {
      AppendEntry(key, entries, source);
      return;
    }
    const std::vector<StringEntry>& variable_entries = grouped[variable];
    auto found = block->variable_blocks.find(variable);
    if (found == block->variable_blocks.end()) {
      AddVariable(*block, variable, variable_entries, source);
    } else {
      MergeForms(found->second, variable_entries);
    }
  }
}

std::optional<StringsDictBlock> StringsDictMerge::FindEntry(std::string_view key) {
  auto blocks = ParseStringsDictBlocks(lines_.get());
  auto found = blocks.find(key);
  if (found == blocks.end()) return std::nullopt;
  return std::move(found->second);
}

void StringsDictMerge::AppendEntry(const std::string& key, const std::vector<StringEntry>& entries,
                                   const StringsDictSourceEntry& source) {
  lines_.Insert(RootEnd(lines_.get()),
                BuildStringsDictEntryLines(RootIndent(lines_.get()), key, entries, source));
  added_ += static_cast<int64_t>(entries.size());
}

// Makes the entry's format name every variable of `variables`: its line rewritten, or a format
// key inserted where the entry has none.
void StringsDictMerge::EnsureFormatVariables(std::string_view key, const std::string& member_indent,
                                             const std::vector<std::string>& variables) {
  std::optional<StringsDictBlock> block = FindEntry(key);
  if (!block) return;
  std::vector<std::string> names = block->plural_variables;
  for (const std::string& v : variables) {
    if (!v.empty() && std::find(names.begin(), names.end(), v) == names.end()) names.push_back(v);
  }
  std::string format = StringsDictFormatWithVariables(block->format_string, names);
  if (format.empty()) return;
  if (block->format_string_line >= 0) {
    // An unchanged format keeps its line as written (entities included).
    if (format == block->format_string) return;
    std::string& line = lines_.get()[static_cast<size_t>(block->format_string_line)];
    line = ReplaceXMLStringLine(line, EscapeXML(format));
    return;
  }
  // A format key whose value spans lines cannot be rewritten line-wise; a second one would
  // repeat the key.
  if (block->has_format_key) return;
  std::string key_indent =
      block->format_key_indent.empty() ? member_indent : block->format_key_indent;
  std::string value_indent =
      block->format_value_indent.empty() ? key_indent : block->format_value_indent;
  int64_t at = block->start + 2;
  if (at < 0 || at > lines_.size() || at > block->end) at = block->start + 1;
  lines_.Insert(at, {key_indent + "<key>" + std::string(kFormatKey) + "</key>",
                     value_indent + "<string>" + EscapeXML(format) + "</string>"});
}

// Inserts the dictionary of a variable the entry lacks, before the entry's end.
void StringsDictMerge::AddVariable(const StringsDictBlock& block, const std::string& variable,
                                   const std::vector<StringEntry>& entries,
                                   const StringsDictSourceEntry& source) {
  const std::string value_type = NewVariableValueType(source, block, variable);
  int64_t at = block.end >= 1 && block.end < lines_.size() ? block.end : RootEnd(lines_.get());
  lines_.Insert(at, BuildStringsDictVariableLines(MemberIndent(lines_.get(), block), variable,
                                                  value_type, entries));
  added_ += static_cast<int64_t>(entries.size());
}

// Replaces the value of each form the variable's dictionary holds on one line, and inserts the
// forms it lacks before its end (a later entry of one form wins).
void StringsDictMerge::MergeForms(const StringsDictVariableBlock& variable,
                                  const std::vector<StringEntry>& entries) {
  std::map<std::string, const StringEntry*> by_form;
  for (const StringEntry& e : entries) by_form[e.plural_form] = &e;
  // Fixed before the first insertion: forms added in one pass stand in front of it.
  const int64_t close =
      variable.end >= 0 && variable.end < lines_.size() ? variable.end : lines_.size();
  const std::string key_indent = variable.form_key_indent.empty()
                                     ? variable.value_dict_indent + "\t"
                                     : variable.form_key_indent;
  const std::string string_indent =
      variable.form_string_indent.empty() ? key_indent : variable.form_string_indent;
  for (const auto& [form, entry] : by_form) {
    if (!IsPluralForm(form)) continue;
    if (auto line = variable.form_string_lines.find(form);
        line != variable.form_string_lines.end()) {
      std::string& text_line = lines_.get()[static_cast<size_t>(line->second)];
      text_line = ReplaceXMLStringLine(text_line, EscapeXML(entry->value));
      ++updated_;
      continue;
    }
    // A form whose value spans lines is left alone rather than given a second key.
    if (std::find(variable.unplaced_forms.begin(), variable.unplaced_forms.end(), form) !=
        variable.unplaced_forms.end()) {
      continue;
    }
    lines_.Insert(close, {key_indent + "<key>" + form + "</key>",
                          string_indent + "<string>" + EscapeXML(entry->value) + "</string>"});
    ++added_;
  }
}

}  // namespace

StringsDictTextUpdate UpdateStringsDictText(std::string_view text,
                                            const PluralEntriesByKey& entries,
                                            const StringsDictSources& sources) {
  const StringsDictSourceEntry no_source;
  StringsDictMerge merge(text);
  for (const auto& [key, key_entries] : entries) {
    auto source = sources.find(key);
    merge.MergeKey(key, key_entries, source == sources.end() ? no_source : source->second);
  }
  return merge.Finish();
}

clierror::Result<FileUpdateCounts> UpdateStringsDictFile(const std::string& path,
                                                         const PluralEntriesByKey& entries,
                                                         const StringsDictSources& sources) {
  clierror::Result<std::string> bytes = fileutil::ReadFile(path);
  if (!bytes) {
    if (bytes.error().As<clierror::NotFoundDetail>() == nullptr) {
      return clierror::Fail(bytes.error());
    }
    if (auto written = fileutil::WriteFileSecure(path, GenerateStringsDictFile(entries, sources),
                                                 fileutil::kSharedFileMode);
        !written) {
      return clierror::Fail(clierror::Prefix("failed to write " + path, written.error()));
    }
    int64_t added = 0;
    for (const auto& [key, key_entries] : entries)
      added += static_cast<int64_t>(key_entries.size());
    return FileUpdateCounts{.updated = 0, .added = added};
  }
  DecodedText decoded = DecodeLocalizationData(*bytes);
  StringsDictTextUpdate update = UpdateStringsDictText(decoded.text, entries, sources);
  clierror::Result<unsigned> mode = FileMode(path);
  if (!mode) return clierror::Fail(mode.error());
  if (auto written = fileutil::WriteFileSecure(
          path, EncodeLocalizationData(update.text, decoded.encoding), *mode);
      !written) {
    return clierror::Fail(clierror::Prefix("failed to write " + path, written.error()));
  }
  return FileUpdateCounts{.updated = update.updated, .added = update.added};
}

}  // namespace velkorin::frameworks::apple
