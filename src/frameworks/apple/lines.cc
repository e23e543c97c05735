#include "frameworks/apple/lines.h"

namespace velkorin::frameworks::apple {

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      return lines;
    }
    lines.emplace_back(text.substr(start, lf - start));
    start = lf + 1;
  }
}

std::string JoinLines(const std::vector<std::string>& lines, bool end_with_newline) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  if (end_with_newline && (out.empty() || out.back() != '\n')) out += '\n';
  return out;
}

std::string_view LineEndSuffix(const std::vector<std::string>& lines) {
  // The last line ends no line (the text after the final line feed).
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    return !lines[i].empty() && lines[i].back() == '\r' ? "\r" : "";
  }
  return "";
}

std::string ApplyTextEdits(std::string_view text, const std::vector<TextEdit>& edits) {
  size_t extra = 0;
  for (const TextEdit& edit : edits) extra += edit.text.size();
  std::string out;
  out.reserve(text.size() + extra);
  size_t at = 0;
  for (const TextEdit& edit : edits) {
    out.append(text.substr(at, edit.begin - at));
    out += edit.text;
    at = edit.end;
  }
  out.append(text.substr(at));
  return out;
}

std::string LeadingWhitespace(std::string_view line) {
  size_t n = 0;
  while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
  return std::string(line.substr(0, n));
}

}  // namespace velkorin::frameworks::apple
