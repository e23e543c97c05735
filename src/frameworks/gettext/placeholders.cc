#include "frameworks/gettext/placeholders.h"

#include <algorithm>
#include <unordered_set>

#include "frameworks/gettext/tables.h"
#include "frameworks/startup.h"
#include "platform/bytes.h"
#include "platform/strings.h"

namespace velkorin::frameworks::gettext {

namespace {

// The named placeholder that begins at `text[at]` ("%{" up to the first "}", with at least one
// character between; the length of the whole), or 0.
size_t NamedPlaceholderAt(std::string_view text, size_t at) {
  if (at + 1 >= text.size() || text[at + 1] != '{') return 0;
  size_t close = text.find('}', at + 2);
  if (close == std::string_view::npos || close == at + 2) return 0;
  return close + 1 - at;
}

// The printf placeholder that begins at `text[at]` (a "%", flags among "-+# 0", digits, an
// optional "." and digits, then one of "diouxXeEfgGscp"; the length of the whole), or 0. Flags,
// digits and the dot are never conversion letters, so the placeholder ends at the first byte
// that is none of them, and the greedy reading of each part is the only one that can match.
size_t PrintfPlaceholderAt(std::string_view text, size_t at) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = at + 1;
  while (i < text.size() && std::string_view("-+# 0").find(text[i]) != std::string_view::npos) {
    ++i;
  }
  while (i < text.size() && is_digit(text[i])) ++i;
  if (i < text.size() && text[i] == '.') ++i;
  while (i < text.size() && is_digit(text[i])) ++i;
  if (i >= text.size() ||
      std::string_view("diouxXeEfgGscp").find(text[i]) == std::string_view::npos) {
    return 0;
  }
  return i + 1 - at;
}

// Calls `fn(whole)` for each placeholder `length_at` finds, left to right, none overlapping.
template <typename LengthAt, typename Fn>
void ForEachPlaceholder(std::string_view text, LengthAt&& length_at, Fn&& fn) {
  for (size_t pos = text.find('%'); pos != std::string_view::npos;) {
    if (size_t length = length_at(text, pos); length > 0) {
      fn(text.substr(pos, length));
      pos = text.find('%', pos + length);
    } else {
      pos = text.find('%', pos + 1);
    }
  }
}

}  // namespace

std::vector<PlaceholderInfo> ExtractPOPlaceholders(std::string_view text) {
  std::vector<PlaceholderInfo> placeholders;
  if (text.find('%') == std::string_view::npos) return placeholders;
  // Whether a pattern was met before (and if not, note it): a look through the few found so
  // far, or through an index once there are many. The views point into `text`.
  std::vector<std::string_view> found;
  std::unordered_set<std::string_view> index;
  auto seen = [&](std::string_view whole) {
    if (found.size() < 16) {
      if (std::find(found.begin(), found.end(), whole) != found.end()) return true;
    } else {
      if (index.empty()) index.insert(found.begin(), found.end());
      if (!index.insert(whole).second) return true;
    }
    found.push_back(whole);
    return false;
  };
  if (!platform::IsValidUtf8(text)) {
    // The patterns read UTF-8 characters; bytes that are none are left to them.
    ForEachMatch(Tables().po_named_placeholder_pattern, text,
                 [&](std::string_view whole, std::string_view name) {
                   if (seen(whole)) return;
                   placeholders.push_back({.pattern = std::string(whole), .id = std::string(name)});
                 });
    ForEachMatch(frameworks::Tables().printf_placeholder_pattern, text,
                 [&](std::string_view whole, std::string_view) {
                   if (seen(whole)) return;
                   placeholders.push_back({.pattern = std::string(whole)});
                 });
    return placeholders;
  }
  ForEachPlaceholder(text, NamedPlaceholderAt, [&](std::string_view whole) {
    if (seen(whole)) return;
    placeholders.push_back(
        {.pattern = std::string(whole), .id = std::string(whole.substr(2, whole.size() - 3))});
  });
  ForEachPlaceholder(text, PrintfPlaceholderAt, [&](std::string_view whole) {
    if (seen(whole)) return;
    placeholders.push_back({.pattern = std::string(whole)});
  });
  return placeholders;
}

}  // namespace velkorin::frameworks::gettext
