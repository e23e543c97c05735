#include "commands/translate/oversized.h"

#include <map>
#include <string>
#include <utility>

#include "commands/translate/jobs.h"
#include "i18n/i18n.h"

namespace velkorin::commands {

clierror::Status CheckSentStringSizes(const StringsByLanguage& strings_by_language) {
  // By file and key: the content of each string that passes the limit.
  std::map<std::pair<std::string, std::string>, int64_t> too_large;
  for (const auto& [language, entries] : strings_by_language) {
    // A plural group or an array is sent whole: its entries count together.
    std::map<std::pair<std::string, std::string>, int64_t> groups;
    for (const frameworks::StringEntry& e : entries) {
      const int64_t content = EstimateEntryContentChars(e);
      if (e.plural_form.empty() && e.array_index < 0) {
        if (content > kMaxSentStringContent) too_large[{e.file, e.key}] = content;
        continue;
      }
      groups[{e.file, e.key}] += content;
    }
    for (auto& [name, content] : groups) {
      if (content > kMaxSentStringContent) too_large[name] = content;
    }
  }
  if (too_large.empty()) return {};
  std::string text = i18n::TWithData("translate.error.strings_too_large",
                                     {{"Count", std::to_string(too_large.size())},
                                      {"Limit", std::to_string(kMaxSentStringContent)}});
  for (const auto& [name, content] : too_large) {
    text += "\n  " + name.first + ": " + name.second + " (" + std::to_string(content) + " bytes)";
  }
  return clierror::Fail(clierror::WithFix(clierror::Plain(std::move(text)),
                                          i18n::T("translate.error.strings_too_large.suggestion")));
}

}  // namespace velkorin::commands
