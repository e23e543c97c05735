// A one-line text prompt, optionally masked for secrets: Enter confirms, Esc or Ctrl+C cancels.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "clierror/error.h"
#include "platform/iostreams.h"
#include "tui/program.h"
#include "tui/text_input.h"
#include "ui/prompt.h"

namespace velkorin::ui {

/// The state of a text prompt.
class TextInputModel : public PromptModel {
 public:
  /// A prompt showing `prompt` before the typed text, with the toolkit's default look.
  explicit TextInputModel(std::string prompt);

  /// Focuses the input (its cursor starts blinking).
  tui::Cmd Init() override;
  tui::Cmd Update(const tui::Msg& msg) override;
  std::string View() const override;

  /// The text typed so far.
  std::string Value() const { return input.Value(); }

  /// Text shown below the input when not empty.
  void set_help_text(std::string text) { help_text_ = std::move(text); }

  /// The toolkit's text field.
  tui::TextInput input;

 private:
  std::string help_text_;
};

/// Changes a text prompt before it runs.
using TextInputOption = std::function<void(TextInputModel&)>;
/// Puts `text` into the input as its initial value, the cursor at its end.
TextInputOption WithTextInputValue(std::string text);
/// Password echo: each typed character is shown as "*".
TextInputOption WithTextInputEchoPassword();

/// A prompt showing `prompt`, then `options` in order.
TextInputModel NewTextInput(std::string prompt, const std::vector<TextInputOption>& options = {});

/// Asks for one line of text on `io`; the value comes back as typed (callers trim it).
///
/// With a terminal for input and output the prompt is drawn and edited in place. With a
/// terminal for input only, keys are read from it and nothing is drawn. Without a terminal for
/// input nothing is drawn and one line is read from it: a line feed ends it (a carriage return
/// before it is dropped), an empty line keeps the initial value, and input that ends before
/// any character is a cancellation.
clierror::Result<PromptResult<std::string>> RunTextInput(
    const platform::IOStreams& io, std::string prompt,
    const std::vector<TextInputOption>& options = {});

}  // namespace velkorin::ui
