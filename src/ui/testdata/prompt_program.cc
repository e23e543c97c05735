// A program that runs one prompt on its own standard streams and prints its answer, for the
// tests that drive prompts through a real pseudo-terminal or a pipe.
//
//   prompt_program single LABEL=VALUE...     RESULT cancelled=<0|1> value=<value>
//   prompt_program multi LABEL=VALUE[+]...   RESULT cancelled=<0|1> value=<v1,v2,...> (+ ticks)
//   prompt_program text PROMPT [INITIAL]     RESULT cancelled=<0|1> value=<text>
//   prompt_program masked PROMPT             RESULT cancelled=<0|1> value=<text>
//   prompt_program spinner MESSAGE MS        RESULT userquit=<0|1>  (prints "KEY <name>" above
//                                            the spinner for every key it receives)
//   prompt_program interactive               RESULT interactive=<0|1>
// A failure prints "ERROR <text>" and exits 1.
#include <sys/resource.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "platform/iostreams.h"
#include "tui/program.h"
#include "ui/interactive.h"
#include "ui/multi_select.h"
#include "ui/single_select.h"
#include "ui/spinner.h"
#include "ui/text_input.h"

namespace {

using namespace velkorin;

// Forwards everything to a spinner and reports each key above it, so that a test knows when a
// key has been handled.
class KeyReportingSpinner : public tui::Model {
 public:
  explicit KeyReportingSpinner(ui::SpinnerModel spinner) : spinner_(std::move(spinner)) {}
  tui::Cmd Init() override { return spinner_.Init(); }
  tui::Cmd Update(const tui::Msg& msg) override {
    tui::Cmd cmd = spinner_.Update(msg);
    if (const auto* key = std::get_if<tui::KeyMsg>(&msg)) {
      cmd.Add(tui::Println("KEY " + key->key.String()));
    }
    return cmd;
  }
  std::string View() const override { return spinner_.View(); }
  const ui::SpinnerModel& spinner() const { return spinner_; }

 private:
  ui::SpinnerModel spinner_;
};

std::pair<std::string, std::string> LabelValue(std::string arg) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos) return {arg, arg};
  return {arg.substr(0, eq), arg.substr(eq + 1)};
}

int Report(const clierror::Result<ui::PromptResult<std::string>>& r) {
  if (!r) {
    std::cout << "ERROR " << r.error().Text() << std::endl;
    return 1;
  }
  std::cout << "RESULT cancelled=" << r->cancelled << " value=" << r->value << std::endl;
  return 0;
}

int Run(const std::vector<std::string>& args) {
  platform::IOStreams io = platform::IOStreams::System();
  const std::string& mode = args.at(0);
  if (mode == "single") {
    std::vector<ui::SingleSelectItem> items;
    for (size_t i = 1; i < args.size(); ++i) {
      auto [label, value] = LabelValue(args[i]);
      items.push_back({label, value});
    }
    return Report(ui::RunSingleSelect(io, items, {ui::WithSingleSelectTitle("Pick one")}));
  }
  if (mode == "multi") {
    std::vector<ui::MultiSelectItem> items;
    for (size_t i = 1; i < args.size(); ++i) {
      std::string arg = args[i];
      bool ticked = !arg.empty() && arg.back() == '+';
      if (ticked) arg.pop_back();
      auto [label, value] = LabelValue(arg);
      items.push_back({label, value, "", ticked});
    }
    auto r = ui::RunMultiSelect(io, items, {ui::WithTitle("Pick some")});
    if (!r) {
      std::cout << "ERROR " << r.error().Text() << std::endl;
      return 1;
    }
    std::string joined;
    for (const std::string& v : r->value) joined += (joined.empty() ? "" : ",") + v;
    std::cout << "RESULT cancelled=" << r->cancelled << " value=" << joined << std::endl;
    return 0;
  }
  if (mode == "text") {
    std::vector<ui::TextInputOption> options;
    if (args.size() > 2) options.push_back(ui::WithTextInputValue(args[2]));
    return Report(ui::RunTextInput(io, args.at(1), options));
  }
  if (mode == "masked") {
    return Report(ui::RunTextInput(io, args.at(1), {ui::WithTextInputEchoPassword()}));
  }
  if (mode == "spinner") {
    KeyReportingSpinner model(
        ui::SpinnerModel(args.at(1), std::chrono::milliseconds(std::stoi(args.at(2)))));
    tui::ProgramOptions options;
    options.input_fd = io.in_fd;
    options.output_fd = io.out_fd;
    options.render = io.in_is_terminal && io.out_is_terminal;
    tui::Program program(model, options);
    if (auto status = program.Run(); !status) {
      std::cout << "ERROR " << status.error().message << std::endl;
      return 1;
    }
    std::cout << "RESULT userquit=" << model.spinner().UserQuit() << std::endl;
    return 0;
  }
  if (mode == "spinnertask") {
    // The spinner as the commands run it: a line printed beside it, then Ctrl+C ends it.
    ui::SpinnerTask task(io, ui::NewSpinner(args.at(1)));
    task.Println("line beside the spinner");
    while (!task.WaitFor(std::chrono::milliseconds(50))) {
    }
    std::cout << "RESULT userquit=" << task.UserQuit() << std::endl;
    return 0;
  }
  if (mode == "interactive") {
    std::cout << "RESULT interactive=" << ui::SupportsInteractiveUI() << std::endl;
    return 0;
  }
  std::cout << "ERROR unknown mode " << mode << std::endl;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // SIGQUIT is among the signals the tests send: no core files.
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cout << "ERROR no mode" << std::endl;
    return 1;
  }
  return Run(args);
}
