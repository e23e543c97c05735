/*
 * Builds the usage and help text of a command as one string, asking the command which parts apply
 * and taking the headings from the layout. RenderHelp puts the trimmed description first and then
 * hands over to RenderUsage. RenderUsage appends its sections in a fixed order, and each optional
 * section brings its own leading line breaks, so a skipped one leaves no gap.
 */
#include "cli/usage.h"

#include <algorithm>

#include "cli/command.h"
#include "cli/flags.h"

namespace velkorin::cli {

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string TrimTrailingSpace(std::string s) {
  while (!s.empty() && IsSpace(s.back())) s.pop_back();
  return s;
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  // An empty `from` would match at every position and the loop would never end.
  if (from.empty()) return text;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Resumes after the inserted text, so a placeholder inside `to` is not replaced again.
    pos += to.size();
  }
  return text;
}

}  // namespace

std::string RenderUsage(const Command& cmd, const UsageTemplate& layout) {
  const bool has_sub_commands = cmd.HasAvailableSubCommands();
  std::string out = layout.usage;
  if (cmd.Runnable()) out += "\n  " + cmd.UseLine();
  if (has_sub_commands) out += "\n  " + cmd.CommandPath() + " [command]";

  if (!cmd.def().aliases.empty()) {
    out += "\n\n" + layout.aliases + "\n  " + cmd.NameAndAliases();
  }
  if (!cmd.def().example.empty()) {
    out += "\n\n" + layout.examples + "\n" + cmd.def().example;
  }
  if (has_sub_commands) {
    out += "\n\n" + layout.available_commands;
    std::vector<const Command*> listed;
    size_t width = 0;
    for (const Command* c : cmd.SortedCommands()) {
      if (!c->IsAvailableCommand() && c->Name() != "help") continue;
      listed.push_back(c);
      width = std::max(width, c->Name().size());
    }
    for (const Command* c : listed) {
      std::string name = c->Name();
      // `width` is the maximum over these same names, so the subtraction cannot wrap. With
      // beta-long (9) as the longest, alpha (5) gets 4 spaces of padding and 1 separator.
      out += "\n  " + name + std::string(width - name.size(), ' ') + " " + c->def().short_help;
    }
  }
  if (cmd.HasAvailableLocalFlags()) {
    out += "\n\n" + layout.flags + "\n" + TrimTrailingSpace(FlagUsages(cmd.LocalFlags()));
  }
  if (cmd.HasAvailableInheritedFlags()) {
    out +=
        "\n\n" + layout.global_flags + "\n" + TrimTrailingSpace(FlagUsages(cmd.InheritedFlags()));
  }
  if (has_sub_commands) {
    out += "\n\n" + ReplaceAll(layout.additional_help, kCommandPathPlaceholder, cmd.CommandPath());
  }
  out += "\n";
  return out;
}

std::string RenderHelp(const Command& cmd, const UsageTemplate& layout) {
  const std::string& description =
      cmd.def().long_help.empty() ? cmd.def().short_help : cmd.def().long_help;
  std::string out = TrimTrailingSpace(description);
  // Without a description there is no blank line in front of the usage text.
  if (!out.empty()) out += "\n\n";
  if (cmd.Runnable() || cmd.HasSubCommands()) out += RenderUsage(cmd, layout);
  return out;
}

}  // namespace velkorin::cli
