/*
 * Keeps one tick per item and a cursor that also visits two extra rows after the items. Update
 * first lets EndsPrompt deal with the messages that end the prompt, then turns keys into tick or
 * cursor changes, and View builds the whole text anew from that state. RunMultiSelect builds the
 * model, hands it to RunPrompt and reads the ticks once the loop is over.
 */
#include "ui/multi_select.h"

#include <variant>

#include "i18n/i18n.h"

namespace velkorin::ui {

MultiSelectModel::MultiSelectModel(std::vector<MultiSelectItem> items) : items_(std::move(items)) {}

void MultiSelectModel::SelectAll(bool on) {
  for (MultiSelectItem& item : items_) item.selected = on;
}

tui::Cmd MultiSelectModel::Update(const tui::Msg& msg) {
  // This comes first because it records how the prompt ended; quitting without that record would
  // leave Ended false, and View would go on drawing the list.
  if (EndsPrompt(msg)) return tui::Quit();
  const auto* key_msg = std::get_if<tui::KeyMsg>(&msg);
  if (key_msg == nullptr) return {};
  const tui::Key& key = key_msg->key;
  const int n = static_cast<int>(items_.size());
  switch (key.type) {
    case tui::KeyType::kSpace:
      // With two items the cursor runs from 0 to 3: Space on 2 ticks both, and on 3 clears both.
      if (cursor_ == n) {
        SelectAll(true);
      } else if (cursor_ == n + 1) {
        SelectAll(false);
      } else if (cursor_ >= 0 && cursor_ < n) {
        items_[cursor_].selected = !items_[cursor_].selected;
      }
      return {};
    case tui::KeyType::kDown:
      if (cursor_ < n + 1) ++cursor_;
      return {};
    case tui::KeyType::kUp:
      if (cursor_ > 0) --cursor_;
      return {};
    default:
      break;
  }
  // A digit acts on its row and leaves the cursor where it is. With three items, 2 toggles
  // items_[1], 4 ticks all, 5 clears all and 6 does nothing.
  for (char d = '1'; d <= '9'; ++d) {
    if (!key.IsChar(d)) continue;
    int position = d - '0';
    if (position <= n) {
      items_[position - 1].selected = !items_[position - 1].selected;
    } else if (position == n + 1) {
      SelectAll(true);
    } else if (position == n + 2) {
      SelectAll(false);
    }
    return {};
  }
  return {};
}

std::string MultiSelectModel::View() const {
  if (Ended()) return "";
  const int n = static_cast<int>(items_.size());
  auto mark = [&](int row) { return row == cursor_ ? "> " : "  "; };
  std::string out;
  if (!title_.empty()) out += title_ + "\n\n";
  for (int i = 0; i < n; ++i) {
    const MultiSelectItem& item = items_[i];
    out += mark(i);
    out += item.selected ? "[x] " : "[ ] ";
    out += std::to_string(i + 1) + ". " + item.label;
    if (!item.description.empty()) out += " (" + item.description + ")";
    out += "\n";
  }
  out += "\n";
  std::string all =
      select_all_text_.empty() ? i18n::T("ui.multiselect.select_all") : select_all_text_;
  std::string none =
      select_none_text_.empty() ? i18n::T("ui.multiselect.select_none") : select_none_text_;
  // The numbering goes on from the items, so that each number shown is the digit Update accepts,
  // as far as 9.
  out += std::string(mark(n)) + "   " + std::to_string(n + 1) + ". " + all + "\n";
  out += std::string(mark(n + 1)) + "   " + std::to_string(n + 2) + ". " + none + "\n";
  if (!help_text_.empty()) out += "\n" + help_text_ + "\n";
  return out;
}

std::vector<MultiSelectItem> MultiSelectModel::SelectedItems() const {
  std::vector<MultiSelectItem> out;
  for (const MultiSelectItem& item : items_) {
    if (item.selected) out.push_back(item);
  }
  return out;
}

std::vector<std::string> MultiSelectModel::SelectedValues() const {
  std::vector<std::string> out;
  for (const MultiSelectItem& item : items_) {
    if (item.selected) out.push_back(item.value);
  }
  return out;
}

MultiSelectOption WithTitle(std::string text) {
  // The option keeps its own text and copies it into the model, so it can be applied more than
  // once.
  return [text = std::move(text)](MultiSelectModel& m) { m.set_title(text); };
}

MultiSelectOption WithHelpText(std::string text) {
  return [text = std::move(text)](MultiSelectModel& m) { m.set_help_text(text); };
}

MultiSelectOption WithSelectAllText(std::string text) {
  return [text = std::move(text)](MultiSelectModel& m) { m.set_select_all_text(text); };
}

MultiSelectOption WithSelectNoneText(std::string text) {
  return [text = std::move(text)](MultiSelectModel& m) { m.set_select_none_text(text); };
}

MultiSelectModel NewMultiSelect(std::vector<MultiSelectItem> items,
                                const std::vector<MultiSelectOption>& options) {
  MultiSelectModel m(std::move(items));
  for (const auto& option : options) option(m);
  return m;
}

clierror::Result<PromptResult<std::vector<std::string>>> RunMultiSelect(
    const platform::IOStreams& io, std::vector<MultiSelectItem> items,
    const std::vector<MultiSelectOption>& options) {
  MultiSelectModel model = NewMultiSelect(std::move(items), options);
  if (auto status = RunPrompt(io, model); !status) return clierror::Fail(status.error());
  // The ticks are gathered even after a cancellation, but Result then drops them: 1 followed by
  // Esc gives an empty list.
  return model.Result(model.SelectedValues());
}

}  // namespace velkorin::ui
