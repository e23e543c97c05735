#include "commands/translate/oversized.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "commands/translate/jobs.h"
#include "i18n/i18n.h"

namespace velkorin::commands {

namespace {

// The entries sent to any language, each once: the lists of a scan share one vector.
std::vector<const frameworks::StringEntry*> SentOnce(const StringsByLanguage& strings_by_language) {
  std::vector<const frameworks::StringEntry*> sent;
  if (strings_by_language.empty()) return sent;
  const auto& shared = strings_by_language.begin()->second.storage();
  std::vector<bool> seen(shared ? shared->size() : 0);
  for (const auto& [language, entries] : strings_by_language) {
    if (entries.storage() != shared) {
      for (const frameworks::StringEntry& e : entries) sent.push_back(&e);
      continue;
    }
    for (uint32_t at : entries.positions()) {
      if (seen[at]) continue;
      seen[at] = true;
      sent.push_back(&(*shared)[at]);
    }
  }
  return sent;
}

}  // namespace

clierror::Status CheckSentStringSizes(const StringsByLanguage& strings_by_language) {
  // By file and key: the content of each string that passes the limit.
  std::map<std::pair<std::string, std::string>, int64_t> too_large;
  auto grouped = [](const frameworks::StringEntry& e) {
    return !e.plural_form.empty() || e.array_index >= 0;
  };
  // A string's content is its source's, whichever language it is sent to.
  const std::vector<const frameworks::StringEntry*> sent = SentOnce(strings_by_language);
  int64_t grouped_content = 0;
  for (const frameworks::StringEntry* e : sent) {
    const int64_t content = EstimateEntryContentChars(*e);
    if (grouped(*e)) {
      grouped_content += content;
    } else if (content > kMaxSentStringContent) {
      too_large[{e->file, e->key}] = content;
    }
  }
  // A plural group or an array is sent whole: its entries count together. No group passes the
  // limit when all of them together do not.
  if (grouped_content > kMaxSentStringContent) {
    std::map<std::pair<std::string, std::string>, int64_t> groups;
    for (const frameworks::StringEntry* e : sent) {
      if (grouped(*e)) groups[{e->file, e->key}] += EstimateEntryContentChars(*e);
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
