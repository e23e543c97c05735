#include "commands/shared/prompts.h"

#include <istream>
#include <utility>

#include "i18n/i18n.h"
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

clierror::Status RequireVisiblePrompt(const Prompts& prompts, std::string_view message_id,
                                      std::string_view suggestion_id) {
  if (prompts.interactive && prompts.interactive()) return {};
  return clierror::Fail(
      clierror::New(i18n::T(message_id), {clierror::WithSuggestion(i18n::T(suggestion_id))}));
}

}  // namespace velkorin::commands
