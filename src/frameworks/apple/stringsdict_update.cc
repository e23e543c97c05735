// The line-based merge of translated plural forms into an existing .stringsdict file.
#include <algorithm>
#include <optional>
#include <set>

#include "fileutil/fileutil.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/apple/encoding.h"
#include "frameworks/apple/stringsdict.h"

namespace velkorin::frameworks::apple {
namespace {

constexpr std::string_view kFormatKey = "NSStringLocalizedFormatKey";
constexpr std::string_view kValueTypeKey = "NSStringFormatValueTypeKey";
constexpr std::string_view kEmptyString = "<string/>";

std::string_view TrimASCII(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  size_t begin = s.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  size_t end = s.find_last_not_of(kSpace);
  return s.substr(begin, end - begin + 1);
}

std::string LeadingWhitespace(std::string_view line) {
  size_t n = 0;
  while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
  return std::string(line.substr(0, n));
}

size_t Count(std::string_view line, std::string_view what) {
  size_t n = 0;
  for (size_t at = line.find(what); at != std::string_view::npos; at = line.find(what, at + 1)) ++n;
  return n;
}

// The text between the first "<key>" and the first "</key>" after it, unescaped; empty when
// either is missing.
std::string ExtractKeyFromLine(std::string_view line) {
  size_t open = line.find("<key>");
  if (open == std::string_view::npos) return "";
  size_t close = line.find("</key>", open + 5);
  if (close == std::string_view::npos) return "";
  return UnescapeXML(line.substr(open + 5, close - open - 5));
}

// The value of a "<string>...</string>" on one line, unescaped; "<string/>" is the empty value.
std::optional<std::string> ExtractStringFromLine(std::string_view line) {
  size_t open = line.find("<string>");
  if (open != std::string_view::npos) {
    size_t close = line.find("</string>", open + 8);
    if (close != std::string_view::npos)
      return UnescapeXML(line.substr(open + 8, close - open - 8));
  }
  if (line.find(kEmptyString) != std::string_view::npos) return std::string();
  return std::nullopt;
}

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

struct Candidate {
  std::string name{};
  int64_t start = -1;
  int64_t end = -1;
  int64_t depth = 0;
  std::map<std::string, int64_t, std::less<>> form_string_lines{};
  std::vector<std::string> seen_forms{};
  std::string value_dict_indent{};
  std::string form_key_indent{};
  std::string form_string_indent{};
  std::string pending_form{};
  bool has_plural_rule = false;
  bool pending_value_type = false;
  std::string value_type{};
};

std::string RootIndent(const std::vector<std::string>& lines) {
  std::optional<std::string> best{};
  for (const std::string& line : lines) {
    if (!TrimASCII(line).starts_with("<key>")) continue;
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
  Lines(std::vector<std::string> lines, std::string cr) : lines_(std::move(lines)), cr_(cr) {}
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

void EnsureFormatVariables(Lines& lines, std::string_view key, const std::string& member_indent,
                           const std::vector<std::string>& variables) {
  auto blocks = ParseStringsDictBlocks(lines.get());
  auto it = blocks.find(key);
  if (it == blocks.end()) return;
  const StringsDictBlock& block = it->second;
  std::vector<std::string> names = block.plural_variables;
  for (const std::string& v : variables) {
    if (!v.empty() && std::find(names.begin(), names.end(), v) == names.end()) names.push_back(v);
  }
  std::string format = StringsDictFormatWithVariables(block.format_string, names);
  if (format.empty()) return;
  if (block.format_string_line >= 0) {
    // An unchanged format keeps its line as written (entities included).
    if (format == block.format_string) return;
    std::string& line = lines.get()[static_cast<size_t>(block.format_string_line)];
    line = ReplaceXMLStringLine(line, EscapeXML(format));
    return;
  }
  // A format key whose value spans lines cannot be rewritten line-wise; a second one would
  // repeat the key.
  if (block.has_format_key) return;
  std::string key_indent =
      block.format_key_indent.empty() ? member_indent : block.format_key_indent;
  std::string value_indent =
      block.format_value_indent.empty() ? key_indent : block.format_value_indent;
  int64_t at = block.start + 2;
  if (at < 0 || at > lines.size() || at > block.end) at = block.start + 1;
  lines.Insert(at, {key_indent + "<key>" + std::string(kFormatKey) + "</key>",
                    value_indent + "<string>" + EscapeXML(format) + "</string>"});
}

}  // namespace

std::map<std::string, StringsDictBlock, std::less<>> ParseStringsDictBlocks(
    const std::vector<std::string>& lines) {
  std::map<std::string, StringsDictBlock, std::less<>> blocks{};
  int64_t depth = 0;
  std::optional<std::string> key{};
  StringsDictBlock block;
  std::optional<int64_t> entry_depth{};
  bool format_pending = false;
  std::string pending_variable{};
  std::optional<Candidate> candidate{};
  std::vector<Candidate> closed{};
  std::vector<std::string> format_variables{};

  auto take_format = [&](const std::string& value, int64_t i, const std::string& indent) {
    block.format_string = value;
    block.format_string_line = i;
    block.format_value_indent = indent;
    format_variables = ExtractStringsDictFormatVariables(value);
    format_pending = false;
  };

  for (int64_t i = 0; i < static_cast<int64_t>(lines.size()); ++i) {
    const std::string& raw = lines[static_cast<size_t>(i)];
    std::string_view t = TrimASCII(raw);
    const std::string w = LeadingWhitespace(raw);
    const std::string line_key = ExtractKeyFromLine(t);

    // A root member whose value was no dictionary gives way to the next root key.
    if (depth == 1 && !line_key.empty() && (!key || !entry_depth)) {
      key = line_key;
      block = StringsDictBlock{};
      block.start = i;
      pending_variable.clear();
      format_pending = false;
    } else if (key) {
      if (format_pending) {
        if (std::optional<std::string> value = ExtractStringFromLine(t)) take_format(*value, i, w);
      }
      if (candidate && depth == candidate->depth) {
        Candidate& c = *candidate;
        if (t.find("NSStringPluralRuleType") != std::string_view::npos) c.has_plural_rule = true;
        if (IsPluralForm(line_key)) {
          c.form_key_indent = w;
          c.pending_value_type = false;
          c.seen_forms.push_back(line_key);
          if (ExtractStringFromLine(t)) {
            c.form_string_indent = w;
            c.form_string_lines[line_key] = i;
            c.pending_form.clear();
          } else {
            c.pending_form = line_key;
          }
        } else if (line_key == kValueTypeKey) {
          c.pending_form.clear();
          if (std::optional<std::string> value = ExtractStringFromLine(t)) {
            c.value_type = *value;
            c.pending_value_type = false;
          } else {
            c.pending_value_type = true;
          }
        } else if (!line_key.empty()) {
          // The value of a form key is the next line, never a line after another key.
          c.pending_form.clear();
          c.pending_value_type = false;
        } else if (!c.pending_form.empty()) {
          if (ExtractStringFromLine(t)) {
            c.form_string_lines[c.pending_form] = i;
            c.form_string_indent = w;
            c.pending_form.clear();
          }
        } else if (c.pending_value_type) {
          if (std::optional<std::string> value = ExtractStringFromLine(t)) {
            c.value_type = *value;
            c.pending_value_type = false;
          }
        }
      } else if (!candidate && entry_depth && *entry_depth == depth) {
        if (line_key == kFormatKey) {
          block.format_key_indent = w;
          block.has_format_key = true;
          size_t after = t.find("</key>");
          std::optional<std::string> value = ExtractStringFromLine(t.substr(after));
          if (value) {
            take_format(*value, i, w);
          } else {
            format_pending = true;
          }
        } else if (!line_key.empty()) {
          pending_variable = line_key;
        }
      }
    }

    const int64_t opened = static_cast<int64_t>(Count(raw, "<dict>"));
    depth += opened - static_cast<int64_t>(Count(raw, "</dict>"));
    if (key && !entry_depth && opened > 0) entry_depth = depth;
    if (!candidate && !pending_variable.empty() && entry_depth && opened > 0 &&
        depth > *entry_depth) {
      candidate = Candidate{.name = pending_variable, .start = i, .depth = depth};
      candidate->value_dict_indent = w;
      pending_variable.clear();
    }
    if (candidate && depth < candidate->depth) {
      candidate->end = i;
      closed.push_back(std::move(*candidate));
      candidate.reset();
    }
    if (key && entry_depth && depth < *entry_depth) {
      block.end = i;
      std::vector<const Candidate*> ordered;
      auto add = [&](const Candidate& c) {
        if (!c.has_plural_rule) return;
        for (const Candidate* o : ordered) {
          if (o->name == c.name) return;
        }
        ordered.push_back(&c);
      };
      for (const std::string& name : format_variables) {
        for (const Candidate& c : closed) {
          if (c.name == name) add(c);
        }
      }
      for (const Candidate& c : closed) add(c);
      for (const Candidate* c : ordered) {
        block.plural_variables.push_back(c->name);
        StringsDictVariableBlock vb{.start = c->start,
                                    .end = c->end,
                                    .form_string_lines = c->form_string_lines,
                                    .value_dict_indent = c->value_dict_indent,
                                    .form_key_indent = c->form_key_indent,
                                    .form_string_indent = c->form_string_indent,
                                    .value_type = c->value_type};
        for (const std::string& form : c->seen_forms) {
          if (!c->form_string_lines.contains(form)) vb.unplaced_forms.push_back(form);
        }
        block.variable_blocks[c->name] = std::move(vb);
      }
      if (!ordered.empty()) {
        const StringsDictVariableBlock& first = block.variable_blocks[ordered.front()->name];
        block.plural_variable = ordered.front()->name;
        block.value_dict_start = first.start;
        block.value_dict_end = first.end;
        block.value_dict_indent = first.value_dict_indent;
        block.form_key_indent = first.form_key_indent;
        block.form_string_indent = first.form_string_indent;
        block.form_string_lines = first.form_string_lines;
      }
      blocks[*key] = std::move(block);
      key.reset();
      block = StringsDictBlock{};
      entry_depth.reset();
      format_pending = false;
      pending_variable.clear();
      candidate.reset();
      closed.clear();
      format_variables.clear();
    }
  }
  return blocks;
}

StringsDictTextUpdate UpdateStringsDictText(std::string_view text,
                                            const PluralEntriesByKey& entries,
                                            const StringsDictSources& sources) {
  const bool ended_with_newline = !text.empty() && text.back() == '\n';
  std::vector<std::string> split{};
  size_t start = 0;
  while (true) {
    size_t lf = text.find('\n', start);
    split.emplace_back(
        text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  Lines lines(split, std::string(LineEndSuffix(split)));
  StringsDictTextUpdate result;
  const StringsDictSourceEntry no_source;

  auto insert_entry = [&](const std::string& key, const std::vector<StringEntry>& key_entries,
                          const StringsDictSourceEntry& source) {
    lines.Insert(RootEnd(lines.get()),
                 BuildStringsDictEntryLines(RootIndent(lines.get()), key, key_entries, source));
    result.added += static_cast<int64_t>(key_entries.size());
  };

  for (const auto& [key, key_entries] : entries) {
    auto found_source = sources.find(key);
    const StringsDictSourceEntry& source =
        found_source == sources.end() ? no_source : found_source->second;
    auto blocks = ParseStringsDictBlocks(lines.get());
    auto found = blocks.find(key);
    if (found == blocks.end()) {
      insert_entry(key, key_entries, source);
      continue;
    }
    auto grouped = GroupStringsDictEntriesByVariable(key_entries, source, found->second);
    std::vector<std::string> order = StringsDictVariableOrder(grouped, source, found->second);
    EnsureFormatVariables(lines, key, MemberIndent(lines.get(), found->second), order);

    for (const std::string& variable : order) {
      blocks = ParseStringsDictBlocks(lines.get());
      found = blocks.find(key);
      if (found == blocks.end()) {
        insert_entry(key, key_entries, source);
        break;
      }
      const StringsDictBlock& block = found->second;
      const std::vector<StringEntry>& variable_entries = grouped[variable];
      auto vb = block.variable_blocks.find(variable);
      if (vb == block.variable_blocks.end()) {
        std::string value_type;
        if (auto it = source.value_types.find(variable); it != source.value_types.end()) {
          value_type = it->second;
        }
        for (const std::string& name : block.plural_variables) {
          if (!value_type.empty()) break;
          value_type = block.variable_blocks.at(name).value_type;
        }
        int64_t at = block.end >= 1 && block.end < lines.size() ? block.end : RootEnd(lines.get());
        lines.Insert(at, BuildStringsDictVariableLines(MemberIndent(lines.get(), block), variable,
                                                       value_type, variable_entries));
        result.added += static_cast<int64_t>(variable_entries.size());
        continue;
      }

      std::map<std::string, const StringEntry*> by_form;
      for (const StringEntry& e : variable_entries) by_form[e.plural_form] = &e;
      const StringsDictVariableBlock& v = vb->second;
      // Fixed before the first insertion: forms added in one pass stand in front of it.
      const int64_t close = v.end >= 0 && v.end < lines.size() ? v.end : lines.size();
      const std::string key_indent =
          v.form_key_indent.empty() ? v.value_dict_indent + "\t" : v.form_key_indent;
      const std::string string_indent =
          v.form_string_indent.empty() ? key_indent : v.form_string_indent;
      for (const auto& [form, entry] : by_form) {
        if (!IsPluralForm(form)) continue;
        if (auto line = v.form_string_lines.find(form); line != v.form_string_lines.end()) {
          std::string& text_line = lines.get()[static_cast<size_t>(line->second)];
          text_line = ReplaceXMLStringLine(text_line, EscapeXML(entry->value));
          ++result.updated;
          continue;
        }
        // A form whose value spans lines is left alone rather than given a second key.
        if (std::find(v.unplaced_forms.begin(), v.unplaced_forms.end(), form) !=
            v.unplaced_forms.end()) {
          continue;
        }
        lines.Insert(close, {key_indent + "<key>" + form + "</key>",
                             string_indent + "<string>" + EscapeXML(entry->value) + "</string>"});
        ++result.added;
      }
    }
  }

  std::string out{};
  const std::vector<std::string>& joined = lines.get();
  for (size_t i = 0; i < joined.size(); ++i) {
    if (i > 0) out += '\n';
    out += joined[i];
  }
  if (ended_with_newline && (out.empty() || out.back() != '\n')) out += '\n';
  result.text = std::move(out);
  return result;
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
