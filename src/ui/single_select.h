// A single-choice list: arrows move, Enter, a digit or a row's own letter chooses, Esc or Ctrl+C
// cancels.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "clierror/error.h"
#include "platform/iostreams.h"
#include "tui/program.h"
#include "ui/prompt.h"

namespace velkorin::ui {

/// One row of a single-choice list: `label` is shown, `value` returned. Each letter of `keys`
/// (either case) chooses the row at once, as its digit does ("y" for a yes row).
struct SingleSelectItem {
  std::string label;
  std::string value;
  std::string keys{};
};

/// The state of a single-choice list.
class SingleSelectModel : public PromptModel {
 public:
  /// A list of `items` with the cursor on the first row, no title and no help text.
  explicit SingleSelectModel(std::vector<SingleSelectItem> items);

  tui::Cmd Init() override { return {}; }
  tui::Cmd Update(const tui::Msg& msg) override;
  std::string View() const override;

  /// The item under the cursor, or an empty item when the cursor is outside the list.
  SingleSelectItem SelectedItem() const;
  /// The value of that item (empty outside the list), and the cursor's row.
  std::string SelectedValue() const { return SelectedItem().value; }
  int SelectedIndex() const { return cursor_; }
  /// The rows of the list.
  const std::vector<SingleSelectItem>& items() const { return items_; }

  /// Setters used by the options: title, help text (both hidden when empty), cursor row.
  void set_title(std::string title) { title_ = std::move(title); }
  void set_help_text(std::string text) { help_text_ = std::move(text); }
  void set_cursor(int cursor) { cursor_ = cursor; }

 private:
  std::vector<SingleSelectItem> items_;
  int cursor_ = 0;
  std::string title_;
  std::string help_text_;
};

/// Changes a single-choice list before it runs.
using SingleSelectOption = std::function<void(SingleSelectModel&)>;
/// Sets the title shown above the list.
SingleSelectOption WithSingleSelectTitle(std::string title);
/// Puts the cursor on row `index` (from 0) when it is inside the list; otherwise nothing.
SingleSelectOption WithSingleSelectInitialIndex(int index);

/// A list of `items`, cursor 0, then `options` in order.
SingleSelectModel NewSingleSelect(std::vector<SingleSelectItem> items,
                                  const std::vector<SingleSelectOption>& options = {});

/// Asks for one of `items` on `io`: the chosen item's value; cancelled for Esc, Ctrl+C or input
/// that ended first; an empty value, not cancelled, for an empty list.
clierror::Result<PromptResult<std::string>> RunSingleSelect(
    const platform::IOStreams& io, std::vector<SingleSelectItem> items,
    const std::vector<SingleSelectOption>& options = {});

}  // namespace velkorin::ui
