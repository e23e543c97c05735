/*
 * Records how a prompt ended and runs a model on the input its streams offer. RunPrompt uses the
 * full program loop when there is a descriptor, reads the stream directly when there is none, and
 * otherwise reports the end of input at once.
 */
#include "ui/prompt.h"

#include <ostream>
#include <variant>

#include "ui/interactive.h"

namespace velkorin::ui {

bool PromptModel::EndsPrompt(const tui::Msg& msg) {
  if (std::holds_alternative<tui::InputClosedMsg>(msg)) {
    // No answer can come any more.
    cancelled_ = true;
    input_closed_ = true;
    return true;
  }
  const auto* key_msg = std::get_if<tui::KeyMsg>(&msg);
  if (key_msg == nullptr) return false;
  switch (key_msg->key.type) {
    case tui::KeyType::kCtrlC:
      // Both flags are needed: Result looks at cancelled_ alone when it decides to drop the
      // answer.
      interrupted_ = true;
      cancelled_ = true;
      return true;
    case tui::KeyType::kEsc:
      cancelled_ = true;
      return true;
    case tui::KeyType::kEnter:
      confirmed_ = true;
      return true;
    default:
      return false;
  }
}

tui::Cmd PromptModel::Confirm() {
  confirmed_ = true;
  return tui::Quit();
}

clierror::Status RunPrompt(const platform::IOStreams& io, tui::Model& model) {
  // What the command wrote through the streams must be on screen before the prompt.
  if (io.out != nullptr) io.out->flush();
  if (io.err != nullptr) io.err->flush();
  if (io.in_fd < 0) {
    if (io.in != nullptr) {
      tui::RunHeadless(model, *io.in);
    } else {
      // Without this message the model would not have ended, and Result would pass its untouched
      // state off as an answer.
      model.Update(tui::InputClosedMsg{});
    }
    return {};
  }
  tui::ProgramOptions options;
  options.input_fd = io.in_fd;
  options.output_fd = io.out_fd;
  options.raw_input = io.in_is_terminal;
  options.render = io.in_is_terminal && io.out_is_terminal;
  options.plain = IsDumbTerminal();
  tui::Program program(model, options);
  if (auto status = program.Run(); !status) {
    return clierror::Fail(clierror::Plain(status.error().message));
  }
  return {};
}

}  // namespace velkorin::ui
