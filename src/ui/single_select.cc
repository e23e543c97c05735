/*
 * Turns keys into the choice of one row. Arrows move the cursor and Enter accepts the row under
 * it, while a digit or a row's letter moves the cursor and confirms in one step. The cursor is
 * therefore the answer, which RunSingleSelect reads once RunPrompt has returned.
 */
#include "ui/single_select.h"

#include <cctype>
#include <variant>

namespace velkorin::ui {

SingleSelectModel::SingleSelectModel(std::vector<SingleSelectItem> items)
    : items_(std::move(items)) {}

tui::Cmd SingleSelectModel::Update(const tui::Msg& msg) {
  if (EndsPrompt(msg)) return tui::Quit();
  const auto* key_msg = std::get_if<tui::KeyMsg>(&msg);
  if (key_msg == nullptr) return {};
  const tui::Key& key = key_msg->key;
  const int n = static_cast<int>(items_.size());
  switch (key.type) {
    case tui::KeyType::kDown:
      // For an empty list n - 1 is -1, so the cursor stays at 0.
      if (cursor_ < n - 1) ++cursor_;
      return {};
    case tui::KeyType::kUp:
      if (cursor_ > 0) --cursor_;
      return {};
    default:
      break;
  }
  for (char d = '1'; d <= '9'; ++d) {
    if (!key.IsChar(d)) continue;
    int position = d - '0';
    // A digit past the end is dropped here, so the digits 1 to 9 in a row's keys never reach the
    // letter loop below.
    if (position > n) return {};
    cursor_ = position - 1;
    return Confirm();
  }
  // Rows are tried from the top, so a letter that two rows share chooses the upper one.
  for (int i = 0; i < n; ++i) {
    for (char letter : items_[i].keys) {
      // The cast matters because tolower and toupper are undefined for negative values other than
      // EOF, which a plain char may hold.
      const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
      const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
      if (!key.IsChar(lower) && !key.IsChar(upper)) continue;
      cursor_ = i;
      return Confirm();
    }
  }
  return {};
}

std::string SingleSelectModel::View() const {
  if (Ended()) return "";
  std::string out;
  if (!title_.empty()) out += title_ + "\n\n";
  for (size_t i = 0; i < items_.size(); ++i) {
    out += static_cast<int>(i) == cursor_ ? "> " : "  ";
    out += std::to_string(i + 1) + ". " + items_[i].label + "\n";
  }
  if (!help_text_.empty()) out += "\n" + help_text_ + "\n";
  return out;
}

SingleSelectItem SingleSelectModel::SelectedItem() const {
  // An empty list ends up here with cursor 0, which is how Enter on it gives an empty value that
  // is not cancelled.
  if (cursor_ < 0 || cursor_ >= static_cast<int>(items_.size())) return {};
  return items_[cursor_];
}

SingleSelectOption WithSingleSelectTitle(std::string title) {
  return [title = std::move(title)](SingleSelectModel& m) { m.set_title(title); };
}

SingleSelectOption WithSingleSelectInitialIndex(int index) {
  return [index](SingleSelectModel& m) {
    // The items are already in the model when options run, so the index can be checked against
    // them; set_cursor itself checks nothing.
    if (index >= 0 && index < static_cast<int>(m.items().size())) m.set_cursor(index);
  };
}

SingleSelectModel NewSingleSelect(std::vector<SingleSelectItem> items,
                                  const std::vector<SingleSelectOption>& options) {
  SingleSelectModel m(std::move(items));
  for (const auto& option : options) option(m);
  return m;
}

clierror::Result<PromptResult<std::string>> RunSingleSelect(
    const platform::IOStreams& io, std::vector<SingleSelectItem> items,
    const std::vector<SingleSelectOption>& options) {
  SingleSelectModel model = NewSingleSelect(std::move(items), options);
  if (auto status = RunPrompt(io, model); !status) return clierror::Fail(status.error());
  return model.Result(model.SelectedValue());
}

}  // namespace velkorin::ui
