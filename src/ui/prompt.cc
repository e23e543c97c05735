#include "ui/prompt.h"

#include <ostream>

#include "ui/interactive.h"

namespace velkorin::ui {

clierror::Status RunPrompt(const platform::IOStreams& io, tui::Model& model) {
  // What the command wrote through the streams must be on screen before the prompt.
  if (io.out != nullptr) io.out->flush();
  if (io.err != nullptr) io.err->flush();
  if (io.in_fd < 0) {
    if (io.in != nullptr) {
      tui::RunHeadless(model, *io.in);
    } else {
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
