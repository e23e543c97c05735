/*
 * Runs a Model as an event loop: each message goes to Update, and Apply turns the returned Cmd
 * into timers, printed lines or a stop. Run prepares the terminal and the renderer, then Loop
 * polls the input and the wake-up pipe until the nearest deadline. Quit, Send and Println leave a
 * flag or a queue entry and write to the pipe; DrainExternal picks these up inside the loop, so
 * only the queues need mu_. RunHeadless and FeedKeys drive a model with key messages alone and act
 * on nothing in a Cmd but `quit`.
 */
#include "tui/program.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <istream>
#include <memory>
#include <optional>

#include "tui/renderer.h"
#include "tui/terminal.h"

namespace velkorin::tui {
namespace {

std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

std::string Errno(int e) { return std::strerror(e); }

// Continues after short writes and interrupted calls. Any other error ends the output without a
// report.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t w = write(fd, bytes.data(), bytes.size());
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(w));
  }
}

// Converts the next deadline into a poll timeout: -1 waits without limit, 0 does not wait.
int TimeoutMs(Clock::time_point now, std::optional<Clock::time_point> next) {
  if (!next) return -1;
  if (*next <= now) return 0;
  // Rounds up: with 0.4 ms left, rounding down would give 0 and the loop would spin until the
  // deadline. The cap (about 12 days) keeps the value within an int; an early return only makes
  // the loop compute it again.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
  return static_cast<int>(std::min<long long>(ms, 1 << 30));
}

}  // namespace

uint64_t NewTickId() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1);
}

Cmd& Cmd::Add(const Cmd& other) {
  quit = quit || other.quit;
  ticks.insert(ticks.end(), other.ticks.begin(), other.ticks.end());
  prints.insert(prints.end(), other.prints.begin(), other.prints.end());
  return *this;
}

Cmd Quit() {
  Cmd c;
  c.quit = true;
  return c;
}

Cmd Tick(Clock::duration after, uint64_t id) {
  Cmd c;
  c.ticks.push_back(TickRequest{after, id});
  return c;
}

Cmd Println(std::string text) {
  Cmd c;
  c.prints.push_back(std::move(text));
  return c;
}

Cmd Batch(std::initializer_list<Cmd> cmds) {
  Cmd all;
  for (const Cmd& c : cmds) all.Add(c);
  return all;
}

Program::Program(Model& model, ProgramOptions options) : model_(model), options_(options) {
  int fds[2];
  // Both ends are non-blocking: Wake must not hang on a full pipe, and the loop empties the pipe
  // by reading until nothing is left. A failure is remembered for Run to report, since a
  // constructor returns no status.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read_ = fds[0];
    wake_write_ = fds[1];
  } else {
    wake_errno_ = errno;
  }
}

Program::~Program() {
  if (wake_read_ >= 0) close(wake_read_);
  if (wake_write_ >= 0) close(wake_write_);
}

void Program::Wake() {
  if (wake_write_ < 0) return;
  char b = 1;
  // A full pipe already holds a wake-up: EAGAIN is fine.
  while (write(wake_write_, &b, 1) < 0 && errno == EINTR) {
  }
}

void Program::Quit() {
  // The flag is set before the wake-up. The other way round, the loop could wake, find no flag and
  // go back to sleep.
  quit_requested_.store(true);
  Wake();
}

void Program::Send(Msg msg) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    inbox_.push_back(std::move(msg));
  }
  Wake();
}

void Program::Println(std::string text) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    outbox_.push_back(std::move(text));
  }
  Wake();
}

// While a renderer is active, lines must go through it so that they land above the view it draws.
// With neither a renderer nor an output the text is dropped.
void Program::PrintLines(const std::string& text) {
  if (renderer_ != nullptr) {
    renderer_->PrintAbove(text);
  } else if (options_.output_fd >= 0) {
    WriteAll(options_.output_fd, text + "\n");
  }
}

void Program::Apply(const Cmd& cmd) {
  if (!cmd.ticks.empty()) {
    // One reading of the clock serves the whole Cmd, so ticks with equal delays fall due together.
    Clock::time_point now = Clock::now();
    for (const TickRequest& t : cmd.ticks) timers_.push_back(Timer{now + t.after, t.id});
  }
  for (const std::string& text : cmd.prints) PrintLines(text);
  if (cmd.quit) quit_ = true;
}

void Program::Deliver(const Msg& msg) { Apply(model_.Update(msg)); }

void Program::DrainExternal() {
  std::deque<Msg> inbox;
  std::vector<std::string> outbox;
  {
    // The queues are swapped out and the lock released before anything is delivered: Update may
    // call Send, which locks mu_ again and would deadlock.
    std::lock_guard<std::mutex> lock(mu_);
    inbox.swap(inbox_);
    outbox.swap(outbox_);
  }
  for (const std::string& text : outbox) PrintLines(text);
  for (const Msg& msg : inbox) {
    // Messages left after a quit are discarded.
    if (quit_) break;
    Deliver(msg);
  }
  if (quit_requested_.load()) quit_ = true;
}

Status Program::Run() {
  if (wake_read_ < 0) return Fail("creating the wake-up pipe: " + Errno(wake_errno_));
  // quit_requested_ is not reset, so a Quit called before Run still takes effect at the first
  // DrainExternal.
  quit_ = false;
  timers_.clear();
  bool input_is_terminal = IsTerminal(options_.input_fd);
  bool raw = options_.raw_input && input_is_terminal;
  bool draw = options_.render && options_.output_fd >= 0;
  int cursor_fd =
      draw && !options_.plain && IsTerminal(options_.output_fd) ? options_.output_fd : -1;
  std::unique_ptr<TerminalGuard> guard;
  if (raw || cursor_fd >= 0) {
    auto acquired = TerminalGuard::Acquire(raw ? options_.input_fd : -1, cursor_fd);
    if (!acquired) return Fail("preparing the terminal: " + acquired.error());
    guard = std::move(*acquired);
  }
  std::optional<Renderer> renderer;
  Status result;
  try {
    if (draw) {
      renderer.emplace(options_.output_fd, options_.fallback_width, options_.plain);
      renderer_ = &*renderer;
    }
    result = Loop();
    // Inside the try block because View is model code and may throw.
    if (result && renderer) renderer->Finish(model_.View());
  } catch (const std::exception& e) {
    result = Fail(std::string("terminal program failed: ") + e.what());
  } catch (...) {
    result = Fail("terminal program failed");
  }
  // After a failure the prompt is taken off the screen; the caller reports the error.
  if (!result && renderer) renderer->Finish(std::string());
  // `renderer_` points into a local variable, so it must be cleared before Run returns; PrintLines
  // tests it.
  renderer_ = nullptr;
  // The guard goes after the renderer's last output, which still needs the prepared terminal.
  guard.reset();
  return result;
}

Status Program::Loop() {
  Apply(model_.Init());
  if (renderer_ != nullptr) {
    // Sent before the first Render, so the model can fit its first view to the window.
    if (auto size = GetWindowSize(options_.output_fd)) {
      Deliver(WindowSizeMsg{size->width, size->height});
    }
  }
  DrainExternal();

  const int in = options_.input_fd;
  bool input_open = in >= 0;
  // A terminal in raw mode sends what was typed; anything else is read byte by byte so that no
  // byte past the answer is taken from input that others may read next.
  const size_t chunk = IsTerminal(in) ? 4096 : 1;
  char buf[4096];
  KeyDecoder decoder;
  std::optional<Clock::time_point> esc_deadline;
  std::vector<Key> keys;
  // Feed and Flush append to `keys`, so it is cleared even when a quit cuts the delivery short;
  // otherwise keys would be delivered twice.
  auto deliver_keys = [&] {
    for (const Key& k : keys) {
      if (quit_) break;
      Deliver(KeyMsg{k});
    }
    keys.clear();
  };

  while (!quit_) {
    if (renderer_ != nullptr) renderer_->Render(model_.View());

    std::optional<Clock::time_point> next = esc_deadline;
    for (const Timer& t : timers_) {
      if (!next || t.due < *next) next = t.due;
    }
    // poll ignores an entry with a negative descriptor, so closed input keeps its place in the
    // array without waking the loop.
    pollfd fds[2] = {{wake_read_, POLLIN, 0}, {input_open ? in : -1, POLLIN, 0}};
    int n = poll(fds, 2, TimeoutMs(Clock::now(), next));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("waiting for terminal input: " + Errno(errno));
    }
    if (fds[0].revents != 0) {
      char drain[64];
      // The pipe is emptied before the queues are taken. A message queued later then leaves its
      // byte for the next poll; in the reverse order that byte could be swallowed and the message
      // left waiting.
      while (read(wake_read_, drain, sizeof drain) > 0) {
      }
      DrainExternal();
      if (quit_) break;
    }
    if (input_open && (fds[1].revents & POLLNVAL) != 0) {
      return Fail("reading the terminal input: " + Errno(EBADF));
    }
    // Hang-ups and errors also lead to read, whose result tells end of input from a failure.
    if (input_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      ssize_t r = read(in, buf, chunk);
      if (r < 0) {
        if (errno != EINTR && errno != EAGAIN) {
          return Fail("reading the terminal input: " + Errno(errno));
        }
      } else if (r == 0) {
        // The end of input does not end the loop: timers and sent messages go on until the model
        // quits.
        input_open = false;
        decoder.Flush(keys);
        esc_deadline.reset();
        deliver_keys();
        if (!quit_) Deliver(InputClosedMsg{});
        continue;
      } else {
        decoder.Feed(std::string_view(buf, static_cast<size_t>(r)), keys);
        deliver_keys();
        esc_deadline.reset();
        // Every read that leaves a sequence unfinished starts the full timeout again.
        if (decoder.Pending()) esc_deadline = Clock::now() + options_.esc_timeout;
      }
    }
    if (quit_) break;

    Clock::time_point now = Clock::now();
    if (esc_deadline && now >= *esc_deadline) {
      esc_deadline.reset();
      decoder.Flush(keys);
      deliver_keys();
    }
    // Only the ticks due now: a tick asked for meanwhile waits for the next round, so a zero
    // interval cannot starve the input.
    std::vector<Timer> due;
    // Timers that are not yet due move to the front, so the due ones form a tail that can be cut
    // off. It is cut before delivery because a delivered tick may add to timers_.
    auto split =
        std::partition(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.due > now; });
    due.assign(split, timers_.end());
    timers_.erase(split, timers_.end());
    // partition does not keep the order, so the due ticks are sorted to arrive earliest first.
    std::sort(due.begin(), due.end(), [](const Timer& a, const Timer& b) { return a.due < b.due; });
    for (const Timer& t : due) {
      if (quit_) break;
      Deliver(TickMsg{t.id, t.due});
    }
  }
  return {};
}

// Returns whether the model quit. Reading single bytes leaves everything after the quitting key in
// `in`. There is no timeout, so an ESC is settled only by the next byte or the end of the input.
bool RunHeadless(Model& model, std::istream& in) {
  if (model.Init().quit) return true;
  KeyDecoder decoder;
  std::vector<Key> keys;
  char c;
  while (in.get(c)) {
    decoder.Feed(std::string_view(&c, 1), keys);
    for (const Key& k : keys) {
      if (model.Update(KeyMsg{k}).quit) return true;
    }
    keys.clear();
  }
  decoder.Flush(keys);
  for (const Key& k : keys) {
    if (model.Update(KeyMsg{k}).quit) return true;
  }
  return model.Update(InputClosedMsg{}).quit;
}

// Calls neither Init nor InputClosedMsg, so a model can be fed in several steps. The Flush makes a
// trailing ESC count as a key within the same call.
bool FeedKeys(Model& model, std::string_view bytes) {
  KeyDecoder decoder;
  std::vector<Key> keys = decoder.Feed(bytes);
  decoder.Flush(keys);
  for (const Key& k : keys) {
    if (model.Update(KeyMsg{k}).quit) return true;
  }
  return false;
}

}  // namespace velkorin::tui
