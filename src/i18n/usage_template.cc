/*
 * Fills a usage layout from catalog lookups made at call time; the closing line's CommandPath
 * receives the parser's own placeholder, so that part stays open for the parser to fill.
 */
#include "i18n/usage_template.h"

#include <string>

#include "i18n/i18n.h"

namespace velkorin::i18n {

cli::UsageTemplate GetCobraUsageTemplate() {
  return cli::UsageTemplate{
      .usage = T("cobra.usage"),
      .aliases = T("cobra.aliases"),
      .examples = T("cobra.examples"),
      .available_commands = T("cobra.available_commands"),
      .flags = T("cobra.flags"),
      .global_flags = T("cobra.global_flags"),
      .additional_help = TWithData("cobra.additional_help",
                                   {{"CommandPath", std::string(cli::kCommandPathPlaceholder)}}),
  };
}

}  // namespace velkorin::i18n
