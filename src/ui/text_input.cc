/*
 * Asks for one line of text in one of two ways. With a terminal as input, a prompt loop passes
 * messages to the model, which quits on those that end the prompt and hands the rest to its text
 * field. Otherwise no loop runs: a line is read straight from the descriptor or stream, and the
 * model only supplies the initial value.
 */
#include "ui/text_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <istream>
#include <optional>
#include <ostream>

namespace velkorin::ui {
namespace {

// One line of input that is no terminal, or nullopt when it ends before any character. Reads
// byte by byte from a descriptor so that the next prompt finds the rest of the input intact.
clierror::Result<std::optional<std::string>> ReadAnswerLine(const platform::IOStreams& io) {
  std::string line;
  bool any = false;
  // A descriptor takes precedence over the stream when both are set.
  if (io.in_fd >= 0) {
    while (true) {
      char c;
      ssize_t r = read(io.in_fd, &c, 1);
      if (r < 0) {
        // A signal interrupted the read before it got a byte, so it is tried again.
        if (errno == EINTR) continue;
        return clierror::Fail(
            clierror::Plain(std::string("reading standard input: ") + std::strerror(errno)));
      }
      if (r == 0) break;
      // Set before the test for a line feed, so "\n" counts as an empty line while immediate end
      // of input counts as none.
      any = true;
      if (c == '\n') break;
      line.push_back(c);
    }
  } else if (io.in != nullptr) {
    // An int, because a char could not tell the byte 0xFF from the end of the stream.
    int c;
    while ((c = io.in->get()) != std::char_traits<char>::eof()) {
      any = true;
      if (c == '\n') break;
      line.push_back(static_cast<char>(c));
    }
  }
  if (!any) return std::optional<std::string>();
  // Drops one carriage return at most, also when the last line has no line feed.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return std::optional<std::string>(std::move(line));
}

}  // namespace

TextInputModel::TextInputModel(std::string prompt) { input.prompt = std::move(prompt); }

tui::Cmd TextInputModel::Init() { return input.Focus(); }

tui::Cmd TextInputModel::Update(const tui::Msg& msg) {
  // Checked first, so the key that ends the prompt never reaches the text field.
  if (EndsPrompt(msg)) return tui::Quit();
  return input.Update(msg);
}

std::string TextInputModel::View() const {
  if (Ended()) return "";
  std::string out = input.View();
  if (!help_text_.empty()) out += "\n" + help_text_;
  return out;
}

TextInputOption WithTextInputValue(std::string text) {
  return [text = std::move(text)](TextInputModel& m) { m.input.SetValue(text); };
}

TextInputOption WithTextInputEchoPassword() {
  return [](TextInputModel& m) {
    m.input.echo_mode = tui::EchoMode::kPassword;
    m.input.echo_character = "*";
  };
}

TextInputModel NewTextInput(std::string prompt, const std::vector<TextInputOption>& options) {
  TextInputModel m(std::move(prompt));
  for (const auto& option : options) option(m);
  return m;
}

clierror::Result<PromptResult<std::string>> RunTextInput(
    const platform::IOStreams& io, std::string prompt,
    const std::vector<TextInputOption>& options) {
  TextInputModel model = NewTextInput(std::move(prompt), options);
  if (!io.in_is_terminal) {
    // Lets text the caller has buffered appear before the read blocks.
    if (io.out != nullptr) io.out->flush();
    auto line = ReadAnswerLine(io);
    if (!line) return clierror::Fail(line.error());
    if (!line->has_value()) return PromptResult<std::string>{"", true, true};
    // With the initial value "locales", both "\n" and "\r\n" give "locales", while "src\n" gives
    // "src".
    std::string answer = line->value().empty() ? model.Value() : std::move(line->value());
    return PromptResult<std::string>{std::move(answer), false};
  }
  if (auto status = RunPrompt(io, model); !status) return clierror::Fail(status.error());
  return model.Result(model.Value());
}

}  // namespace velkorin::ui
