/*
 * Animates a line of text on a thread beside other work. The model turns ticks into frames, and
 * goes blank and quits on Ctrl+C or a StopSpinnerMsg. The task owns the model, the program loop
 * and the thread: its owner ends the loop by sending that message and joining, while the loop's
 * thread publishes its outcome under a mutex and wakes waiters.
 */
#include "ui/spinner.h"

#include <any>
#include <ostream>
#include <variant>

#include "ui/interactive.h"

namespace velkorin::ui {
namespace {

tui::ProgramOptions SpinnerOptions(const platform::IOStreams& io) {
  tui::ProgramOptions options;
  // Only a terminal gives keys: a spinner must not eat input meant for the work beside it.
  options.input_fd = io.in_is_terminal ? io.in_fd : -1;
  options.output_fd = io.out_fd;
  options.raw_input = true;
  // A dumb terminal gets no animation: lines printed meanwhile go out as plain lines.
  options.render = io.in_is_terminal && io.out_is_terminal && !IsDumbTerminal();
  return options;
}

}  // namespace

const std::vector<std::string> kSpinnerFrames = {
    "\u28fe ", "\u28fd ", "\u28fb ", "\u28bf ", "\u287f ", "\u28df ", "\u28ef ", "\u28f7 ",
};

SpinnerModel::SpinnerModel(std::string message, std::chrono::steady_clock::duration interval)
    : spinner_(kSpinnerFrames, interval), message_(std::move(message)) {}

tui::Cmd SpinnerModel::Init() { return spinner_.Start(); }

tui::Cmd SpinnerModel::Update(const tui::Msg& msg) {
  // The returned command asks for the next tick; dropping it would freeze the animation.
  if (std::holds_alternative<tui::TickMsg>(msg)) return spinner_.Update(msg);
  if (const auto* key_msg = std::get_if<tui::KeyMsg>(&msg)) {
    if (key_msg->key.type == tui::KeyType::kCtrlC) {
      user_quit_ = true;
      return tui::Quit();
    }
    return {};
  }
  if (const auto* custom = std::get_if<tui::CustomMsg>(&msg)) {
    // The pointer form of any_cast yields null for another type instead of throwing, so other
    // custom messages change nothing.
    if (std::any_cast<StopSpinnerMsg>(&custom->value) != nullptr) {
      done_ = true;
      return tui::Quit();
    }
  }
  return {};
}

std::string SpinnerModel::View() const {
  // After Ctrl+C the spinner's line is erased too: the caller says what happens next.
  if (done_ || user_quit_) return "";
  // Each frame already ends in a blank, so two blanks precede the message.
  return spinner_.View() + " " + message_;
}

SpinnerModel NewSpinner(std::string message) {
  return SpinnerModel(std::move(message), kSpinnerInterval);
}

SpinnerTask::SpinnerTask(const platform::IOStreams& io, SpinnerModel model,
                         std::function<void()> on_user_quit)
    : model_(std::move(model)),
      program_(model_, SpinnerOptions(io)),
      on_user_quit_(std::move(on_user_quit)) {
  // Buffered text must come out before the loop starts drawing on the descriptor.
  if (io.out != nullptr) io.out->flush();
  if (io.err != nullptr) io.err->flush();
  thread_ = std::thread([this] {
    tui::Status status = program_.Run();
    bool quit = model_.UserQuit();
    {
      std::lock_guard<std::mutex> lock(mu_);
      ended_ = true;
      user_quit_ = quit;
      if (!status) status_ = clierror::Fail(clierror::Plain(status.error().message));
    }
    ended_cv_.notify_all();
    // Called without the lock, so the callback may ask UserQuit. It must not call Stop, which
    // would join its own thread. Waiters are woken earlier, so WaitFor can return before the
    // callback has run.
    if (quit && on_user_quit_) on_user_quit_();
  });
}

// Destroying a std::thread that is still joinable would terminate the process.
SpinnerTask::~SpinnerTask() { Stop(); }

clierror::Status SpinnerTask::Stop() {
  // After the first join this is false, so later calls just return the stored status.
  if (thread_.joinable()) {
    program_.Send(tui::CustomMsg{StopSpinnerMsg{}});
    thread_.join();
  }
  std::lock_guard<std::mutex> lock(mu_);
  return status_;
}

bool SpinnerTask::WaitFor(std::chrono::steady_clock::duration timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  // The predicate also covers a loop that ended before this call, and spurious wakeups.
  return ended_cv_.wait_for(lock, timeout, [this] { return ended_; });
}

void SpinnerTask::Println(std::string text) { program_.Println(std::move(text)); }

bool SpinnerTask::UserQuit() const {
  std::lock_guard<std::mutex> lock(mu_);
  return user_quit_;
}

}  // namespace velkorin::ui
