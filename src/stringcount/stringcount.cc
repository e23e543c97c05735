/*
 * Picks a counter by the exact framework name, and for "ios" by the path's ending too, and hands
 * back its result or error unchanged; turning a count into a label is a separate step.
 */
#include "stringcount/stringcount.h"

#include <fmt/format.h>

#include "stringcount/counters.h"

namespace velkorin::stringcount {

clierror::Result<int64_t> Count(std::string_view framework, const std::string& path) {
  if (framework == "android") return CountAndroidXML(path);
  if (framework == "ios") {
    // Xcode projects and workspaces are folders whose strings only an export can list.
    if (path.ends_with(".xcodeproj") || path.ends_with(".xcworkspace")) return 0;
    if (path.ends_with(".xcstrings")) return CountStringCatalog(path);
    if (path.ends_with(".stringsdict")) return CountStringsDict(path);
    // Any other ending lands here, so an "ios" path such as "missing.file" is read as a ".strings"
    // table.
    return CountStringsTable(path);
  }
  if (framework == "react" || framework == "react-native" || framework == "flutter" ||
      framework == "go-i18n") {
    return CountJSONKeys(path);
  }
  if (framework == "phoenix") return CountPO(path);
  return clierror::Fail(clierror::Plain(fmt::format("unsupported framework: {}", framework)));
}

std::string FormatCount(int64_t count) {
  if (count <= 0) return "";
  if (count == 1) return "1 string";
  return fmt::format("{} strings", count);
}

}  // namespace velkorin::stringcount
