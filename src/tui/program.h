// The model / update / view loop. A Model holds the state of one prompt or wait; the Program
// feeds it messages (keys, ticks, messages from other threads), draws its view after each
// change, and ends when the model (or its owner, from any thread) asks it to quit.
#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <initializer_list>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tui/key.h"

namespace velkorin::tui {

class Renderer;

using Clock = std::chrono::steady_clock;

/// A key was pressed.
struct KeyMsg {
  Key key;
};
/// A tick that a model asked for with Tick() came due.
struct TickMsg {
  uint64_t id = 0;
  Clock::time_point time;
};
/// The terminal's size, sent once when a drawing program starts.
struct WindowSizeMsg {
  int width = 0;
  int height = 0;
};
/// The input ended (end of file): no more keys will come.
struct InputClosedMsg {};
/// A message of the model's own kind, sent with Program::Send.
struct CustomMsg {
  std::any value;
};
using Msg = std::variant<KeyMsg, TickMsg, WindowSizeMsg, InputClosedMsg, CustomMsg>;

/// A fresh id for a ticker, unique in the process.
uint64_t NewTickId();

/// A tick that a model asked for: TickMsg{id} is delivered `after` from now.
struct TickRequest {
  Clock::duration after{};
  uint64_t id = 0;
};

/// What a model asks of the loop after Init or Update: to quit, to be sent ticks, to have lines
/// printed above its view. An empty Cmd asks for nothing.
struct Cmd {
  /// Whether the loop is to end after this update.
  bool quit = false;
  /// Ticks to deliver later.
  std::vector<TickRequest> ticks;
  /// Texts to print above the view, in order.
  std::vector<std::string> prints;

  /// Adds what `other` asks for to this command.
  Cmd& Add(const Cmd& other);
  /// Whether the command asks for nothing.
  bool Empty() const { return !quit && ticks.empty() && prints.empty(); }
};
/// Ends the loop after this update.
Cmd Quit();
/// Sends TickMsg{id} after `after`.
Cmd Tick(Clock::duration after, uint64_t id);
/// Prints `text` above the view (a line break is added).
Cmd Println(std::string text);
/// All of `cmds` together.
Cmd Batch(std::initializer_list<Cmd> cmds);

/// The state of one interactive element.
class Model {
 public:
  virtual ~Model() = default;
  /// Called once when the loop starts.
  virtual Cmd Init() { return {}; }
  /// Handles one message, changing the model in place.
  virtual Cmd Update(const Msg& msg) = 0;
  /// The text to show; an empty view draws nothing.
  virtual std::string View() const = 0;
};

/// A failure of the loop (the terminal could not be prepared or read, a model threw).
struct Error {
  /// What failed and why, in English ("reading the terminal input: Input/output error").
  std::string message;
};
using Status = std::expected<void, Error>;

/// How long a lone ESC waits for the rest of an escape sequence before it counts as Esc.
inline constexpr std::chrono::milliseconds kDefaultEscTimeout{50};

/// Where a Program reads and draws.
struct ProgramOptions {
  /// Source of key bytes; -1 for none (the program then ends by Quit or by its model).
  int input_fd = -1;
  /// Where views are drawn and lines printed; -1 for nowhere.
  int output_fd = -1;
  /// Puts a terminal input into raw mode while the program runs (no effect on other inputs).
  bool raw_input = true;
  /// Draws views on the output; when false nothing is drawn and printed lines go out plainly.
  bool render = true;
  /// Wait for the rest of an escape sequence or UTF-8 character split across reads.
  std::chrono::milliseconds esc_timeout = kDefaultEscTimeout;
  /// Width used when the output's size cannot be read.
  int fallback_width = 80;
  /// A dumb terminal: frames are written as plain lines, without cursor movement or a hidden
  /// cursor.
  bool plain = false;
};

/// Runs a Model. Quit, Send and Println may be called from any thread, before, during or after
/// Run; the Program must outlive those calls.
class Program {
 public:
  Program(Model& model, ProgramOptions options);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  /// Runs the loop until the model or Quit ends it. The terminal is always left as it was
  /// found: raw mode and the hidden cursor are undone on every return, also on failure.
  Status Run();
  /// Asks the loop to end at once (the final view is drawn as the model shows it).
  void Quit();
  /// Delivers `msg` to the model on the loop's thread.
  void Send(Msg msg);
  /// Prints `text` above the running view.
  void Println(std::string text);

 private:
  struct Timer {
    Clock::time_point due;
    uint64_t id;
  };
  Status Loop();
  void Wake();
  // Applies a command: schedules ticks, prints lines, notes a quit.
  void Apply(const Cmd& cmd);
  void Deliver(const Msg& msg);
  void DrainExternal();
  void PrintLines(const std::string& text);

  Model& model_;
  ProgramOptions options_;
  int wake_read_ = -1;
  int wake_write_ = -1;
  int wake_errno_ = 0;

  std::mutex mu_;  // guards the fields that other threads fill
  std::deque<Msg> inbox_;
  std::vector<std::string> outbox_;
  std::atomic<bool> quit_requested_{false};

  // Loop state (loop thread only).
  bool quit_ = false;
  std::vector<Timer> timers_;
  Renderer* renderer_ = nullptr;
};

/// Runs `model` on keys read from `in` without a terminal and without drawing: Init, then one
/// Update per key until the model quits; the end of `in` delivers InputClosedMsg. Ticks are not
/// run. Returns true when the model asked to quit.
bool RunHeadless(Model& model, std::istream& in);

/// Decodes `bytes` into keys and updates `model` with each (a trailing lone ESC counts as Esc)
/// until it quits; returns true when it did. For model tests and scripted input.
bool FeedKeys(Model& model, std::string_view bytes);

}  // namespace velkorin::tui
