/*
 * Builds the localized error of a run over its string limit, with both counts in the message and
 * in an attached detail that formats them again for the suggested fix.
 */
#include "commands/translate/options.h"

#include <memory>

#include "i18n/i18n.h"

namespace velkorin::commands {

std::optional<std::string> MaxStringsExceededDetail::SuggestedFix() const {
  return i18n::TWithData("translate.error.max_strings_exceeded.suggestion",
                         {{"StringsFound", std::to_string(strings_found_)},
                          {"MaxStrings", std::to_string(max_strings_)}});
}

clierror::Error MaxStringsExceededError(uint64_t strings_found, uint64_t max_strings) {
  // The detail keeps the counts as numbers, so BuildErrorJSON can read them without parsing
  // translated text.
  return clierror::WithDetail(
      i18n::TWithData("translate.error.max_strings_exceeded",
                      {{"StringsFound", std::to_string(strings_found)},
                       {"MaxStrings", std::to_string(max_strings)}}),
      std::make_shared<MaxStringsExceededDetail>(strings_found, max_strings));
}

}  // namespace velkorin::commands
