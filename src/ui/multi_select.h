// A multiple-choice list with a select-all and a select-none row: Space or a digit ticks,
// Enter confirms, Esc or Ctrl+C cancels.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "clierror/error.h"
#include "platform/iostreams.h"
#include "tui/program.h"
#include "ui/prompt.h"

namespace velkorin::ui {

/// One row of a multiple-choice list.
struct MultiSelectItem {
  std::string label;  // shown
  std::string value;  // returned
  /// Shown in parentheses after the label when not empty.
  std::string description;
  /// The initial and current tick.
  bool selected = false;
};

/// The state of a multiple-choice list. Rows 0 to n-1 are the items, row n selects all and
/// row n+1 selects none.
class MultiSelectModel : public PromptModel {
 public:
  /// A list of `items` with the cursor on the first row and no texts.
  explicit MultiSelectModel(std::vector<MultiSelectItem> items);

  tui::Cmd Init() override { return {}; }
  tui::Cmd Update(const tui::Msg& msg) override;
  std::string View() const override;

  /// The rows with their current ticks.
  const std::vector<MultiSelectItem>& Items() const { return items_; }
  /// The ticked items, in list order.
  std::vector<MultiSelectItem> SelectedItems() const;
  /// The values of the ticked items, in list order.
  std::vector<std::string> SelectedValues() const;
  /// The row under the cursor (n: select-all, n+1: select-none).
  int cursor() const { return cursor_; }

  /// Setters used by the options; an empty text hides the title or help, and gives the
  /// catalogued default on the select-all and select-none rows.
  void set_title(std::string text) { title_ = std::move(text); }
  void set_help_text(std::string text) { help_text_ = std::move(text); }
  void set_select_all_text(std::string text) { select_all_text_ = std::move(text); }
  void set_select_none_text(std::string text) { select_none_text_ = std::move(text); }

 private:
  void SelectAll(bool on);

  std::vector<MultiSelectItem> items_;
  int cursor_ = 0;
  std::string title_;
  std::string help_text_;
  std::string select_all_text_;
  std::string select_none_text_;
};

/// Changes a multiple-choice list before it runs.
using MultiSelectOption = std::function<void(MultiSelectModel&)>;
/// Sets the title shown above the list.
MultiSelectOption WithTitle(std::string text);
/// Sets the help text shown below the list.
MultiSelectOption WithHelpText(std::string text);
/// Replaces the text of the select-all row (default: the message "ui.multiselect.select_all").
MultiSelectOption WithSelectAllText(std::string text);
/// Replaces the text of the select-none row (default: "ui.multiselect.select_none").
MultiSelectOption WithSelectNoneText(std::string text);

/// A list of `items`, cursor 0, then `options` in order.
MultiSelectModel NewMultiSelect(std::vector<MultiSelectItem> items,
                                const std::vector<MultiSelectOption>& options = {});

/// Asks for any number of `items` on `io`: the ticked values in list order when confirmed (an
/// empty list when none is ticked); cancelled for Esc, Ctrl+C or input that ended first.
clierror::Result<PromptResult<std::vector<std::string>>> RunMultiSelect(
    const platform::IOStreams& io, std::vector<MultiSelectItem> items,
    const std::vector<MultiSelectOption>& options = {});

}  // namespace velkorin::ui
