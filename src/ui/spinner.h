// A spinner with a message beside long work. It ends when the user presses Ctrl+C (Esc does
// nothing) or when its owner stops it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "clierror/error.h"
#include "platform/iostreams.h"
#include "tui/program.h"
#include "tui/spinner.h"

namespace velkorin::ui {

/// The frames of the spinner, each a Braille pattern and a blank.
extern const std::vector<std::string> kSpinnerFrames;
/// Time between two frames.
inline constexpr std::chrono::milliseconds kSpinnerInterval{100};

/// The message that makes a spinner end with an empty view (sent by its owner through
/// tui::Program::Send as tui::CustomMsg{StopSpinnerMsg{}}).
struct StopSpinnerMsg {};

/// The state of a spinner.
class SpinnerModel : public tui::Model {
 public:
  /// A spinner showing `message`, one frame every `interval`.
  SpinnerModel(std::string message, std::chrono::steady_clock::duration interval);

  /// Starts the spinner's timer.
  tui::Cmd Init() override;
  /// Ticks advance the frame; Ctrl+C sets UserQuit and quits; StopSpinnerMsg sets done and
  /// quits; everything else, Esc included, changes nothing.
  tui::Cmd Update(const tui::Msg& msg) override;
  /// Empty when done or ended with Ctrl+C; otherwise the frame, a blank and the message.
  std::string View() const override;

  /// Whether the user pressed Ctrl+C.
  bool UserQuit() const { return user_quit_; }
  /// Whether the owner stopped it (its view is then empty).
  bool done() const { return done_; }
  void set_done(bool done) { done_ = done; }
  /// The message shown beside the frames, and the toolkit's spinner.
  const std::string& message() const { return message_; }
  const tui::Spinner& spinner() const { return spinner_; }

 private:
  tui::Spinner spinner_;
  std::string message_;
  bool done_ = false;
  bool user_quit_ = false;
};

/// A spinner with `message` and the standard frames and interval.
SpinnerModel NewSpinner(std::string message);

/// A spinner's loop on a thread of its own, beside the work it decorates: it is drawn while
/// both streams are terminals and takes keys from a terminal input.
///
///   ui::SpinnerTask spinner(io, ui::NewSpinner(text), [&] { ctx.Cancel(); });
///   auto result = DoWork(ctx);
///   spinner.Stop();
///   if (spinner.UserQuit()) return Cancelled(...);
class SpinnerTask {
 public:
  /// Starts the loop on `model`. `on_user_quit`, when given, runs on the loop's thread as soon
  /// as the user ends the spinner with Ctrl+C.
  SpinnerTask(const platform::IOStreams& io, SpinnerModel model,
              std::function<void()> on_user_quit = {});
  /// Stops the spinner if it still runs.
  ~SpinnerTask();
  SpinnerTask(const SpinnerTask&) = delete;
  SpinnerTask& operator=(const SpinnerTask&) = delete;

  /// Ends the loop at once (the spinner leaves the screen) and waits for it; returns the
  /// loop's failure, if it had one. Safe to call more than once.
  clierror::Status Stop();
  /// Waits until the loop ended by itself (Ctrl+C, or a failure) or `timeout` passed; true
  /// when it ended.
  bool WaitFor(std::chrono::steady_clock::duration timeout);
  /// Prints `text` above the spinner.
  void Println(std::string text);
  /// Whether the user pressed Ctrl+C; final once the loop has ended.
  bool UserQuit() const;

 private:
  SpinnerModel model_;
  tui::Program program_;
  std::function<void()> on_user_quit_;
  mutable std::mutex mu_;
  std::condition_variable ended_cv_;
  bool ended_ = false;
  bool user_quit_ = false;
  clierror::Status status_;
  std::thread thread_;
};

}  // namespace velkorin::ui
