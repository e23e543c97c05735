// What an interactive prompt gives back, what every prompt shares, and how a prompt runs on the
// streams a command was given.
#pragma once

#include <utility>

#include "clierror/error.h"
#include "platform/iostreams.h"
#include "tui/program.h"

namespace velkorin::ui {

/// The answer of a prompt: the chosen value(s) or text, or a cancellation (Esc, Ctrl+C, or
/// input that ended before an answer). A cancelled answer holds an empty value; its two flags
/// tell the three apart (Esc sets neither).
template <typename T>
struct PromptResult {
  /// The answer; empty when cancelled.
  T value{};
  /// Whether the user cancelled instead of answering.
  bool cancelled = false;
  /// Whether the cancellation was the end of the input (no answer can come any more), not a
  /// key the user pressed.
  bool input_closed = false;
  /// Whether the cancellation was Ctrl+C: the user means to stop the command, not to skip the
  /// question (as Esc may).
  bool interrupted = false;
};

/// What every prompt shares: the keys that end it and how it ended. Enter confirms; Esc
/// cancels; Ctrl+C cancels as an interruption; the end of the input cancels for good. Each
/// prompt's view is empty once it has Ended, so it leaves no trace on screen.
class PromptModel : public tui::Model {
 public:
  /// Whether Esc or Ctrl+C ended the prompt (or its input ended).
  bool IsCancelled() const { return cancelled_; }
  /// Whether the cancellation came from the end of the input rather than a key.
  bool InputClosed() const { return input_closed_; }
  /// Whether the cancellation was Ctrl+C.
  bool Interrupted() const { return interrupted_; }
  /// Whether Enter (or a prompt's own choosing key) ended the prompt with an answer.
  bool IsConfirmed() const { return confirmed_; }
  /// Whether the prompt has ended either way.
  bool Ended() const { return confirmed_ || cancelled_; }

  /// The prompt's answer as its Run function gives it back: `answer` when confirmed, else an
  /// empty value with the cancellation's cause.
  template <typename T>
  PromptResult<T> Result(T answer) const {
    if (cancelled_) return PromptResult<T>{T{}, true, input_closed_, interrupted_};
    return PromptResult<T>{std::move(answer), false};
  }

 protected:
  /// Records how `msg` ends the prompt, when it is one of the ending keys or the end of the
  /// input; the caller's Update then quits. False for every other message.
  bool EndsPrompt(const tui::Msg& msg);
  /// Ends the prompt with its answer as it stands (a digit or a row's letter chose it).
  tui::Cmd Confirm();

 private:
  bool cancelled_ = false;
  bool input_closed_ = false;
  bool interrupted_ = false;
  bool confirmed_ = false;
};

/// Runs `model` on `io` until it quits. Both streams terminals: raw keys and drawing. Input a
/// terminal but output not: raw keys, nothing drawn. Input not a terminal: keys read from it
/// as they come, nothing drawn, its end delivered as InputClosedMsg. Loop failures come back
/// as the error.
clierror::Status RunPrompt(const platform::IOStreams& io, tui::Model& model);

}  // namespace velkorin::ui
