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

/// How a run asks the user; each member is set.
struct Prompts {
  /// A single-choice list with a title: the chosen value, or cancelled (Esc).
  std::function<clierror::Result<ui::PromptResult<std::string>>(
      std::vector<ui::SingleSelectItem> items, std::string title)>
      single_select;
  /// A multiple-choice list with a title and a help line: the ticked values in list order.
  std::function<clierror::Result<ui::PromptResult<std::vector<std::string>>>(
      std::vector<ui::MultiSelectItem> items, std::string title, std::string help_text)>
      multi_select;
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
