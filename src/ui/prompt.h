// What an interactive prompt gives back, and how it runs on the streams a command was given.
#pragma once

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

/// Runs `model` on `io` until it quits. Both streams terminals: raw keys and drawing. Input a
/// terminal but output not: raw keys, nothing drawn. Input not a terminal: keys read from it
/// as they come, nothing drawn, its end delivered as InputClosedMsg. Loop failures come back
/// as the error.
clierror::Status RunPrompt(const platform::IOStreams& io, tui::Model& model);

}  // namespace velkorin::ui
