// The usage and help texts of a command. The layout is fixed; its headings are data, so a caller
// can give them in the user's language.
//
// Usage text, in order (each part only when it applies):
//   <usage>                          then "  <use line>" when the command runs by itself,
//                                    and "  <path> [command]" when it has sub-commands to show
//   blank, <aliases>, "  name, alias, ..."
//   blank, <examples>, the example text
//   blank, <available_commands>, "  <name padded to the longest listed name> <short help>" for
//                                    each shown sub-command (and "help"), in name order
//   blank, <flags>, the command's own flags (FlagUsages), trailing white space removed
//   blank, <global_flags>, the flags it inherits, trailing white space removed
//   blank, <additional_help> with kCommandPathPlaceholder replaced by the command path
//   a final line break
// Help text: the long help (else the short help) without trailing white space and a blank line,
// then the usage text when the command runs by itself or has sub-commands.
#pragma once

#include <string>
#include <string_view>

namespace velkorin::cli {

class Command;

/// Where the closing line of a usage text puts the command path.
inline constexpr std::string_view kCommandPathPlaceholder = "{{.CommandPath}}";

/// The headings of the usage layout (English by default).
struct UsageTemplate {
  std::string usage = "Usage:";
  std::string aliases = "Aliases:";
  std::string examples = "Examples:";
  std::string available_commands = "Available Commands:";
  std::string flags = "Flags:";
  std::string global_flags = "Global Flags:";
  std::string additional_help =
      "Use \"{{.CommandPath}} [command] --help\" for more information about a command.";
};

/// The usage text of `cmd` laid out with `layout`.
std::string RenderUsage(const Command& cmd, const UsageTemplate& layout);
/// The help text of `cmd`: its description, then its usage text laid out with `layout`.
std::string RenderHelp(const Command& cmd, const UsageTemplate& layout);

}  // namespace velkorin::cli
