#include "commands/shared/prompts.h"

#include <istream>
#include <utility>

#include "ui/interactive.h"

namespace velkorin::commands {

Prompts TerminalPrompts(const platform::IOStreams& io) {
  Prompts p;
  p.single_select = [io](std::vector<ui::SingleSelectItem> items, std::string title) {
    return ui::RunSingleSelect(io, std::move(items), {ui::WithSingleSelectTitle(std::move(title))});
  };
  p.multi_select = [io](std::vector<ui::MultiSelectItem> items, std::string title,
                        std::string help_text) {
    return ui::RunMultiSelect(
        io, std::move(items),
        {ui::WithTitle(std::move(title)), ui::WithHelpText(std::move(help_text))});
  };
  p.wait_for_enter = [in = io.in]() -> clierror::Status {
    if (in == nullptr) return {};
    std::string line;
    std::getline(*in, line);
    return {};
  };
  p.interactive = [io] { return ui::SupportsInteractiveUI(io); };
  return p;
}

}  // namespace velkorin::commands
