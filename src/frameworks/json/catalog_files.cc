/*
 * Cuts the first JSON value out of a text, carries a file's line ends and byte order mark over to
 * rewritten text, and checks and performs the write. The layout read from the old bytes goes to
 * ApplyJSONFileLayout together with the new text. No function keeps state between calls, and
 * WriteKeepingMode runs neither the JSON check nor the path check itself, so both belong before
 * it.
 */
#include "frameworks/json/catalog_files.h"

#include <sys/stat.h>

#include <cerrno>

#include "fileutil/fileutil.h"
#include "frameworks/file_probes.h"
#include "frameworks/json/parse.h"
#include "frameworks/path_safety.h"
#include "platform/syserror.h"

namespace velkorin::frameworks {

namespace {

constexpr std::string_view kBOM = "\xef\xbb\xbf";

bool IsJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string_view FirstJSONValue(std::string_view text) {
  size_t i = text.starts_with(kBOM) ? kBOM.size() : 0;
  while (i < text.size() && IsJSONSpace(text[i])) ++i;
  if (i >= text.size()) return text;
  const char first = text[i];
  if (first == '{' || first == '[' || first == '"') {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    // Brackets inside strings must not count: in {"a":"}"} x the value ends at the second brace,
    // not at the quoted one.
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (in_string) {
        if (escaped) {
          escaped = false;
        } else if (c == '\\') {
          escaped = true;
        } else if (c == '"') {
          in_string = false;
          if (depth == 0) return text.substr(0, i + 1);
        }
        continue;
      }
      if (c == '"') {
        in_string = true;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        // The two bracket kinds share one counter, so [} also ends here; telling them apart is
        // left to the parser.
        if (--depth <= 0) return text.substr(0, i + 1);
      }
    }
    return text;
  }
  // A number or a literal ends at the first byte that cannot continue it.
  while (i < text.size()) {
    const char c = text[i];
    // Letters outside true, false and null are accepted too, so a misspelt literal reaches the
    // parser whole; 12, 3 gives 12.
    const bool part = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      c == '+' || c == '-' || c == '.';
    if (!part) break;
    ++i;
  }
  return text.substr(0, i);
}

JSONFileLayout DetectJSONFileLayout(std::string_view text) {
  JSONFileLayout layout;
  layout.bom = text.starts_with(kBOM);
  layout.final_newline = text.ends_with('\n');
  const size_t nl = text.find('\n');
  // Only the first line feed decides, even in a file with mixed line ends; nl > 0 keeps the
  // look-back inside the text.
  layout.crlf = nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r';
  return layout;
}

std::string ApplyJSONFileLayout(std::string_view json_text, const JSONFileLayout& layout) {
  std::string out;
  // An estimate only: a sixteenth more for added carriage returns, 8 bytes for the mark and final
  // line end. 160 bytes reserve 178.
  out.reserve(json_text.size() + json_text.size() / 16 + 8);
  if (layout.bom) out += kBOM;
  for (char c : json_text) {
    if (c == '\n' && layout.crlf) out += '\r';
    out += c;
  }
  if (layout.final_newline) out += layout.crlf ? "\r\n" : "\n";
  return out;
}

clierror::Status CheckJSONBeforeWrite(std::string_view text, const std::string& path) {
  auto parsed = ParseJSON(text, JSONParseOptions{.reject_duplicate_keys = true});
  if (parsed) return {};
  return clierror::Fail(clierror::Prefix(
      "refusing to write " + path + ": the result is not valid JSON", parsed.error()));
}

clierror::Status WriteKeepingMode(const std::string& path, std::string_view text) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    return clierror::Fail(platform::SystemError("stat", path, errno));
  }
  // The mask drops the file type bits that st_mode also holds: 0100644 becomes 0644.
  auto written = fileutil::WriteFileSecure(path, text, st.st_mode & 07777);
  if (!written) return clierror::Fail(clierror::Prefix("failed to write " + path, written.error()));
  return {};
}

std::string WithLineEnd(std::string line, bool crlf) {
  if (crlf) line += '\r';
  return line;
}

clierror::Status CheckTargetPath(const std::string& target, const std::string& source,
                                 const std::string& project_root) {
  if (auto st = EnsureWriteInsideProject(target, project_root); !st) return st;
  return EnsureTargetIsNotSource(target, source);
}

}  // namespace velkorin::frameworks
