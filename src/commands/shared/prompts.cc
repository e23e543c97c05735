/*
 * Connects the prompt hooks of a run to the terminal widgets, and guards questions that need a
 * person to see them. Each hook translates plain settings into widget options and keeps its own
 * copy of the stream set, whose underlying streams must stay alive. Commands call
 * RequireVisiblePrompt before asking, so that the hooks are not reached without a terminal.
 */
#include "commands/shared/prompts.h"

#include <istream>
#include <utility>

#include "i18n/i18n.h"
#include "ui/interactive.h"
#include "ui/text_input.h"

namespace velkorin::commands {

Prompts TerminalPrompts(const platform::IOStreams& io) {
  Prompts p;
  p.single_select = [io](std::vector<ui::SingleSelectItem> items, SingleSelectSettings settings) {
    std::vector<ui::SingleSelectOption> options;
    if (!settings.title.empty()) {
      options.push_back(ui::WithSingleSelectTitle(std::move(settings.title)));
    }
    options.push_back(ui::WithSingleSelectInitialIndex(settings.initial_index));
    return ui::RunSingleSelect(io, std::move(items), options);
  };
  p.multi_select = [io](std::vector<ui::MultiSelectItem> items, MultiSelectTexts texts) {
    return ui::RunMultiSelect(
        io, std::move(items),
        {ui::WithTitle(std::move(texts.title)), ui::WithHelpText(std::move(texts.help)),
         ui::WithSelectAllText(std::move(texts.select_all)),
         ui::WithSelectNoneText(std::move(texts.select_none))});
  };
  p.text_input = [io](std::string prompt, TextInputSettings settings) {
    std::vector<ui::TextInputOption> options;
    if (!settings.initial.empty()) {
      options.push_back(ui::WithTextInputValue(std::move(settings.initial)));
    }
    if (settings.masked) options.push_back(ui::WithTextInputEchoPassword());
    return ui::RunTextInput(io, std::move(prompt), options);
  };
  p.wait_for_enter = [in = io.in]() -> clierror::Status {
    // No input stream means nobody to wait for, and the end of input counts as Enter, so this hook
    // does not fail.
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
  // An unset hook counts as not interactive, which leads to the error instead of a call on an
  // empty function.
  if (prompts.interactive && prompts.interactive()) return {};
  return clierror::Fail(
      clierror::New(i18n::T(message_id), {clierror::WithSuggestion(i18n::T(suggestion_id))}));
}

}  // namespace velkorin::commands
