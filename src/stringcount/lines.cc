// The line reader of the line-based counters, and the PO counter.
#include <fmt/format.h>

#include "fileutil/fileutil.h"
#include "platform/strings.h"
#include "stringcount/counters.h"

namespace velkorin::stringcount {
namespace {

// `text` without any double quotes at either end.
std::string_view TrimQuotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

}  // namespace

clierror::Status ForEachLine(std::string_view text, const std::string& path,
                             const std::function<void(std::string_view line)>& visit) {
  int64_t number = 0;
  while (!text.empty()) {
    ++number;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.size() > kMaxLineBytes) {
      return clierror::Fail(clierror::Plain(fmt::format(
          "read {}: line {} is too long (more than {} bytes)", path, number, kMaxLineBytes)));
    }
    if (line.ends_with('\r')) line.remove_suffix(1);
    visit(line);
  }
  return {};
}

clierror::Result<int64_t> CountPO(const std::string& path) {
  auto content = fileutil::ReadFile(path);
  if (!content) return clierror::Fail(content.error());
  int64_t count = 0;
  // After an empty "msgid" line its text may follow on continuation lines (a multi-line msgid):
  // such an entry counts once when a continuation line holds text. The header's empty msgid is
  // followed by its msgstr, which ends the continuation.
  bool in_msgid_continuation = false;
  auto status = ForEachLine(*content, path, [&](std::string_view raw) {
    std::string_view line = platform::TrimSpace(raw);
    if (line.starts_with("msgid ")) {
      in_msgid_continuation = TrimQuotes(line.substr(6)).empty();
      if (!in_msgid_continuation) ++count;
      return;
    }
    if (!in_msgid_continuation) return;
    if (!line.starts_with('"')) {
      in_msgid_continuation = false;  // an empty line, a comment or the next keyword
    } else if (!TrimQuotes(line).empty()) {
      ++count;
      in_msgid_continuation = false;
    }
  });
  if (!status) return clierror::Fail(status.error());
  return count;
}

}  // namespace velkorin::stringcount
