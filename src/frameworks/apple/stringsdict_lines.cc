#include "frameworks/apple/stringsdict_lines.h"

#include <algorithm>
#include <optional>

#include "frameworks/adapter_helpers.h"
#include "frameworks/apple/lines.h"
#include "platform/strings.h"

namespace velkorin::frameworks::apple {
namespace {

constexpr std::string_view kFormatKey = "NSStringLocalizedFormatKey";
constexpr std::string_view kValueTypeKey = "NSStringFormatValueTypeKey";
constexpr std::string_view kEmptyString = "<string/>";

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

// One plural variable's dictionary while the scan reads it.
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

// The map of a closed variable dictionary.
StringsDictVariableBlock VariableBlockOf(const Candidate& c) {
  StringsDictVariableBlock block{.start = c.start,
                                 .end = c.end,
                                 .form_string_lines = c.form_string_lines,
                                 .value_dict_indent = c.value_dict_indent,
                                 .form_key_indent = c.form_key_indent,
                                 .form_string_indent = c.form_string_indent,
                                 .value_type = c.value_type};
  for (const std::string& form : c.seen_forms) {
    if (!c.form_string_lines.contains(form)) block.unplaced_forms.push_back(form);
  }
  return block;
}

// One line as the scan reads it.
struct ScannedLine {
  int64_t index = 0;
  std::string_view trimmed{};
  std::string indent{};
  // The text of the line's key element ("" when it has none).
  std::string key{};
};

// Reads the root entries of a file line by line. The depth of nested dictionaries tells where an
// entry and each of its variable dictionaries begin and end; an entry is stored when its
// dictionary closes.
class BlockScanner {
 public:
  void Read(int64_t index, const std::string& raw);
  std::map<std::string, StringsDictBlock, std::less<>> TakeBlocks() { return std::move(blocks_); }

 private:
  void StartEntry(const ScannedLine& line);
  void TakeFormat(const std::string& value, const ScannedLine& line);
  void ReadEntryMember(const ScannedLine& line);
  void ReadVariableMember(const ScannedLine& line);
  int64_t TrackDepth(const std::string& raw);
  void OpenOrCloseVariable(int64_t opened, const ScannedLine& line);
  std::vector<const Candidate*> PluralVariablesInOrder() const;
  void FinishEntry(int64_t end);

  std::map<std::string, StringsDictBlock, std::less<>> blocks_{};
  int64_t depth_ = 0;
  // The root key whose entry is being read, its map so far and the depth of its dictionary.
  std::optional<std::string> key_{};
  StringsDictBlock block_{};
  std::optional<int64_t> entry_depth_{};
  // The format key was seen; its value is on a later line.
  bool format_pending_ = false;
  std::vector<std::string> format_variables_{};
  // A member key of the entry whose value may be a variable dictionary.
  std::string pending_variable_{};
  std::optional<Candidate> candidate_{};
  std::vector<Candidate> closed_{};
};

void BlockScanner::Read(int64_t index, const std::string& raw) {
  const std::string_view trimmed = platform::TrimSpace(raw);
  const ScannedLine line{.index = index,
                         .trimmed = trimmed,
                         .indent = LeadingWhitespace(raw),
                         .key = ExtractKeyFromLine(trimmed)};
  // A root member whose value was no dictionary gives way to the next root key.
  if (depth_ == 1 && !line.key.empty() && (!key_ || !entry_depth_)) {
    StartEntry(line);
  } else if (key_) {
    if (format_pending_) {
      if (std::optional<std::string> value = ExtractStringFromLine(line.trimmed)) {
        TakeFormat(*value, line);
      }
    }
    if (candidate_ && depth_ == candidate_->depth) {
      ReadVariableMember(line);
    } else if (!candidate_ && entry_depth_ && *entry_depth_ == depth_) {
      ReadEntryMember(line);
    }
  }
  OpenOrCloseVariable(TrackDepth(raw), line);
  if (key_ && entry_depth_ && depth_ < *entry_depth_) FinishEntry(index);
}

void BlockScanner::StartEntry(const ScannedLine& line) {
  key_ = line.key;
  block_ = StringsDictBlock{};
  block_.start = line.index;
  pending_variable_.clear();
  format_pending_ = false;
}

void BlockScanner::TakeFormat(const std::string& value, const ScannedLine& line) {
  block_.format_string = value;
  block_.format_string_line = line.index;
  block_.format_value_indent = line.indent;
  format_variables_ = ExtractStringsDictFormatVariables(value);
  format_pending_ = false;
}

// A line right inside the entry's dictionary: the format key (with its value on the same line
// or a later one), or the key of another member.
void BlockScanner::ReadEntryMember(const ScannedLine& line) {
  if (line.key == kFormatKey) {
    block_.format_key_indent = line.indent;
    block_.has_format_key = true;
    const size_t after = line.trimmed.find("</key>");
    if (std::optional<std::string> value = ExtractStringFromLine(line.trimmed.substr(after))) {
      TakeFormat(*value, line);
    } else {
      format_pending_ = true;
    }
  } else if (!line.key.empty()) {
    pending_variable_ = line.key;
  }
}

// A line right inside a variable's dictionary: its rule type, a form key (with its value on the
// same line or the next), its value type, or the value a key before it waits for.
void BlockScanner::ReadVariableMember(const ScannedLine& line) {
  Candidate& c = *candidate_;
  if (line.trimmed.find("NSStringPluralRuleType") != std::string_view::npos) {
    c.has_plural_rule = true;
  }
  if (IsPluralForm(line.key)) {
    c.form_key_indent = line.indent;
    c.pending_value_type = false;
    c.seen_forms.push_back(line.key);
    if (ExtractStringFromLine(line.trimmed)) {
      c.form_string_indent = line.indent;
      c.form_string_lines[line.key] = line.index;
      c.pending_form.clear();
    } else {
      c.pending_form = line.key;
    }
  } else if (line.key == kValueTypeKey) {
    c.pending_form.clear();
    if (std::optional<std::string> value = ExtractStringFromLine(line.trimmed)) {
      c.value_type = *value;
      c.pending_value_type = false;
    } else {
      c.pending_value_type = true;
    }
  } else if (!line.key.empty()) {
    // The value of a form key is the next line, never a line after another key.
    c.pending_form.clear();
    c.pending_value_type = false;
  } else if (!c.pending_form.empty()) {
    if (ExtractStringFromLine(line.trimmed)) {
      c.form_string_lines[c.pending_form] = line.index;
      c.form_string_indent = line.indent;
      c.pending_form.clear();
    }
  } else if (c.pending_value_type) {
    if (std::optional<std::string> value = ExtractStringFromLine(line.trimmed)) {
      c.value_type = *value;
      c.pending_value_type = false;
    }
  }
}

// Follows the dictionaries the line opens and closes; the entry's own dictionary is the first
// one opened after its key. Returns the number opened.
int64_t BlockScanner::TrackDepth(const std::string& raw) {
  const int64_t opened = static_cast<int64_t>(Count(raw, "<dict>"));
  depth_ += opened - static_cast<int64_t>(Count(raw, "</dict>"));
  if (key_ && !entry_depth_ && opened > 0) entry_depth_ = depth_;
  return opened;
}

// A dictionary opened after a member key inside the entry is that variable's; it closes when
// the depth falls below its own.
void BlockScanner::OpenOrCloseVariable(int64_t opened, const ScannedLine& line) {
  if (!candidate_ && !pending_variable_.empty() && entry_depth_ && opened > 0 &&
      depth_ > *entry_depth_) {
    candidate_ = Candidate{.name = pending_variable_, .start = line.index, .depth = depth_};
    candidate_->value_dict_indent = line.indent;
    pending_variable_.clear();
  }
  if (candidate_ && depth_ < candidate_->depth) {
    candidate_->end = line.index;
    closed_.push_back(std::move(*candidate_));
    candidate_.reset();
  }
}

// The closed dictionaries with a plural rule, each name once: those the format names, in its
// order, then the others in file order.
std::vector<const Candidate*> BlockScanner::PluralVariablesInOrder() const {
  std::vector<const Candidate*> ordered;
  auto add = [&](const Candidate& c) {
    if (!c.has_plural_rule) return;
    for (const Candidate* o : ordered) {
      if (o->name == c.name) return;
    }
    ordered.push_back(&c);
  };
  for (const std::string& name : format_variables_) {
    for (const Candidate& c : closed_) {
      if (c.name == name) add(c);
    }
  }
  for (const Candidate& c : closed_) add(c);
  return ordered;
}

// Stores the entry whose dictionary closed on line `end` (a key that stands twice keeps its
// later entry) and starts afresh.
void BlockScanner::FinishEntry(int64_t end) {
  block_.end = end;
  const std::vector<const Candidate*> ordered = PluralVariablesInOrder();
  for (const Candidate* c : ordered) {
    block_.plural_variables.push_back(c->name);
    block_.variable_blocks[c->name] = VariableBlockOf(*c);
  }
  if (!ordered.empty()) {
    const StringsDictVariableBlock& first = block_.variable_blocks[ordered.front()->name];
    block_.plural_variable = ordered.front()->name;
    block_.value_dict_start = first.start;
    block_.value_dict_end = first.end;
    block_.value_dict_indent = first.value_dict_indent;
    block_.form_key_indent = first.form_key_indent;
    block_.form_string_indent = first.form_string_indent;
    block_.form_string_lines = first.form_string_lines;
  }
  blocks_[*key_] = std::move(block_);
  key_.reset();
  block_ = StringsDictBlock{};
  entry_depth_.reset();
  format_pending_ = false;
  pending_variable_.clear();
  candidate_.reset();
  closed_.clear();
  format_variables_.clear();
}

}  // namespace

std::string EscapeXML(std::string_view text) {
  std::string out{};
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

std::string UnescapeXML(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}, {"&quot;", '"'}, {"&amp;", '&'}};
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      auto entity = std::find_if(std::begin(kEntities), std::end(kEntities), [&](const auto& e) {
        return text.substr(i).starts_with(e.first);
      });
      if (entity != std::end(kEntities)) {
        out += entity->second;
        i += entity->first.size() - 1;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::vector<std::string> ExtractStringsDictFormatVariables(std::string_view format) {
  std::vector<std::string> names{};
  size_t at = 0;
  while (true) {
    size_t open = format.find("%#@", at);
    if (open == std::string_view::npos) break;
    size_t close = format.find('@', open + 3);
    if (close == std::string_view::npos) break;
    std::string name(format.substr(open + 3, close - open - 3));
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(std::move(name));
    }
    at = close + 1;
  }
  return names;
}

std::map<std::string, StringsDictBlock, std::less<>> ParseStringsDictBlocks(
    const std::vector<std::string>& lines) {
  BlockScanner scanner;
  for (size_t i = 0; i < lines.size(); ++i) scanner.Read(static_cast<int64_t>(i), lines[i]);
  return scanner.TakeBlocks();
}

}  // namespace velkorin::frameworks::apple
