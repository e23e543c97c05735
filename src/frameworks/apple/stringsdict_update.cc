// The line-based merge of translated plural forms and formats into an existing .stringsdict
// file: values are replaced on their own lines and what is missing is inserted at fitting
// places, by the map the line scan (stringsdict_lines.h) gives of the file's entries. The file
// is scanned once; every change is kept against its lines as they were read and applied at the
// end, so a merge of many keys stays linear in the file's size.
#include <algorithm>
#include <optional>
#include <set>

#include "fileutil/fileutil.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/apple/encoding.h"
#include "frameworks/apple/lines.h"
#include "frameworks/apple/plist_reader.h"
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

// The lines of a file as read, with the changes to make to them: lines replaced and lines
// inserted before a line (or at the end), in the order they were asked for.
class LineEdits {
 public:
  explicit LineEdits(std::vector<std::string> lines)
      : lines_(std::move(lines)),
        cr_(LineEndSuffix(lines_)),
        replaced_(lines_.size()),
        inserted_(lines_.size() + 1) {}

  const std::vector<std::string>& original() const { return lines_; }
  int64_t size() const { return static_cast<int64_t>(lines_.size()); }

  // The text of line `i` with the replacements made so far.
  const std::string& Line(int64_t i) const {
    const auto& replaced = replaced_[static_cast<size_t>(i)];
    return replaced ? *replaced : lines_[static_cast<size_t>(i)];
  }
  void Replace(int64_t i, std::string text) { replaced_[static_cast<size_t>(i)] = std::move(text); }

  void Insert(int64_t at, std::vector<std::string> block) {
    if (at < 0 || at > size()) at = size();
    std::vector<std::string>& before = inserted_[static_cast<size_t>(at)];
    for (std::string& line : block) before.push_back(line + cr_);
  }

  std::vector<std::string> Finish() && {
    std::vector<std::string> out;
    for (size_t i = 0; i <= lines_.size(); ++i) {
      for (std::string& line : inserted_[i]) out.push_back(std::move(line));
      if (i == lines_.size()) break;
      out.push_back(replaced_[i] ? std::move(*replaced_[i]) : std::move(lines_[i]));
    }
    // Lines appended after the text's last line make it a line of its own.
    const size_t appended = inserted_.back().size();
    if (!cr_.empty() && appended > 0 && !lines_.empty()) {
      std::string& last = out[out.size() - appended - 1];
      if (!last.empty() && !last.ends_with(cr_)) last += cr_;
    }
    return out;
  }

 private:
  std::vector<std::string> lines_;
  std::string cr_;
  std::vector<std::optional<std::string>> replaced_;
  std::vector<std::vector<std::string>> inserted_;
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

// Merges the entries of one key after another into the lines of a file, by the one map of its
// entries the line scan gives.
class StringsDictMerge {
 public:
  explicit StringsDictMerge(std::string_view text)
      : ended_with_newline_(!text.empty() && text.back() == '\n'),
        lines_(SplitLines(text)),
        blocks_(ParseStringsDictBlocks(lines_.original())) {}

  // Replaces the forms `entries` holds, and the format when `format` is given, where they stand
  // and adds the rest: the whole entry when the file lacks the key, a variable's dictionary when
  // the entry lacks it, single forms.
  void MergeKey(const std::string& key, const std::vector<StringEntry>& entries,
                const StringsDictSourceEntry& source, const std::string* format);

  StringsDictTextUpdate Finish() && {
    return {.text = JoinLines(std::move(lines_).Finish(), ended_with_newline_),
            .updated = updated_,
            .added = added_,
            .unplaced = std::move(unplaced_)};
  }

 private:
  void AppendEntry(const std::string& key, const std::vector<StringEntry>& entries,
                   const StringsDictSourceEntry& source);
  void SetFormat(const std::string& key, const StringsDictBlock& block,
                 const std::vector<std::string>& variables, const std::string* format);
  void AddVariable(const StringsDictBlock& block, const std::string& variable,
                   const std::vector<StringEntry>& entries, const StringsDictSourceEntry& source);
  void MergeForms(const StringsDictVariableBlock& variable,
                  const std::vector<StringEntry>& entries);

  const bool ended_with_newline_;
  LineEdits lines_;
  const std::map<std::string, StringsDictBlock, std::less<>> blocks_;
  int64_t updated_ = 0;
  int64_t added_ = 0;
  std::vector<std::string> unplaced_{};
};

void StringsDictMerge::MergeKey(const std::string& key, const std::vector<StringEntry>& entries,
                                const StringsDictSourceEntry& source, const std::string* format) {
  auto found = blocks_.find(key);
  if (found == blocks_.end()) {
    if (entries.empty()) {
      // A format alone would make an entry whose variables say nothing.
      unplaced_.push_back(MakeStringsDictFormatKey(key));
      return;
    }
    StringsDictSourceEntry shape = source;
    if (format != nullptr) shape.format = *format;
    AppendEntry(key, entries, shape);
    if (format != nullptr) ++added_;
    return;
  }
  const StringsDictBlock& block = found->second;
  auto grouped = GroupStringsDictEntriesByVariable(entries, source, block);
  // The source's blank variables the entry lacks are copied, so that the format names none that
  // is not defined; they hold no translation and count as none.
  const std::string& target_format =
      format != nullptr ? *format
                        : (block.format_string.empty() ? source.format : block.format_string);
  const std::vector<std::string> blank =
      AddBlankStringsDictVariables(grouped, source, target_format, block.plural_variables);
  const std::vector<std::string> order = StringsDictVariableOrder(grouped, source, block);
  SetFormat(key, block, order, format);
  for (const std::string& variable : order) {
    const std::vector<StringEntry>& variable_entries = grouped[variable];
    auto variable_block = block.variable_blocks.find(variable);
    if (variable_block == block.variable_blocks.end()) {
      const int64_t added_before = added_;
      AddVariable(block, variable, variable_entries, source);
      if (std::find(blank.begin(), blank.end(), variable) != blank.end()) added_ = added_before;
    } else {
      MergeForms(variable_block->second, variable_entries);
    }
  }
}

void StringsDictMerge::AppendEntry(const std::string& key, const std::vector<StringEntry>& entries,
                                   const StringsDictSourceEntry& source) {
  lines_.Insert(RootEnd(lines_.original()),
                BuildStringsDictEntryLines(RootIndent(lines_.original()), key, entries, source));
  added_ += static_cast<int64_t>(entries.size());
}

// Makes the entry's format the translated `format` (when given) and name every variable of
// `variables`: its line rewritten, or a format key inserted where the entry has none.
void StringsDictMerge::SetFormat(const std::string& key, const StringsDictBlock& block,
                                 const std::vector<std::string>& variables,
                                 const std::string* format) {
  std::vector<std::string> names = block.plural_variables;
  for (const std::string& v : variables) {
    if (!v.empty() && std::find(names.begin(), names.end(), v) == names.end()) names.push_back(v);
  }
  const std::string base = format != nullptr ? *format : block.format_string;
  std::string completed = StringsDictFormatWithVariables(base, names);
  if (completed.empty()) return;
  if (block.format_string_line >= 0) {
    if (format != nullptr) ++(block.format_string.empty() ? added_ : updated_);
    // An unchanged format keeps its line as written (entities included).
    if (completed == block.format_string) return;
    const int64_t line = block.format_string_line;
    lines_.Replace(line, ReplaceXMLStringLine(lines_.Line(line), EscapeXML(completed)));
    return;
  }
  // A format key whose value spans lines cannot be rewritten line-wise; a second one would
  // repeat the key.
  if (block.has_format_key) {
    if (format != nullptr) unplaced_.push_back(MakeStringsDictFormatKey(key));
    return;
  }
  const std::string key_indent = block.format_key_indent.empty()
                                     ? MemberIndent(lines_.original(), block)
                                     : block.format_key_indent;
  const std::string value_indent =
      block.format_value_indent.empty() ? key_indent : block.format_value_indent;
  int64_t at = block.start + 2;
  if (at < 0 || at > lines_.size() || at > block.end) at = block.start + 1;
  lines_.Insert(at, {key_indent + "<key>" + std::string(kFormatKey) + "</key>",
                     value_indent + "<string>" + EscapeXML(completed) + "</string>"});
  if (format != nullptr) ++added_;
}

// Inserts the dictionary of a variable the entry lacks, before the entry's end.
void StringsDictMerge::AddVariable(const StringsDictBlock& block, const std::string& variable,
                                   const std::vector<StringEntry>& entries,
                                   const StringsDictSourceEntry& source) {
  const std::string value_type = NewVariableValueType(source, block, variable);
  int64_t at = block.end >= 1 && block.end < lines_.size() ? block.end : RootEnd(lines_.original());
  lines_.Insert(at, BuildStringsDictVariableLines(MemberIndent(lines_.original(), block), variable,
                                                  value_type, entries));
  added_ += static_cast<int64_t>(entries.size());
}

// Replaces the value of each form the variable's dictionary holds on one line, and inserts the
// forms it lacks before its end (a later entry of one form wins).
void StringsDictMerge::MergeForms(const StringsDictVariableBlock& variable,
                                  const std::vector<StringEntry>& entries) {
  std::map<std::string, const StringEntry*> by_form;
  for (const StringEntry& e : entries) by_form[e.plural_form] = &e;
  const int64_t close =
      variable.end >= 0 && variable.end < lines_.size() ? variable.end : lines_.size();
  const std::string key_indent = variable.form_key_indent.empty()
                                     ? variable.value_dict_indent + "\t"
                                     : variable.form_key_indent;
  const std::string string_indent =
      variable.form_string_indent.empty() ? key_indent : variable.form_string_indent;
  // Forms added in one pass stand after those present, last name first.
  std::vector<std::string> added;
  for (const auto& [form, entry] : by_form) {
    if (!IsPluralForm(form)) continue;
    if (auto line = variable.form_string_lines.find(form);
        line != variable.form_string_lines.end()) {
      lines_.Replace(line->second,
                     ReplaceXMLStringLine(lines_.Line(line->second), EscapeXML(entry->value)));
      ++updated_;
      continue;
    }
    // A form whose value spans lines is left alone rather than given a second key.
    if (std::find(variable.unplaced_forms.begin(), variable.unplaced_forms.end(), form) !=
        variable.unplaced_forms.end()) {
      unplaced_.push_back(UniqueID(*entry));
      continue;
    }
    added.insert(added.begin(),
                 {key_indent + "<key>" + form + "</key>",
                  string_indent + "<string>" + EscapeXML(entry->value) + "</string>"});
    ++added_;
  }
  if (!added.empty()) lines_.Insert(close, std::move(added));
}

// The keys `entries` and `formats` write, each once, in byte order.
std::set<std::string, std::less<>> KeysWritten(const PluralEntriesByKey& entries,
                                               const StringsDictFormats& formats) {
  std::set<std::string, std::less<>> keys;
  for (const auto& [key, key_entries] : entries) keys.insert(key);
  for (const auto& [key, format] : formats) keys.insert(key);
  return keys;
}

// The file's text must read as a .stringsdict, and its root dictionary hold each key written
// once: the line scan could reach only one of two entries of a key.
clierror::Status CheckTarget(std::string_view text,
                             const std::set<std::string, std::less<>>& keys) {
  clierror::Result<PlistValue> root = ParsePlist(text);
  if (!root) return clierror::Fail(root.error());
  if (auto read = StringsDictEntries(*root, "", StringsDictReading::kTarget); !read) {
    return clierror::Fail(read.error());
  }
  std::map<std::string_view, int64_t> seen;
  for (const PlistMember& member : root->members) {
    if (!keys.contains(member.key)) continue;
    auto [it, fresh] = seen.emplace(member.key, member.line);
    if (!fresh) {
      return clierror::Fail(clierror::Plain(
          "key " + platform::Quote(member.key) + " is defined twice (lines " +
          std::to_string(it->second) + " and " + std::to_string(member.line) + ")"));
    }
  }
  return {};
}

int64_t CountEntries(const PluralEntriesByKey& entries) {
  int64_t count = 0;
  for (const auto& [key, key_entries] : entries) count += static_cast<int64_t>(key_entries.size());
  return count;
}

// What a target that does not exist yet takes: the formats of keys that have forms too.
std::vector<std::string> FormatsWithoutForms(const PluralEntriesByKey& entries,
                                             const StringsDictFormats& formats) {
  std::vector<std::string> unplaced;
  for (const auto& [key, format] : formats) {
    if (!entries.contains(key)) unplaced.push_back(MakeStringsDictFormatKey(key));
  }
  return unplaced;
}

}  // namespace

clierror::Result<StringsDictTextUpdate> UpdateStringsDictText(std::string_view text,
                                                              const PluralEntriesByKey& entries,
                                                              const StringsDictSources& sources,
                                                              const StringsDictFormats& formats) {
  const std::set<std::string, std::less<>> keys = KeysWritten(entries, formats);
  if (auto checked = CheckTarget(text, keys); !checked) return clierror::Fail(checked.error());
  const StringsDictSourceEntry no_source;
  const std::vector<StringEntry> no_entries;
  StringsDictMerge merge(text);
  for (const std::string& key : keys) {
    auto source = sources.find(key);
    auto key_entries = entries.find(key);
    auto format = formats.find(key);
    merge.MergeKey(key, key_entries == entries.end() ? no_entries : key_entries->second,
                   source == sources.end() ? no_source : source->second,
                   format == formats.end() ? nullptr : &format->second);
  }
  return std::move(merge).Finish();
}

namespace {

// A file's text as read and its merge; none when the file does not exist.
struct MergedFile {
  DecodedText decoded;
  StringsDictTextUpdate update;
};

clierror::Result<std::optional<MergedFile>> MergeFile(const std::string& path,
                                                      const PluralEntriesByKey& entries,
                                                      const StringsDictSources& sources,
                                                      const StringsDictFormats& formats) {
  clierror::Result<std::string> bytes = fileutil::ReadFile(path);
  if (!bytes) {
    if (bytes.error().As<clierror::NotFoundDetail>() != nullptr) return std::nullopt;
    return clierror::Fail(bytes.error());
  }
  clierror::Result<DecodedText> decoded = DecodeLocalizationText(*bytes);
  if (!decoded) {
    return clierror::Fail(clierror::Prefix("failed to update " + path, decoded.error()));
  }
  clierror::Result<StringsDictTextUpdate> update =
      UpdateStringsDictText(decoded->text, entries, sources, formats);
  if (!update) return clierror::Fail(clierror::Prefix("failed to update " + path, update.error()));
  return MergedFile{std::move(*decoded), std::move(*update)};
}

}  // namespace

clierror::Result<FileUpdateCounts> UpdateStringsDictFile(const std::string& path,
                                                         const PluralEntriesByKey& entries,
                                                         const StringsDictSources& sources,
                                                         const StringsDictFormats& formats) {
  clierror::Result<std::optional<MergedFile>> merged = MergeFile(path, entries, sources, formats);
  if (!merged) return clierror::Fail(merged.error());
  if (!*merged) {
    FileUpdateCounts counts{.updated = 0,
                            .added = CountEntries(entries),
                            .unplaced = FormatsWithoutForms(entries, formats)};
    if (entries.empty()) return counts;
    if (auto written = fileutil::WriteFileSecure(
            path, GenerateStringsDictFile(entries, sources, formats), fileutil::kSharedFileMode);
        !written) {
      return clierror::Fail(clierror::Prefix("failed to write " + path, written.error()));
    }
    for (const auto& [key, format] : formats) counts.added += entries.contains(key) ? 1 : 0;
    return counts;
  }
  MergedFile& file = **merged;
  clierror::Result<unsigned> mode = FileMode(path);
  if (!mode) return clierror::Fail(mode.error());
  if (auto written = fileutil::WriteFileSecure(
          path, EncodeLocalizationData(file.update.text, file.decoded.encoding), *mode);
      !written) {
    return clierror::Fail(clierror::Prefix("failed to write " + path, written.error()));
  }
  return FileUpdateCounts{.updated = file.update.updated,
                          .added = file.update.added,
                          .unplaced = std::move(file.update.unplaced)};
}

clierror::Result<std::vector<std::string>> CheckStringsDictFileUpdate(
    const std::string& path, const PluralEntriesByKey& entries, const StringsDictSources& sources,
    const StringsDictFormats& formats) {
  clierror::Result<std::optional<MergedFile>> merged = MergeFile(path, entries, sources, formats);
  if (!merged) return clierror::Fail(merged.error());
  if (!*merged) return FormatsWithoutForms(entries, formats);
  return std::move((*merged)->update.unplaced);
}

}  // namespace velkorin::frameworks::apple
