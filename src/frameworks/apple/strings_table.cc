#include "frameworks/apple/strings_table.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "fileutil/fileutil.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/apple/encoding.h"
#include "frameworks/apple/lines.h"
#include "frameworks/apple/tables.h"
#include "platform/strings.h"
#include "platform/syserror.h"

namespace velkorin::frameworks::apple {
namespace {

constexpr size_t kMaxLineBytes = size_t{8} << 20;

bool IsBlank(std::string_view s) { return TrimUnicodeSpace(s).empty(); }

// Whether an odd run of backslashes stands right before `offset`.
bool IsEscaped(std::string_view text, size_t offset) {
  size_t count = 0;
  while (offset > count && text[offset - count - 1] == '\\') ++count;
  return count % 2 == 1;
}

// The next double quote at or after `start` that is not escaped.
std::optional<size_t> FindClosingQuote(std::string_view text, size_t start) {
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] == '"' && !IsEscaped(text, i)) return i;
  }
  return std::nullopt;
}

size_t SkipBlanks(std::string_view line, size_t i) {
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return i;
}

// A comment as C-style comment text: "*/" inside it would end the comment early and leave the
// rest as text the table's own parser rejects.
std::string CommentText(std::string_view comment) {
  std::string out(comment);
  for (size_t at = out.find("*/"); at != std::string::npos; at = out.find("*/", at + 2)) {
    out.replace(at, 2, "* /");
  }
  return out;
}

}  // namespace

std::string UnescapeString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char next = text[i + 1];
    switch (next) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        out += '\\';
        out += next;
    }
    ++i;
  }
  return out;
}

std::string EscapeString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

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
  const AppleTables& tables = Tables();
  std::vector<StringEntry> entries;
  std::string pending_comment;
  bool in_block = false;
  std::vector<std::string> block_lines;
  auto join_block = [&] {
    std::string joined;
    for (size_t i = 0; i < block_lines.size(); ++i) {
      if (i > 0) joined += '\n';
      joined += block_lines[i];
    }
    return joined;
  };

  int64_t line_number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    size_t with_end = (lf == std::string_view::npos ? end : end + 1) - start;
    if (with_end > kMaxLineBytes) return clierror::Fail(clierror::Plain("token too long"));
    std::string_view line = text.substr(start, end - start);
    start = lf == std::string_view::npos ? text.size() : lf + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    while (true) {
      if (in_block) {
        size_t close = line.find("*/");
        if (close == std::string_view::npos) {
          block_lines.emplace_back(platform::TrimSpace(line));
          line = {};
          break;
        }
        std::string_view before = platform::TrimSpace(line.substr(0, close));
        if (!before.empty()) block_lines.emplace_back(before);
        in_block = false;
        pending_comment = join_block();
        line = line.substr(close + 2);
        continue;
      }
      re2::StringPiece rest;
      if (!RE2::FullMatch(re2::StringPiece(line.data(), line.size()),
                          tables.strings_comment_line_pattern, &rest)) {
        break;
      }
      std::string_view captured(rest.data(), rest.size());
      size_t close = captured.find("*/");
      if (close != std::string_view::npos) {
        pending_comment = std::string(platform::TrimSpace(captured.substr(0, close)));
        line = captured.substr(close + 2);
        continue;
      }
      in_block = true;
      block_lines.clear();
      std::string_view first = platform::TrimSpace(captured);
      if (!first.empty()) block_lines.emplace_back(first);
      line = {};
      break;
    }

    re2::StringPiece key, value;
    if (!RE2::FullMatch(re2::StringPiece(line.data(), line.size()),
                        tables.strings_key_value_line_pattern, &key, &value)) {
      continue;
    }
    std::string unescaped = UnescapeString(std::string_view(value.data(), value.size()));
    if (!IsBlank(unescaped)) {
      StringEntry entry{.key = UnescapeString(std::string_view(key.data(), key.size())),
                        .value = std::move(unescaped),
                        .file = path,
                        .line = line_number,
                        .comment = pending_comment};
      entry.placeholders = ExtractPlaceholders(entry.value);
      entries.push_back(std::move(entry));
    }
    pending_comment.clear();
  }
  return entries;
}

clierror::Result<std::vector<StringEntry>> ExtractFromStringsFile(const std::string& path) {
  clierror::Result<std::string> bytes = fileutil::ReadFile(path);
  if (!bytes) return clierror::Fail(bytes.error());
  return ParseStringsTable(DecodeLocalizationData(*bytes).text, path);
}

std::optional<StringsKeyLine> ParseStringsLine(std::string_view line) {
  size_t i = SkipBlanks(line, 0);
  if (i >= line.size() || line[i] != '"') return std::nullopt;
  std::optional<size_t> key_end = FindClosingQuote(line, i + 1);
  if (!key_end) return std::nullopt;
  StringsKeyLine found{.key = UnescapeString(line.substr(i + 1, *key_end - i - 1))};
  i = SkipBlanks(line, *key_end + 1);
  if (i >= line.size() || line[i] != '=') return std::nullopt;
  i = SkipBlanks(line, i + 1);
  if (i >= line.size() || line[i] != '"') return std::nullopt;
  std::optional<size_t> value_end = FindClosingQuote(line, i + 1);
  if (!value_end) return std::nullopt;
  found.value_start = i + 1;
  found.value_end = *value_end;
  return found;
}

std::string DetectStringsIndent(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    std::optional<StringsKeyLine> pair = ParseStringsLine(line);
    if (pair && !pair->key.empty()) return LeadingWhitespace(line);
  }
  return "";
}

std::vector<std::string> FormatStringsEntry(std::string_view indent, const StringEntry& entry) {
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
  lines.push_back(in + "\"" + EscapeString(entry.key) + "\" = \"" + EscapeString(entry.value) +
                  "\";");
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

StringsTextUpdate UpdateStringsText(std::string_view text,
                                    const std::vector<StringEntry>& entries) {
  const bool ended_with_newline = !text.empty() && text.back() == '\n';
  std::vector<std::string> lines = SplitLines(text);
  const std::string cr(LineEndSuffix(lines));
  std::map<std::string, const StringEntry*> remaining;
  for (const StringEntry& e : entries) remaining[e.key] = &e;

  StringsTextUpdate result;
  for (std::string& line : lines) {
    if (remaining.empty()) break;
    std::optional<StringsKeyLine> pair = ParseStringsLine(line);
    if (!pair) continue;
    auto it = remaining.find(pair->key);
    if (it == remaining.end()) continue;
    line.replace(pair->value_start, pair->value_end - pair->value_start,
                 EscapeString(it->second->value));
    remaining.erase(it);
    ++result.updated;
  }

  if (!remaining.empty()) {
    const std::string indent = DetectStringsIndent(lines);
    // New lines end like the table's own; the line they follow gets that end too.
    auto append = [&](std::string line) {
      if (!cr.empty() && !lines.empty() && (lines.back().empty() || lines.back().back() != '\r')) {
        lines.back() += cr;
      }
      lines.push_back(std::move(line));
    };
    for (const auto& [key, entry] : remaining) {
      if (!IsBlank(lines.back())) append("");
      for (std::string& line : FormatStringsEntry(indent, *entry)) append(std::move(line));
      ++result.added;
    }
    if (!cr.empty()) {
      if (ended_with_newline) {
        lines.back() += cr;
      }
    }
  }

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

clierror::Result<FileUpdateCounts> UpdateStringsFile(const std::string& path,
                                                     const std::vector<StringEntry>& entries) {
  clierror::Result<std::string> bytes = fileutil::ReadFile(path);
  if (!bytes) {
    if (bytes.error().As<clierror::NotFoundDetail>() == nullptr) {
      return clierror::Fail(bytes.error());
    }
    if (auto written = fileutil::WriteFileSecure(path, GenerateStringsFile(entries),
                                                 fileutil::kSharedFileMode);
        !written) {
      return clierror::Fail(clierror::Prefix("failed to write " + path, written.error()));
    }
    return FileUpdateCounts{.updated = 0, .added = static_cast<int64_t>(entries.size())};
  }
  DecodedText decoded = DecodeLocalizationData(*bytes);
  StringsTextUpdate update = UpdateStringsText(decoded.text, entries);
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
