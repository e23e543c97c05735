// The prompt hooks of a command run: the terminal widgets by default, replaced by tests.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"
#include "platform/iostreams.h"
#include "ui/multi_select.h"
#include "ui/prompt.h"
#include "ui/single_select.h"

namespace velkorin::commands {

/// How a single-choice list is shown: its title (none when empty) and the row the cursor
/// starts on (ignored outside the list).
struct SingleSelectSettings {
  std::string title{};
  int initial_index = 0;
};

/// The texts of a multiple-choice list: an empty title or help is not shown, and empty
/// select-all and select-none texts give those rows their usual texts.
struct MultiSelectTexts {
  std::string title{};
  std::string help{};
  std::string select_all{};
  std::string select_none{};
};

/// How a one-line text prompt starts.
struct TextInputSettings {
  /// The text the input starts with; an empty answer keeps it.
  std::string initial{};
  /// Each typed character is shown as "*" (for secrets).
  bool masked = false;
};

/// How a run asks the user; each member is set.
struct Prompts {
  /// A single-choice list: the chosen value, or cancelled (Esc, or the end of the input).
  std::function<clierror::Result<ui::PromptResult<std::string>>(
      std::vector<ui::SingleSelectItem> items, SingleSelectSettings settings)>
      single_select;
  /// A multiple-choice list: the ticked values in list order.
  std::function<clierror::Result<ui::PromptResult<std::vector<std::string>>>(
      std::vector<ui::MultiSelectItem> items, MultiSelectTexts texts)>
      multi_select;
  /// A one-line text prompt showing `prompt`: the text as typed (callers trim it).
  std::function<clierror::Result<ui::PromptResult<std::string>>(std::string prompt,
                                                                TextInputSettings settings)>
      text_input;
  /// Waits until the user presses Enter.
  std::function<clierror::Status()> wait_for_enter;
  /// Whether prompts and spinners can reach a person (false under CI or without a terminal on
  /// both standard input and output).
  std::function<bool()> interactive;
};

/// The terminal widgets on `io` (which must outlive the hooks).
Prompts TerminalPrompts(const platform::IOStreams& io);

/// Nothing when `prompts` can reach a person; otherwise the error of `message_id` (exit status
/// 1) with the fix of `suggestion_id`. A question is never asked where nobody sees it, so
/// neither a bare Enter nor piped input can answer it.
clierror::Status RequireVisiblePrompt(const Prompts& prompts, std::string_view message_id,
                                      std::string_view suggestion_id);

}  // namespace velkorin::commands
