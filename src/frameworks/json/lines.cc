/*
 * Finds keys, string values and objects in JSON text one line at a time, and edits the list of
 * lines in place. ParseNestedJSONLines joins the single-line scanners into one map:
 * MatchJSONKeyLine names a member, FindJSONStringValueSpan places its text and CountJSONBraces
 * tells how many objects close. The map holds line indices and byte offsets, so it goes stale once
 * lines are inserted or a value changes length. Edits based on it must therefore replace from
 * right to left within a line and insert from the bottom up, as EditLines does.
 */
#include "frameworks/json/lines.h"

#include <algorithm>

#include "frameworks/adapter_helpers.h"
#include "frameworks/startup.h"

namespace velkorin::frameworks {

// The result has at least one line: empty text gives one empty string, and "a\n" gives "a" and "",
// which lets JoinLines restore the final line feed.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (true) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.emplace_back(text.substr(pos));
      return lines;
    }
    lines.emplace_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
}

std::string JoinLines(const std::vector<std::string>& lines) {
  // Counts the line feeds between the lines; the empty list is handled apart because 0 - 1 would
  // wrap around in size_t.
  size_t size = lines.empty() ? 0 : lines.size() - 1;
  for (const std::string& l : lines) size += l.size();
  std::string out;
  out.reserve(size);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

bool LinesUseCRLF(const std::vector<std::string>& lines) {
  return !lines.empty() && lines.front().ends_with('\r');
}

std::string_view LeadingWhitespace(std::string_view line) {
  size_t n = 0;
  while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
  return line.substr(0, n);
}

std::optional<JSONKeyLine> MatchJSONKeyLine(std::string_view line) {
  // The pattern can match in one way only: white space, a quote, the bytes up to the next
  // quote, white space and a colon. A key of ASCII bytes is matched that way by hand, which is
  // many times faster; other keys are left to the expression, whose class speaks of UTF-8
  // characters.
  auto space = [&](size_t i) {  // RE2's \s: [\t\n\f\r ]
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n' ||
                               line[i] == '\f' || line[i] == '\r')) {
      ++i;
    }
    return i;
  };
  const size_t open = space(0);
  if (open >= line.size() || line[open] != '"') return std::nullopt;
  const size_t close = line.find('"', open + 1);
  // An empty key makes no key line. The next quote ends the key even behind a backslash, so
  // "a\"b": 1 is refused: the byte after that quote is b, not a colon.
  if (close == std::string_view::npos || close == open + 1) return std::nullopt;
  const size_t colon = space(close + 1);
  if (colon >= line.size() || line[colon] != ':') return std::nullopt;
  const std::string_view key = line.substr(open + 1, close - open - 1);
  if (std::all_of(key.begin(), key.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return JSONKeyLine{std::string(key), colon + 1};
  }
  re2::StringPiece groups[2];
  if (!Tables().json_key_line_pattern.Match(re2::StringPiece(line.data(), line.size()), 0,
                                            line.size(), RE2::UNANCHORED, groups, 2)) {
    return std::nullopt;
  }
  JSONKeyLine key_line;
  key_line.key.assign(groups[1].data(), groups[1].size());
  // Group 0 is the whole match: its start within the line plus its length gives the same offset
  // that the ASCII path returns as colon + 1.
  key_line.after_colon = static_cast<size_t>(groups[0].data() - line.data()) + groups[0].size();
  return key_line;
}

// `block` must not be `lines` itself, since vector::insert does not accept a range of its own
// elements.
void InsertLines(std::vector<std::string>& lines, int index,
                 const std::vector<std::string>& block) {
  if (index < 0 || static_cast<size_t>(index) > lines.size())
    index = static_cast<int>(lines.size());
  lines.insert(lines.begin() + index, block.begin(), block.end());
}

// Backslashes pair up, so an odd run leaves one over to escape the byte at `offset`: after two
// backslashes a quote ends the string, after three it belongs to it. `offset` may equal the line's
// length but not exceed it.
bool IsEscaped(std::string_view line, size_t offset) {
  size_t run = 0;
  while (offset > run && line[offset - run - 1] == '\\') ++run;
  return run % 2 == 1;
}

// `start` belongs just after the opening quote; given the opening quote's own offset, the search
// would return that one at once.
std::optional<size_t> FindClosingQuote(std::string_view line, size_t start) {
  for (size_t i = start; i < line.size(); ++i) {
    if (line[i] == '"' && !IsEscaped(line, i)) return i;
  }
  return std::nullopt;
}

std::optional<JSONValueSpan> FindJSONStringValueSpan(std::string_view line) {
  size_t search = 0;
  const size_t indent = LeadingWhitespace(line).size();
  // Skips the key as a whole, so that the search for the colon starts behind it. With two spaces
  // before "a:b": "v", the key closes at 6, the colon is found at 7 and the value spans 10 to 11.
  if (indent < line.size() && line[indent] == '"') {
    std::optional<size_t> key_end = FindClosingQuote(line, indent + 1);
    if (!key_end) return std::nullopt;
    search = *key_end + 1;
  }
  size_t colon = line.find(':', search);
  if (colon == std::string_view::npos) return std::nullopt;
  size_t p = colon + 1;
  while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
  if (p >= line.size() || line[p] != '"') return std::nullopt;
  const size_t start = p + 1;
  std::optional<size_t> end = FindClosingQuote(line, start);
  if (!end) return std::nullopt;
  return JSONValueSpan{start, *end};
}

// Each line is taken to start outside a string, which holds because JSON allows no raw line feed
// inside one.
BraceCount CountJSONBraces(std::string_view line) {
  BraceCount count;
  bool escaped = false;
  bool in_string = false;
  for (char c : line) {
    // The second backslash of a pair falls through and clears the flag below, so in "a\\"} the
    // quote closes the string and the brace counts.
    if (c == '\\' && !escaped) {
      escaped = true;
      continue;
    }
    if (c == '"' && !escaped) in_string = !in_string;
    if (!in_string) {
      if (c == '{') ++count.opening;
      if (c == '}') ++count.closing;
    }
    escaped = false;
  }
  return count;
}

std::string DetectJSONIndentUnit(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (!MatchJSONKeyLine(line)) continue;
    std::string_view ws = LeadingWhitespace(line);
    // An empty unit would give nested members no deeper indentation than their parent, hence the
    // default.
    return ws.empty() ? std::string("  ") : std::string(ws);
  }
  return "  ";
}

std::string DetectObjectIndent(const std::vector<std::string>& lines, int start, int end) {
  if (start < 0) start = 0;
  // An object opened and closed on one line leaves nothing to search and gives ""; EditLines then
  // uses the key's indentation plus one unit.
  const int limit = std::min(end, static_cast<int>(lines.size()));
  for (int i = start + 1; i < limit; ++i) {
    if (MatchJSONKeyLine(lines[i])) return std::string(LeadingWhitespace(lines[i]));
  }
  return "";
}

void EnsureCommaBefore(std::vector<std::string>& lines, int index) {
  int i = std::min(index, static_cast<int>(lines.size())) - 1;
  while (i >= 0 && TrimUnicodeSpace(lines[i]).empty()) --i;
  // Nothing but blank lines above, or an index of 0 or less: there is no member to separate.
  if (i < 0) return;
  std::string& line = lines[i];
  std::string_view trimmed = TrimUnicodeSpace(line);
  if (trimmed.ends_with(',') || trimmed.ends_with('{') || trimmed.ends_with('[')) return;
  if (line.ends_with('\r')) {
    line.insert(line.size() - 1, ",");
  } else {
    line += ',';
  }
}

NestedJSONLines ParseNestedJSONLines(const std::vector<std::string>& lines, char separator) {
  NestedJSONLines result;
  result.indent_unit = DetectJSONIndentUnit(lines);

  // Objects live in `all` so that the stack and the map refer to them by index; a later object
  // with the same path takes the map entry, while the stack still closes the earlier one.
  std::vector<JSONObjectLocation> all;
  std::unordered_map<std::string, size_t> object_index;
  std::vector<size_t> object_stack;
  std::vector<std::string> path_stack;
  std::string joined_path;  // path_stack joined with the separator
  bool root_found = false;

  auto rejoin = [&] {
    joined_path.clear();
    for (size_t k = 0; k < path_stack.size(); ++k) {
      if (k > 0) joined_path += separator;
      joined_path += path_stack[k];
    }
  };

  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    const std::string& line = lines[i];
    const BraceCount braces = CountJSONBraces(line);
    if (!root_found && braces.opening >= 1) {
      root_found = true;
      // The root's has_path is false, so closing it takes no name off path_stack.
      all.push_back(JSONObjectLocation{i, 0, "", "", false});
      object_index[""] = all.size() - 1;
      object_stack.push_back(all.size() - 1);
    }
    if (std::optional<JSONKeyLine> key_line = MatchJSONKeyLine(line)) {
      std::string path =
          path_stack.empty() ? key_line->key : joined_path + separator + key_line->key;
      if (std::optional<JSONValueSpan> span = FindJSONStringValueSpan(line)) {
        // A path that occurs twice keeps the position of its last one-line text.
        result.values[path] = JSONValueLocation{i, span->start, span->end};
      }
      std::string_view rest =
          TrimUnicodeSpace(std::string_view(line).substr(key_line->after_colon));
      if (rest.starts_with('{')) {
        // The name is pushed before the rejoin, so joined_path is this object's own path when it
        // is indexed.
        path_stack.push_back(key_line->key);
        rejoin();
        all.push_back(JSONObjectLocation{i, 0, std::string(LeadingWhitespace(line)), "", true});
        object_index[joined_path] = all.size() - 1;
        object_stack.push_back(all.size() - 1);
      }
    }
    // Closing braces are handled after the opening one, so "e": {} is pushed and popped on the
    // same line and gets equal start and end. Surplus closing braces are ignored once the stack is
    // empty.
    for (int c = 0; c < braces.closing && !object_stack.empty(); ++c) {
      JSONObjectLocation& top = all[object_stack.back()];
      object_stack.pop_back();
      top.end = i;
      if (top.has_path && !path_stack.empty()) {
        path_stack.pop_back();
        rejoin();
      }
    }
  }

  for (const auto& [path, index] : object_index) {
    JSONObjectLocation object = all[index];
    if (object.start == 0 && object.end == 0 && !lines.empty()) {
      object.end = static_cast<int>(lines.size()) - 1;
    }
    object.indent = DetectObjectIndent(lines, object.start, object.end);
    result.objects.emplace(path, std::move(object));
  }
  return result;
}

}  // namespace velkorin::frameworks
