/*
 * Finds aapt2, runs it over the values files of a res folder inside a scratch folder, and turns
 * the text of its table dump into nested maps. ShowAndroidResources drives the run: compile each
 * file, link the results, dump the table, then ParseDump. ParseDump gathers the lines of one value
 * at a time and hands them to ParseValue or ParseArray; an array's items go through ParseValue
 * too, which leaves spans to ParseSpans. The parsers recognise lines by their exact indentation
 * and opening words, so they depend on the layout that dump prints.
 */
#include "tests/support/common/android_tools.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "platform/process.h"
#include "tests/support/common/files.h"
#include "tests/support/common/po_tools.h"

namespace velkorin::testsupport {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kManifest =
    "<manifest xmlns:android=\"http://schemas.android.com/apk/res/android\" "
    "package=\"velkorin.test\"/>\n";

// The spans after a text's closing quote: "b:0,3 a;href=x:5,8".
std::vector<ShownSpan> ParseSpans(std::string_view rest) {
  std::vector<ShownSpan> spans;
  size_t pos = 0;
  while (pos < rest.size()) {
    while (pos < rest.size() && rest[pos] == ' ') ++pos;
    size_t end = rest.find(' ', pos);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view span = rest.substr(pos, end - pos);
    pos = end;
    const size_t colon = span.rfind(':');
    const size_t comma = span.rfind(',');
    if (colon == std::string_view::npos || comma == std::string_view::npos || comma < colon) {
      continue;
    }
    spans.push_back({std::string(span.substr(0, colon)),
                     std::stoi(std::string(span.substr(colon + 1, comma - colon - 1))),
                     std::stoi(std::string(span.substr(comma + 1)))});
  }
  return spans;
}

// One value as dump prints it: "TEXT" or (styled string) "TEXT" spans. The text runs from the
// first quote to the last, as dump writes it without escapes.
ShownText ParseValue(std::string_view value) {
  constexpr std::string_view kStyled = "(styled string) ";
  const bool styled = value.starts_with(kStyled);
  if (styled) value.remove_prefix(kStyled.size());
  const size_t open = value.find('"');
  const size_t close = value.rfind('"');
  // With no pair of quotes, what is left of the value becomes the text as it stands, without
  // spans.
  if (open == std::string_view::npos || close == open) return {std::string(value), {}};
  ShownText shown{std::string(value.substr(open + 1, close - open - 1)), {}};
  if (styled) shown.spans = ParseSpans(value.substr(close + 1));
  return shown;
}

// The items of an array as dump prints them: ["a", (styled string) "b" i:0,0]. An item's text
// ends at the first quote followed by a comma, a "]" or a span.
ShownResource ParseArray(std::string_view list) {
  ShownResource items;
  if (list.starts_with('[')) list.remove_prefix(1);
  if (list.ends_with(']')) list.remove_suffix(1);
  size_t pos = 0;
  for (int index = 0; pos < list.size(); ++index) {
    const size_t open = list.find('"', pos);
    if (open == std::string_view::npos) break;
    size_t close = open + 1;
    // With the "]" already cut off, the last item's closing quote may be the end of the list. A
    // quote followed by anything but the end, a comma or a space counts as part of the text.
    while (close < list.size() &&
           !(list[close] == '"' &&
             (close + 1 == list.size() || list[close + 1] == ',' || list[close + 1] == ' '))) {
      ++close;
    }
    // The search starts at the closing quote, so a ", " inside the text does not split the item.
    // The comma of a span such as "i:0,0" has no space after it and does not split it either.
    size_t end = list.find(", ", close);
    if (end == std::string_view::npos) end = list.size();
    items[std::to_string(index)] = ParseValue(list.substr(pos, end - pos));
    // For the last item this lands past the end of the list, which ends the loop.
    pos = end + 2;
  }
  return items;
}

// Deeper indentation passes as well, and so does a line of nothing but spaces that is at least `n`
// long, since the search then gives npos.
bool StartsWithSpaces(std::string_view line, size_t n) {
  return line.size() >= n && line.find_first_not_of(' ') >= n;
}

// Reads the text of `aapt2 dump resources`.
ShownResources ParseDump(std::string_view dump) {
  ShownResources shown;
  std::string resource, config;
  enum class Kind { kNone, kString, kPlurals, kArray } kind = Kind::kNone;
  std::string pending;  // the value being read, over its lines
  std::string form;     // the plural item being read
  // Stores the gathered value under the current resource, configuration and kind, so it has to run
  // before any of these is overwritten. It leaves `kind` alone: a caller that is done with the
  // resource must reset it, or the next flush would store an empty value.
  auto flush = [&] {
    if (kind == Kind::kString) shown[resource][config][""] = ParseValue(pending);
    if (kind == Kind::kPlurals && !form.empty()) {
      shown[resource][config][form] = ParseValue(pending);
    }
    if (kind == Kind::kArray) shown[resource][config] = ParseArray(pending);
    pending.clear();
    form.clear();
  };
  size_t pos = 0;
  while (pos < dump.size()) {
    size_t nl = dump.find('\n', pos);
    if (nl == std::string_view::npos) nl = dump.size();
    const std::string_view line = dump.substr(pos, nl - pos);
    pos = nl + 1;
    if (line.starts_with("    resource ")) {
      flush();
      kind = Kind::kNone;
      // The name is the last word of the line, such as "string/title".
      resource = std::string(line.substr(line.rfind(' ') + 1));
      continue;
    }
    if (line.starts_with("  type ") || line.starts_with("Package ")) {
      flush();
      kind = Kind::kNone;
      continue;
    }
    if (line.starts_with("      (") && !StartsWithSpaces(line, 7)) {
      flush();
      const size_t close = line.find(") ", 7);
      // For `      (de) "Titel"` the bracket closes at 9, so the configuration is "de" and the
      // rest starts at 11. The default configuration "()" gives "".
      config = std::string(line.substr(7, close - 7));
      std::string_view rest = line.substr(close + 2);
      kind = rest.starts_with("(plurals)") ? Kind::kPlurals
             : rest.starts_with("(array)") ? Kind::kArray
                                           : Kind::kString;
      // Only a string has its value on this line; plurals and arrays start theirs on a later one.
      if (kind == Kind::kString) pending = std::string(rest);
      continue;
    }
    if (kind == Kind::kPlurals && StartsWithSpaces(line, 8)) {
      const std::string_view item = line.substr(8);
      const size_t equals = item.find('=');
      // In `one="%d day"` the "=" at 3 comes before the quote at 4, so a new item starts. An "="
      // behind the first quote belongs to a text and starts none.
      if (equals != std::string_view::npos && item.find('"') > equals) {
        flush();
        form = std::string(item.substr(0, equals));
        pending = std::string(item.substr(equals + 1));
        continue;
      }
    }
    // Only the first line of an array is taken here; once `pending` is filled, further lines are
    // joined on below.
    if (kind == Kind::kArray && StartsWithSpaces(line, 8) && pending.empty()) {
      pending = std::string(line.substr(8));
      continue;
    }
    // A line of a text that goes on over several lines.
    if (kind != Kind::kNone) {
      // The indentation is cut only when the line has all of it; a line with less is kept whole.
      const size_t indent = kind == Kind::kString ? 6 : 8;
      pending += '\n';
      pending += StartsWithSpaces(line, indent) ? line.substr(indent) : line;
    }
  }
  // The last value has no header after it to trigger its flush.
  flush();
  return shown;
}

}  // namespace

std::optional<std::string> FindAapt2() {
  if (auto found = platform::LookPath("aapt2")) return *found;
  std::error_code ec;
  // With an error code, a missing SDK folder gives an empty iteration instead of an exception, and
  // the search ends in nullopt.
  for (const auto& tools : fs::directory_iterator("/usr/lib/android-sdk/build-tools", ec)) {
    const fs::path candidate = tools.path() / "aapt2";
    if (fs::exists(candidate, ec)) return candidate.string();
  }
  return std::nullopt;
}

std::optional<ShownResources> ShowAndroidResources(const std::string& res_dir, std::string& error) {
  const std::optional<std::string> aapt2 = FindAapt2();
  if (!aapt2) {
    error = "aapt2 is not installed (scripts/setup installs the package aapt)";
    return std::nullopt;
  }
  // Holds the compiled files, the manifest and the package; its destructor clears them away on
  // every return below.
  TempDir work("velkorin-aapt2-");
  const std::string flat = work.Mkdir("flat");
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& folder : fs::directory_iterator(res_dir, ec)) {
    // Lets through "values" and qualified folders such as "values-de".
    if (!folder.path().filename().string().starts_with("values")) continue;
    for (const auto& file : fs::directory_iterator(folder.path(), ec)) {
      if (file.path().extension() == ".xml") files.push_back(file.path().string());
    }
  }
  // Directory iteration has no set order; sorting makes the first refused file, and so the error,
  // the same on each run.
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    ToolOutcome compiled = RunTool(*aapt2, {"compile", "-o", flat, file});
    if (!compiled.ok) {
      error = "aapt2 compile " + file + ":\n" + compiled.output;
      return std::nullopt;
    }
  }
  std::vector<std::string> link = {"link", "-o", work.Path("t.apk"), "--manifest",
                                   work.Write("AndroidManifest.xml", kManifest)};
  for (const auto& compiled : fs::directory_iterator(flat, ec)) {
    link.push_back(compiled.path().string());
  }
  if (ToolOutcome linked = RunTool(*aapt2, link); !linked.ok) {
    error = "aapt2 link:\n" + linked.output;
    return std::nullopt;
  }
  ToolOutcome dumped = RunTool(*aapt2, {"dump", "resources", work.Path("t.apk")});
  if (!dumped.ok) {
    error = "aapt2 dump resources:\n" + dumped.output;
    return std::nullopt;
  }
  return ParseDump(dumped.output);
}

}  // namespace velkorin::testsupport
